/* The focus module's persisted blocks and focus bracketing.
 *
 * What the AF learns about the lens lives in two byte images inside the state; the 3A core
 * stores them in the persisted data and the next start hands them back. They come back from a
 * file or the driver, so a block is trusted only after its fields were checked against what the
 * stages index with them. Bracketing spreads up to twelve positions around the lens in steps of
 * a twelfth of the calibrated travel. */

#include <math.h>
#include <stdint.h>
#include <string.h>

#include "common/saturate.h"
#include "oxa/af/af_internal.h"

#define FILL_7F 0x7F7F7F7Fu
#define SHARPNESS_MAX 100.0f
#define BASE_MAX 0x3FFFFFF

static uint64_t up8(uint64_t n) { return (n + 7u) & ~(uint64_t)7u; }

enum { A_HEADER = 144, A_TAIL = 4432, B_FIXED = 592 };

uint64_t af_persist_a_size(uint32_t r)
{
    return A_HEADER + up8(20ull * r) + up8(4ull * r) + up8(2ull * r) + 2u * up8(4ull * r) + A_TAIL;
}

uint64_t af_persist_b_size(uint32_t bins) { return B_FIXED + 2u * up8(4ull * bins); }

void af_persist_carve(oxa_af_state* s)
{
    const uint64_t r = s->lens_range;
    uint8_t* p = s->persist_a;
    af_persist_a_view* a = &s->a;
    a->header = (af_persist_a_header*)p;
    p += A_HEADER;
    a->position_records = p;
    p += up8(20u * r);
    a->position_values_1 = (int32_t*)p;
    p += up8(4u * r);
    a->position_values_2 = (uint16_t*)p;
    p += up8(2u * r);
    a->position_values_3 = (int32_t*)p;
    p += up8(4u * r);
    a->position_values_4 = (int32_t*)p;
    p += up8(4u * r);
    a->learning_1 = p;
    p += 8;
    a->learning_2 = p;
    p += 8;
    a->class_histogram_1 = (uint32_t*)p;
    p += 4u * AF_LIGHT_CLASSES * AF_CLASS_BINS;
    a->class_values_1 = (uint32_t*)p;
    p += 4u * AF_LIGHT_CLASSES;
    a->class_keys = p;
    p += 24u * AF_LIGHT_CLASSES;
    a->class_counts_1 = (uint16_t*)p;
    p += 2u * AF_LIGHT_CLASSES;
    a->class_histogram_2 = (uint32_t*)p;
    p += 4u * AF_LIGHT_CLASSES * AF_CLASS_BINS;
    a->class_values_2 = (uint32_t*)p;
    p += 4u * AF_LIGHT_CLASSES;
    a->class_counts_2 = (uint16_t*)p;

    const uint64_t bins = up8(4ull * s->bins);
    uint8_t* q = s->persist_b;
    af_persist_b_view* b = &s->b;
    b->header = (af_persist_b_header*)q;
    q += sizeof(af_persist_b_header);
    b->bins_1 = (uint32_t*)q;
    q += bins;
    b->mid = (af_persist_b_mid*)q;
    q += sizeof(af_persist_b_mid);
    b->bins_2 = (uint32_t*)q;
    q += bins;
    b->tail = (af_persist_b_tail*)q;
}

/* The class count the learning keeps in block A's first data word. */
static uint32_t class_count(const af_persist_a_header* h) { return (uint32_t)(h->data_1 & 0xFFFFu); }

int af_persist_validate_a(const oxa_af_state* s)
{
    const af_persist_a_header* h = s->a.header;
    if (class_count(h) > AF_LIGHT_CLASSES)
        return 0;
    return af_learning_valid(s);
}

int af_persist_table_usable(const oxa_af_state* s, const oxa_lens_table* t)
{
    const int32_t* p = t->position;
    for (int i = 1; i < OXA_LENS_TABLE_ENTRIES; ++i)
        if (p[i] < p[i - 1])
            return 0;
    return p[0] >= 0 && p[1] < p[3] && p[3] < p[7] && p[7] < p[9] && p[9] <= s->optics.lens_max - s->optics.lens_offset &&
           t->inverted <= 1 && t->from_nvm <= 1;
}

int af_persist_validate_b(const oxa_af_state* s)
{
    /* The learnt lens table is judged on its own when the tables are chosen: one the stages
     * cannot work with is replaced, the rest of the block is kept. */
    const af_persist_b_view* b = &s->b;
    if (b->header->bin_count != s->bins || !af_range_valid(s))
        return 0;
    for (int c = 0; c < AF_LIGHT_CLASSES; ++c) {
        const float f = b->tail->sharpness_factor[c];
        if (!isfinite(f) || f < 0.0f || f > SHARPNESS_MAX)
            return 0;
        if (b->tail->threshold_base[c] < 0 || b->tail->threshold_base[c] > BASE_MAX)
            return 0;
    }
    return 1;
}

void af_persist_defaults_a(oxa_af_state* s)
{
    memset(s->persist_a, 0, (size_t)s->persist_a_size);
    af_persist_a_header* h = s->a.header;
    h->lens_travel = (uint16_t)(s->optics.lens_max - s->optics.lens_offset);
    h->near_position = (uint16_t)(s->optics.calibration_values[1] + s->lens_table.position[1]);
}

static void fill_7f(void* field) { memset(field, 0x7F, 4); }

void af_persist_defaults_b(oxa_af_state* s)
{
    /* The lens table was chosen already (af_init_lens_tables); everything else starts afresh. */
    af_persist_b_view* b = &s->b;
    const oxa_lens_table table = b->header->lens_table;
    memset(s->persist_b, 0, (size_t)s->persist_b_size);
    b->header->lens_table = table;
    b->header->bin_count = (uint16_t)s->bins;
    fill_7f(&b->header->fields[2]);
    memset(b->mid->class_seen, 1, sizeof b->mid->class_seen);
    fill_7f(&b->mid->field_4);
    fill_7f(&b->tail->fields[0]);
    af_range_defaults(s);
}

void af_get_oxad_record(qv_binary_data* out, const oxa_af_state* s, uint32_t name)
{
    out->data = NULL;
    out->size = 0;
    if (s == NULL)
        return;
    switch (name) {
    case 4:
        out->data = (void*)s->persist_versions;
        out->size = (uint32_t)sizeof s->persist_versions;
        break;
    case 2:
        out->data = s->persist_a;
        out->size = (uint32_t)s->persist_a_size;
        break;
    case 3:
        out->data = s->persist_b;
        out->size = (uint32_t)s->persist_b_size;
        break;
    default:
        break;
    }
}

int32_t af_bracket_internal(oxa_af_state* s, uint8_t count, int32_t c, uint32_t mode)
{
    if (count > QV_OXA_AF_BRACKET_MAX)
        return QV_ERR_ARGUMENT;
    const int32_t* t = s->lens_table.position;
    const int64_t step = ((int64_t)t[8] - t[1]) / 12;
    for (uint32_t i = 0; i < count; ++i) {
        int64_t p;
        if (mode == 0) {
            p = (int64_t)c - step * ((int64_t)(count / 2u) - (int64_t)i);
            p = p < t[0] ? t[0] : (p > t[9] ? t[9] : p);
        } else if (mode == 1) {
            p = (int64_t)c + step * i;
            p = p > t[9] ? t[9] : p;
        } else if (mode == 2) {
            p = (int64_t)c - step * i;
            p = p < t[0] ? t[0] : p;
        } else {
            return 0;
        }
        s->bracket_positions[i] = qv_sat_i64_to_i32(p);
        s->bracket_distances[i] = (uint16_t)af_lens_position_to_distance(&s->lens_table, &s->optics, (int32_t)p);
    }
    return 0;
}
