/* Discrete scene detection: the engine names the scenes it wants tested; one detector per group
 * of scene bits runs in a fixed order (faces first, then firework, low light, landscape,
 * backlight, document and barcode, action) and the first that answers gives the frame's raw
 * scene. A scene is reported only once the same raw answer came eight frames in a row, so that
 * a label the engine switches its tuning on never flickers; until then the last reported scene
 * stays. */

#include "oxa/dsd/dsd.h"

#include <stdlib.h>
#include <string.h>

#include "qv/qv_err.h"

/* Percentiles the detectors read (list 0). */
static const float k_percentiles[] = {0.5f, 0.993f, 0.99f, 0.2f, 0.05f, 0.95f};

/* Rounds up to the next multiple of 8 and leaves exact multiples alone: 13 becomes 20 and then 16,
   while 16 becomes 23 and then 16. */
static size_t align8(size_t n)
{
    return (n + 7u) & ~(size_t)7u;
}

/* Only a failed allocation of the state itself returns NULL. Without the document planes the state
   is still returned, with its plane pointers and sizes left at zero by calloc. The store is
   borrowed: dsd_run_internal reads it on each frame and dsd_deinit does not free it. */
dsd_state* dsd_init(oxa_statistics_store* store)
{
    dsd_state* s = (dsd_state*)calloc(1, sizeof *s);
    if (s == NULL)
        return NULL;
    s->store = store;
    if (store != NULL && store->width != 0 && store->height != 0) {
        const size_t cells = (size_t)store->width * store->height;
        const size_t byte_plane = align8(cells);
        const size_t word_plane = align8((cells + 1u) * sizeof(uint32_t));
        /* One block holds four byte planes followed by three word planes, each word plane one
           element longer than the grid. A 64 by 48 grid gives 4 * 3072 + 3 * 12296 = 49176 bytes. */
        s->document_planes = (uint8_t*)calloc(1, 4u * byte_plane + 3u * word_plane);
        if (s->document_planes != NULL) {
            for (int i = 0; i < 4; ++i)
                s->planes.bytes[i] = s->document_planes + (size_t)i * byte_plane;
            /* Both plane sizes are multiples of 8, so each word plane starts at an offset that
               suits uint32_t. */
            for (int i = 0; i < 3; ++i)
                s->planes.words[i] = (uint32_t*)(void*)(s->document_planes + 4u * byte_plane + (size_t)i * word_plane);
            s->planes.width = store->width;
            s->planes.height = store->height;
        }
    }
    for (size_t i = 0; i < sizeof k_percentiles / sizeof k_percentiles[0]; ++i)
        (void)oxa_statistics_request_percentile(store, OXA_PERCENTILE_LIST_FRAME, k_percentiles[i]);
    return s;
}

void dsd_deinit(dsd_state* state)
{
    if (state == NULL)
        return;
    /* The plane pointers point into this one block, so they must not be freed separately. */
    free(state->document_planes);
    free(state);
}

/* Reads the 16 bits at byte offset 4 of the results; memcpy avoids any alignment or aliasing
   assumption. Missing results give 0, which looks the same as a stored 0. */
uint16_t dsd_object_distance(const qv_oxa_af_results* af)
{
    uint16_t d = 0;
    if (af != NULL)
        memcpy(&d, (const uint8_t*)(const void*)af + 4, sizeof d);
    return d;
}

/* Each later step needs raw to be still 0, so the order of the tests is the priority: once
   firework answers, landscape is not even called. */
static uint32_t detect(dsd_state* s, oxa_statistics_slot* slot, const qv_oxa_af_results* af, uint32_t r)
{
    uint32_t raw = 0;
    if (r & (DSD_SCENE_CLOSE_UP_PORTRAIT | DSD_SCENE_LOWLIGHT_PORTRAIT | DSD_SCENE_LOWLIGHT_ACTION | DSD_SCENE_BABY))
        raw = dsd_portrait_group(slot, af, r);
    if (raw == 0 && (r & DSD_SCENE_FIREWORK))
        raw = dsd_firework(s, slot, af);
    if (raw == 0 && (r & DSD_SCENE_LOW_LIGHT))
        raw = dsd_low_light(slot);
    if (raw == 0 && (r & DSD_SCENE_LANDSCAPE))
        raw = dsd_landscape(slot, af);
    if (raw == 0 && (r & DSD_SCENE_BACKLIGHT))
        raw = dsd_backlight(slot);
    if (raw == 0 && (r & (DSD_SCENE_DOCUMENT | DSD_SCENE_BARCODE)))
        raw = dsd_document_barcode(s, slot, af, r);
    if (raw == 0 && (r & DSD_SCENE_ACTION))
        raw = dsd_action(s, slot);
    return raw;
}

uint32_t dsd_run_internal(dsd_state* s, oxa_statistics_slot* slot, const qv_oxa_af_results* af, uint32_t request)
{
    if (s == NULL)
        return 0;
    const uint32_t raw = detect(s, slot, af, request);

    /* The ring starts zeroed, so a new state already counts as settled on 0. */
    s->history[s->history_index] = raw;
    uint32_t same = 0;
    /* Matches are counted over the whole ring, so the position of the oldest slot does not matter.
       After seven equal answers a single different one gives a count of 1, and the run has to
       start again. */
    for (uint32_t i = 0; i < DSD_HISTORY; ++i)
        same += s->history[i] == raw;
    /* A raw 0 goes through the same test, so a scene is also dropped only after a full ring of
       zeros. */
    if (same == DSD_HISTORY)
        s->stable_scene = raw;
    s->history_index = (s->history_index + 1u) % DSD_HISTORY;

    if (s->store != NULL) {
        const uint32_t record[3] = {request, raw, s->stable_scene};
        (void)qv_mkn_add_record(s->store->mkn, 6, DSD_MKN_RUN, record, 3, NULL);
    }
    return s->stable_scene;
}

/* Matches exactly one scene value; several bits combined give "error". The strings are literals
   and must not be freed. */
const char* dsd_scene_name(uint32_t scene)
{
    switch (scene) {
    case DSD_SCENE_NONE: return "none detected";
    case DSD_SCENE_CLOSE_UP_PORTRAIT: return "close_up_portrait";
    case DSD_SCENE_PORTRAIT: return "portrait";
    case DSD_SCENE_LOWLIGHT_PORTRAIT: return "lowlight_portrait";
    case DSD_SCENE_LOW_LIGHT: return "low_light";
    case DSD_SCENE_ACTION: return "action";
    case DSD_SCENE_BACKLIGHT: return "backlight";
    case DSD_SCENE_LANDSCAPE: return "landscape";
    case DSD_SCENE_DOCUMENT: return "document";
    case DSD_SCENE_FIREWORK: return "firework";
    case DSD_SCENE_LOWLIGHT_ACTION: return "lowlight_action";
    case DSD_SCENE_BABY: return "baby";
    case DSD_SCENE_BARCODE: return "barcode";
    default: return "error";
    }
}

static void* ops_init(struct oxa_statistics_store* store)
{
    return dsd_init(store);
}

static void ops_deinit(void* state)
{
    dsd_deinit((dsd_state*)state);
}

static uint32_t ops_run(void* state, struct oxa_statistics_slot* stats, const qv_oxa_af_results* af,
                        uint32_t request)
{
    return dsd_run_internal((dsd_state*)state, stats, af, request);
}

/* The initialisers are positional and must follow the field order of oxa_dsd_ops. */
const oxa_dsd_ops oxa_dsd_module = {ops_init, ops_deinit, ops_run};
