/* Shading adaptor: tuned settings, the view of the characterisation's per-light shading tables,
 * the module block and the persisted correction table.
 *
 * The block is one zeroed allocation carved into the result planes, the working table, the
 * fall-off grids and, from mode 3, the persisted payload. The payload is learnt on this camera
 * unit and comes back at the next start; it is taken only when it describes exactly the tuned
 * shading (grid size, light count and kinds), since a table learnt for another tuning would be
 * applied to the wrong cells. Anything else starts from the neutral table (1024 everywhere). */

#include <math.h>
#include <stdlib.h>
#include <string.h>

#include "common/byte_reader.h"
#include "oxa/sa/sa_internal.h"
#include "qv/qv_log.h"
#include "tuning/oxad_handler.h"

/* Reads the tuned settings and the per-light shading tables, then builds the one block that the
   run code works on. sa_init drives the order: settings first, because mode 0 ends the start-up,
   then the shading view, whose grid size and light count fix the size of nearly everything carved
   afterwards. The view points into the characterisation's tables without copying them, so those
   must outlive the block. Results and persisted data are likewise handed out as pointers into the
   block, and they end with sa_deinit. */
#define SA_RECORD_ID 262u

/* The outputs are filled with defaults before anything is checked, so they are usable even when 0
   is returned; sa_init relies on this and ignores the return value. */
int sa_settings_read(const oxa_tuning_records* records, sa_settings* out, const oxa_sa_falloff** list,
                     uint16_t* count)
{
    out->mode = SA_DEFAULT_MODE;
    out->cct_tolerance = SA_DEFAULT_CCT_TOLERANCE;
    out->update_period = SA_DEFAULT_UPDATE_PERIOD;
    out->transition_time = SA_DEFAULT_TRANSITION_TIME;
    *list = NULL;
    *count = 0;
    if (records == NULL)
        return 0;
    const oxa_sa_params* p = &records->sa_params;
    /* The image holds the record's header when the blob brought record 262. */
    if (qv_load_u16le(p->header + 6) != SA_RECORD_ID)
        return 0;
    out->mode = p->mode;
    out->cct_tolerance = p->cct_tolerance;
    const uint32_t period_ms = p->update_period_ms;
    const uint32_t second_ms = p->second_time_ms;
    out->update_period = period_ms * 1000u;
    /* The shorter of the two times wins, so a transition is not tuned to last longer than the
       update period: 500 ms and 2000 ms give 500000 us. */
    out->transition_time = (period_ms < second_ms ? period_ms : second_ms) * 1000u;
    /* The list is borrowed from the records, not copied. Below 103 it stays NULL with a count of
       0, and sa_init then sets up no fall-off grids. */
    if (p->header[4] >= 103 && records->sa_list != NULL) {
        *list = records->sa_list;
        *count = records->sa_list_count;
    }
    return 1;
}

int32_t sa_shading_read(const qv_cmc_t* cmc, sa_shading* out)
{
    memset(out, 0, sizeof(*out));
    if (cmc == NULL || cmc->active_shading == NULL || cmc->active_shading_tables == NULL)
        return QV_ERR_CORRUPTED;
    const qv_cmc_active_shading* rec = cmc->active_shading;
    const uint16_t n = rec->table_count, w = rec->width, h = rec->height;
    /* The upper limit also protects the fixed arrays indexed by light, here and in the run code,
       and the zero checks keep later divisions and carves from meeting an empty grid. */
    if (n == 0 || n > SA_LIGHTS_MAX || w == 0 || h == 0)
        return QV_ERR_CORRUPTED;
    out->version = rec->header.version;
    out->count = n;
    out->width = w;
    out->height = h;
    /* The parser checked that the N tables lie in the record. */
    const uint64_t cells = (uint64_t)w * h;
    const uint8_t* t = cmc->active_shading_tables;
    /* Each table is 8 bytes of light data followed by four planes of 16-bit cells. For a 17 x 13
       grid (221 cells) the planes start at 8, 450, 892 and 1334, and the next light's table at
       1776. */
    for (uint32_t i = 0; i < n; ++i) {
        sa_light* l = &out->lights[i];
        l->kind = qv_load_u16le(t);
        l->scalar = qv_load_u16le(t + 2);
        l->cie_x = qv_load_u16le(t + 4);
        l->cie_y = qv_load_u16le(t + 6);
        for (uint32_t p = 0; p < 4; ++p)
            l->planes[p] = (const uint16_t*)(const void*)(t + 8 + p * cells * 2);
        t += 8 + cells * 8;
    }
    /* Without this part has_ratios stays 0 from the memset, and sa_light_cct then falls back to
       the light's CIE coordinates. */
    if (rec->header.version >= 101 && cmc->active_shading_extra != NULL) {
        out->has_ratios = 1;
        const uint8_t* e = (const uint8_t*)cmc->active_shading_extra;
        for (uint32_t i = 0; i < n; ++i) {
            out->lights[i].ratio_rg = qv_load_u16le(e + 4 * i);
            out->lights[i].ratio_bg = qv_load_u16le(e + 4 * i + 2);
        }
    }
    return QV_ERR_NONE;
}

uint64_t sa_payload_size(uint16_t width, uint16_t height, uint16_t lights)
{
    return sa_up8((uint64_t)width * height * 8u * lights) + SA_PAYLOAD_FIXED;
}

/* The size is compared before any field is read, so the later reads stay inside the data. The
   kinds must also agree in order, because the grids are found by light index: the same lights in
   another order would exchange their corrections. */
int sa_payload_matches(const uint8_t* payload, uint64_t size, const sa_shading* shading)
{
    if (payload == NULL || size != sa_payload_size(shading->width, shading->height, shading->count))
        return 0;
    if (qv_load_u16le(payload) != shading->width || qv_load_u16le(payload + 2) != shading->height ||
        qv_load_u16le(payload + 4) != shading->count)
        return 0;
    for (uint32_t i = 0; i < shading->count; ++i)
        if (qv_load_u16le(payload + SA_PAYLOAD_KINDS + 2 * i) != shading->lights[i].kind)
            return 0;
    return 1;
}

/* Grids lie light by light and, within a light, plane by plane. With 221 cells, light 1 plane 2
   starts 1768 + 884 = 2652 bytes after SA_PAYLOAD_GRIDS. No index is checked here. */
uint16_t* sa_payload_grid(uint8_t* payload, const sa_shading* shading, uint32_t light, uint32_t plane)
{
    const uint64_t cells = (uint64_t)shading->width * shading->height;
    return (uint16_t*)(void*)(payload + SA_PAYLOAD_GRIDS + light * cells * 8 + plane * cells * 2);
}

void sa_payload_build(uint8_t* payload, const sa_shading* shading)
{
    /* Only the part in front of the grids needs clearing, since the loops below write each grid
       cell. */
    memset(payload, 0, SA_PAYLOAD_GRIDS);
    qv_store_u16le(payload, shading->width);
    qv_store_u16le(payload + 2, shading->height);
    qv_store_u16le(payload + 4, shading->count);
    const uint64_t cells = (uint64_t)shading->width * shading->height;
    for (uint32_t i = 0; i < shading->count; ++i) {
        qv_store_u16le(payload + SA_PAYLOAD_KINDS + 2 * i, shading->lights[i].kind);
        for (uint32_t p = 0; p < 4; ++p) {
            uint16_t* g = sa_payload_grid(payload, shading, i, p);
            for (uint64_t c = 0; c < cells; ++c)
                g[c] = SA_CORRECTION_ONE;
        }
    }
}

/* Stored corrections beyond the bounds are clamped, so that no earlier wrap or corruption keeps
 * acting once the table is accepted. */
static void clamp_payload(uint8_t* payload, const sa_shading* shading)
{
    /* The grids follow each other without gaps, so one pointer from light 0, plane 0 can walk them
       all: 3 lights of 221 cells make 2652 values. */
    const uint64_t cells = (uint64_t)shading->width * shading->height * 4u * shading->count;
    uint16_t* g = sa_payload_grid(payload, shading, 0, 0);
    for (uint64_t c = 0; c < cells; ++c) {
        if (g[c] < SA_CORRECTION_MIN)
            g[c] = SA_CORRECTION_MIN;
        else if (g[c] > SA_CORRECTION_MAX)
            g[c] = SA_CORRECTION_MAX;
    }
}

/* NULL means that the module does not run: mode 0, no usable shading record, no memory or no
   adaptive stage. The block keeps mkn and key as plain pointers, so both must stay valid as long
   as it does. */
void* sa_init(oxa_tuning_context* context, struct oxad_handler* oxad, uint32_t max_width, uint32_t max_height,
              qv_mkn* mkn, const char* key)
{
    if (context == NULL || context->cmc == NULL)
        return NULL;
    sa_settings settings;
    const oxa_sa_falloff* list = NULL;
    uint16_t list_count = 0;
    sa_settings_read(context->records, &settings, &list, &list_count);
    if (settings.mode == 0)
        return NULL;
    sa_shading shading;
    if (sa_shading_read(context->cmc, &shading) != QV_ERR_NONE) {
        qv_log(QV_LOG_ERROR, "SA: no usable lens-shading record (lights 1 to %u)", SA_LIGHTS_MAX);
        return NULL;
    }
    const uint64_t cells = (uint64_t)shading.width * shading.height;
    const uint64_t payload = settings.mode >= 3 ? sa_payload_size(shading.width, shading.height, shading.count) : 0;
    /* This sum has to cover each carve below. The carver is given the start address but no end, so
       a new carve without its term here would run past the allocation. */
    const uint64_t bytes = sa_up8(sizeof(sa_block)) + 4 * sa_up8(cells * sizeof(float)) + 4 * sa_up8(cells * 2) +
                           (payload ? sa_up8(sizeof(sa_persisted)) + payload : 0) + sa_up8((uint64_t)list_count * 4) +
                           (uint64_t)list_count * sa_up8(cells * sizeof(float));
    uint8_t* mem = (uint8_t*)calloc(1, (size_t)bytes);
    if (mem == NULL)
        return NULL;
    sa_carver c = {mem};
    sa_block* b = (sa_block*)sa_carve(&c, sizeof(sa_block));
    b->settings = settings;
    b->shading = shading;
    b->mkn = mkn;
    b->key = key;
    b->max_width = max_width;
    b->max_height = max_height;
    /* Without a sensor record both sizes stay 0; sa_crop_to_grid then refuses each crop and the
       run keeps the full grid. */
    if (context->cmc->sensor != NULL) {
        const uint8_t* s = (const uint8_t*)context->cmc->sensor;
        b->sensor_width = qv_load_u16le(s + 8);
        b->sensor_height = qv_load_u16le(s + 10);
        b->bayer_order = context->cmc->sensor->bayer_order;
    }
    /* Unity until the first table: planes that a bad Bayer order leaves unchanged stay neutral. */
    for (uint32_t p = 0; p < 4; ++p) {
        b->results.planes[p] = (float*)sa_carve(&c, cells * sizeof(float));
        for (uint64_t k = 0; k < cells; ++k)
            b->results.planes[p][k] = 1.0f;
    }
    for (uint32_t p = 0; p < 4; ++p)
        b->table.planes[p] = (uint16_t*)sa_carve(&c, cells * 2);
    b->table.width = shading.width;
    b->table.height = shading.height;
    b->results.width = shading.width;
    b->results.height = shading.height;
    for (uint32_t i = 0; i < shading.count; ++i)
        b->results.light_sources[i].kind = shading.lights[i].kind;

    if (payload != 0) {
        sa_persisted* t = (sa_persisted*)sa_carve(&c, sizeof(sa_persisted));
        t->payload = (uint8_t*)sa_carve(&c, payload);
        t->size = payload;
        /* The header is written even when the stored table is refused, so that what is saved later
           describes this payload. Its size is stored as two 32-bit halves, low half first. */
        qv_store_u32le(t->header, SA_PERSISTED_VERSION);
        qv_store_u32le(t->header + 8, (uint32_t)payload);
        qv_store_u32le(t->header + 12, (uint32_t)(payload >> 32));
        const oxad_module_input* in = oxad != NULL ? oxad->sa : NULL;
        /* A match implies that the stored size equals payload, which is what makes the copy below
           fit. The data is copied so that the block owns the table it goes on using. */
        if (in != NULL && qv_load_u32le(in->header) == SA_PERSISTED_VERSION &&
            sa_payload_matches(in->data.data, in->data.size, &shading)) {
            memcpy(t->payload, in->data.data, (size_t)payload);
            clamp_payload(t->payload, &shading);
        } else {
            if (in != NULL && in->data.data != NULL)
                qv_log(QV_LOG_INFO, "SA: persisted shading table does not match the tuning, starting neutral");
            sa_payload_build(t->payload, &shading);
        }
        b->persisted = t;
    }

    if (list_count != 0) {
        b->falloff_pairs = (sa_pair*)sa_carve(&c, (uint64_t)list_count * 4);
        /* The pairs keep the order of the tuned list, and the run takes the first one's key as its
           brightness when a frame has no statistics. */
        for (uint32_t i = 0; i < list_count; ++i) {
            b->falloff_pairs[i].key = list[i].brightness;
            b->falloff_pairs[i].value = list[i].falloff_x100;
        }
        b->falloff_grids = (float*)sa_carve(&c, (uint64_t)list_count * cells * sizeof(float));
        b->falloff_count = list_count;
        sa_falloff_grids(b->falloff_pairs, list_count, shading.width, shading.height, b->falloff_grids);
    }

    if (settings.mode >= 2) {
        /* The stage is given the view inside the block, as the local one ends with this function.
           The sizes are capped before the cast because 65536 would otherwise become 0. */
        b->adaptive = sa_adaptive_create(&b->shading, (uint16_t)(max_width > 65535u ? 65535u : max_width),
                                         (uint16_t)(max_height > 65535u ? 65535u : max_height), shading.count,
                                         settings.mode, b->bayer_order);
        if (b->adaptive == NULL) {
            /* One free is enough here, since everything built so far was carved from this
               allocation. */
            free(mem);
            return NULL;
        }
    }
    return b;
}

void sa_deinit(void* block)
{
    sa_block* b = (sa_block*)block;
    if (b == NULL)
        return;
    /* The adaptive stage is an allocation of its own, reached through the block, so it has to go
       first. */
    sa_adaptive_free(b->adaptive);
    free(b);
}

/* The caller gets a view, not a copy, and must be done with it before sa_deinit. An unknown id, or
   a mode below 3, which has no persisted table, leaves NULL and size 0. */
void sa_get_oxad_record(qv_binary_data* out, void* block, uint32_t id)
{
    out->data = NULL;
    out->size = 0;
    const sa_block* b = (const sa_block*)block;
    if (b == NULL || b->persisted == NULL || b->persisted->size == 0)
        return;
    if (id == OXAD_ID_SA_HEADER) {
        out->data = (uint8_t*)b->persisted->header;
        out->size = OXAD_HEADER_SIZE;
    } else if (id == OXAD_ID_SA_DATA) {
        out->data = b->persisted->payload;
        out->size = (uint32_t)b->persisted->size;
    }
}

/* Each call returns the same object, which the next run overwrites; its updated flag tells whether
   that run made a new table. */
qv_oxa_sa_results* sa_results(void* block)
{
    return block != NULL ? &((sa_block*)block)->results : NULL;
}

static int32_t sa_run_op(oxa_statistics_store* store, void* state, oxa_tuning_context* context,
                         oxa_statistics_slot* stats, const qv_oxa_awb_results* awb_results, const void* sensor_crop,
                         uint32_t frame_use)
{
    return sa_run_internal(store, state, context, stats, awb_results, sensor_crop, frame_use);
}

/* The entries are matched by position, so their order must follow the members of oxa_sa_ops. */
const oxa_sa_ops oxa_sa_module = {sa_init, sa_deinit, sa_run_op, sa_results, sa_get_oxad_record};
