/* Lens-position table.
 *
 * The module maker calibrates two lens positions at two object distances; the lens travel is
 * close to linear in the distance abscissa of the calibration, so every characteristic position
 * is read off the line through those two points. The unit's NVM gives this unit's own pair of
 * positions, which replace the golden module's when both exist. A fixed offset (the record's
 * mode) moves the table for the actuator's rest position, a margin below infinity gives the
 * search room to see the peak, and a driver whose scale runs the other way gets the table
 * mirrored against the lens maximum.
 *
 * Positions come from outside data (16-bit record fields, 32-bit maximum and offset), so the
 * arithmetic runs in 64 bits and every position is saturated into 32 bits when stored. */

#include "oxa/lens_table.h"

#include <math.h>

#include "common/byte_reader.h"
#include "common/saturate.h"

/* Built-in calibration: the two points and the abscissas of entries 2 to 9. */
enum { DEFAULT_D0 = 27, DEFAULT_D1 = 141, DEFAULT_P0 = 200, DEFAULT_P1 = 392, NVM_ONLY_SHIFT = 80 };
static const uint16_t default_abscissas[OXA_LENS_ABSCISSAS] = {6, 11, 15, 27, 46, 141, 180, 180};

/* The margin below infinity is at least this share of the calibrated travel. */
static const float margin_share = 0.2f;

enum { OFFSET_MODE_ADD = 0, OFFSET_MODE_SUBTRACT = 2 };

/* The fields of the lens calibration record, by their byte offsets. */
typedef struct lens_calibration {
    uint8_t offset_mode;
    int64_t subtract;
    int64_t add;
    uint16_t abscissas[OXA_LENS_ABSCISSAS];
    uint16_t d0;
    uint16_t d1;
    int64_t p0;
    int64_t p1;
    int64_t lens_max;
    int64_t lens_offset;
} lens_calibration;

static void read_calibration(const qv_cmc_optics* record, lens_calibration* c)
{
    const uint8_t* r = (const uint8_t*)record;
    c->offset_mode = r[9];
    c->subtract = qv_load_u16le(r + 24);
    c->add = qv_load_u16le(r + 26);
    /* Offsets 28 to 40 hold entries 8 down to 2, offset 46 entry 9. */
    for (int i = 0; i < 7; ++i)
        c->abscissas[i] = qv_load_u16le(r + 40 - 2 * i);
    c->abscissas[7] = qv_load_u16le(r + 46);
    c->d0 = qv_load_u16le(r + 42);
    c->d1 = qv_load_u16le(r + 44);
    c->p0 = (int16_t)qv_load_u16le(r + 52);
    c->p1 = (int16_t)qv_load_u16le(r + 54);
    c->lens_max = (int32_t)qv_load_u32le(r + 56);
    c->lens_offset = (int32_t)qv_load_u32le(r + 60);
}

/* Arithmetic right shift, as the table was tuned with, without relying on the compiler's. */
static int64_t shift_right(int64_t v, unsigned bits)
{
    const int64_t d = (int64_t)1 << bits;
    return v >= 0 ? v / d : -((-v + d - 1) / d);
}

static int64_t min64(int64_t a, int64_t b) { return a < b ? a : b; }
static int64_t max64(int64_t a, int64_t b) { return a > b ? a : b; }

static void add_to_entries(oxa_lens_table* t, int first, int last, int64_t delta)
{
    for (int i = first; i <= last; ++i)
        t->position[i] = qv_sat_i64_to_i32((int64_t)t->position[i] + delta);
}

void af_lens_positions_from_calibration(uint16_t d0, uint16_t d1, int32_t p0, int32_t p1,
                                        const uint16_t abscissas[OXA_LENS_ABSCISSAS], oxa_lens_table* table)
{
    if (d0 == d1)
        return;
    const int64_t span = (int64_t)d1 - d0;
    const int64_t rise = (int64_t)p1 - p0, base = (int64_t)p0 * d1 - (int64_t)p1 * d0;
    table->position[OXA_LENS_TABLE_INFINITY] = qv_sat_i64_to_i32(base / span);
    for (int i = 0; i < OXA_LENS_ABSCISSAS; ++i)
        table->position[2 + i] = qv_sat_i64_to_i32((rise * abscissas[i] + base) / span);
}

static float margin(const lens_calibration* c, int64_t q0, int64_t q1)
{
    const float share = margin_share * (float)(q1 > q0 ? q1 - q0 : q0 - q1);
    return (float)c->add > share ? (float)c->add : share;
}

/* Entry 0 and the lens offset (not inverted), or the mirror against the lens maximum. */
static void finish_calibrated(oxa_lens_table* t, const lens_calibration* c, float m)
{
    const int64_t negative_offset = min64(c->lens_offset, 0);
    if (!t->inverted) {
        const float below = fmaxf((float)t->position[1] - m, 0.0f);
        t->position[0] = qv_sat_f32_to_i32(below - (float)negative_offset);
        add_to_entries(t, 1, 9, -negative_offset);
        return;
    }
    const float top = (float)c->lens_max;
    t->position[0] = qv_sat_f32_to_i32(top - fminf((float)t->position[1] + m, top));
    for (int i = 1; i <= 7; ++i)
        t->position[i] = qv_sat_i64_to_i32(c->lens_max - t->position[i]);
    for (int i = 8; i <= 9; ++i)
        t->position[i] = qv_sat_i64_to_i32(c->lens_max - max64(t->position[i], c->lens_offset));
}

void af_lens_table_from_cmc(const qv_cmc_optics* calibration, oxa_lens_table* table)
{
    lens_calibration c;
    read_calibration(calibration, &c);
    table->inverted = c.p0 > c.p1;
    af_lens_positions_from_calibration(c.d0, c.d1, (int32_t)c.p0, (int32_t)c.p1, c.abscissas, table);
    if (c.offset_mode == OFFSET_MODE_SUBTRACT)
        add_to_entries(table, 1, 9, -c.subtract);
    else if (c.offset_mode == OFFSET_MODE_ADD)
        add_to_entries(table, 1, 8, c.add);
    finish_calibrated(table, &c, margin(&c, c.p0, c.p1));
}

static bool nvm_focus_pair(const qv_nvm* nvm, int64_t* a, int64_t* b)
{
    if (nvm == NULL || nvm->af_count == 0 || nvm->af[0] == NULL || nvm->af[1] == NULL)
        return false;
    *a = (int16_t)nvm->af[0][0];
    *b = (int16_t)nvm->af[1][0];
    return true;
}

void af_lens_table_from_cmc_nvm(const qv_cmc_optics* calibration, const qv_nvm* nvm, oxa_lens_table* table)
{
    int64_t a, b;
    if (!nvm_focus_pair(nvm, &a, &b))
        return;
    lens_calibration c;
    read_calibration(calibration, &c);
    table->inverted = c.p0 > c.p1;
    const int64_t negative_offset = min64(c.lens_offset, 0);
    int64_t q0, q1;
    if (a < b && table->inverted) {
        q0 = c.lens_max - b - negative_offset;
        q1 = c.lens_max - a - negative_offset;
    } else {
        q0 = b - negative_offset;
        q1 = a - negative_offset;
    }
    af_lens_positions_from_calibration(c.d0, c.d1, qv_sat_i64_to_i32(q0), qv_sat_i64_to_i32(q1), c.abscissas, table);
    if (c.offset_mode == OFFSET_MODE_SUBTRACT) {
        if (table->position[1] >= c.subtract + c.add)
            add_to_entries(table, 1, 8, -c.subtract);
    } else if (c.offset_mode == OFFSET_MODE_ADD) {
        add_to_entries(table, 1, 8, c.add);
    }
    finish_calibrated(table, &c, margin(&c, q0, q1));
    table->position[9] = qv_sat_i64_to_i32(min64(table->position[9], c.lens_max));
}

/* Entry 0 of the built-in abscissas when the first rule gives no positive position. */
static int32_t fallback_lowest(const oxa_lens_table* t)
{
    const int64_t e1 = t->position[1], e8 = t->position[8];
    return qv_sat_i64_to_i32(max64(e1 - (2 * e1) / 3, shift_right(e1 - e8, 3)));
}

void af_lens_table_default(oxa_lens_table* table)
{
    table->inverted = 0;
    af_lens_positions_from_calibration(DEFAULT_D0, DEFAULT_D1, DEFAULT_P0, DEFAULT_P1, default_abscissas, table);
    const int64_t e1 = table->position[1], e8 = table->position[8];
    const int64_t lowest = e1 - shift_right(e1 > e8 ? e1 - e8 : e8 - e1, 2);
    table->position[0] = lowest > 0 ? qv_sat_i64_to_i32(lowest) : fallback_lowest(table);
}

void af_lens_table_from_nvm(const qv_nvm* nvm, oxa_lens_table* table)
{
    int64_t a = 0, b = 0;
    if (!nvm_focus_pair(nvm, &a, &b) || a == b) {
        a = DEFAULT_P0;
        b = DEFAULT_P1;
    }
    table->inverted = 0;
    af_lens_positions_from_calibration(DEFAULT_D0, DEFAULT_D1, (int32_t)min64(a, b), (int32_t)max64(a, b),
                                       default_abscissas, table);
    add_to_entries(table, 1, 9, -NVM_ONLY_SHIFT);
    const int64_t lowest = (int64_t)table->position[1] - NVM_ONLY_SHIFT;
    table->position[0] = lowest > 0 ? qv_sat_i64_to_i32(lowest) : fallback_lowest(table);
}

bool af_lens_table_usable(const oxa_lens_table* table)
{
    return table->position[1] < table->position[9] && table->position[3] != table->position[7];
}
