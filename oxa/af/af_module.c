/* The focus module's operations table: what the 3A interface calls. */

#include "oxa/af/af_module.h"

#include "oxa/af/af_internal.h"

/* Thin adapters let the caller hold the focus state as an opaque pointer: what init returns is
   cast back to oxa_af_state by the others, which pass it to the af_ functions or read a result
   pointer from it. They keep no data of their own between calls. */
static void* module_init(struct oxa_tuning_context* context, struct oxad_handler* oxad, qv_mkn* mkn, const char* key)
{
    return af_init(context, oxad, mkn, key);
}

static void module_deinit(void* state) { af_deinit((oxa_af_state*)state); }

static int32_t module_run(struct oxa_statistics_slot* stats, void* state, uint32_t trigger, uint32_t mode,
                          uint32_t range_word, uint32_t metering_word, uint32_t assist_mode,
                          const oxa_af_rect* focus_region, int32_t lens_position, uint64_t lens_timestamp,
                          const qv_oxa_af_manual* manual, uint8_t reset)
{
    /* Lives on this stack frame, so the pointer passed on is good only until af_run_internal
       returns. */
    int32_t region[4];
    /* Stays NULL without a focus region, which keeps that case distinct from a region of zeros. */
    const int32_t* r = NULL;
    if (focus_region != NULL) {
        region[0] = focus_region->left;
        region[1] = focus_region->top;
        region[2] = focus_region->width;
        region[3] = focus_region->height;
        r = region;
    }
    return af_run_internal(stats, (oxa_af_state*)state, trigger, mode, range_word, metering_word, assist_mode, r,
                           lens_position, lens_timestamp, manual, reset);
}

static int32_t module_bracket(void* state, uint8_t count, int32_t lens_position, uint32_t mode)
{
    return af_bracket_internal((oxa_af_state*)state, count, lens_position, mode);
}

/* Returns the state's own pointer, not a copy, so later searches write to what the caller holds. */
static qv_oxa_af_results* module_results(void* state) { return ((oxa_af_state*)state)->results; }

static qv_oxa_af_bracket_results* module_bracket_results(void* state)
{
    return ((oxa_af_state*)state)->bracket_results;
}

static void module_get_oxad_record(qv_binary_data* out, void* state, uint32_t id)
{
    af_get_oxad_record(out, (const oxa_af_state*)state, id);
}

/* Initialised by position, so the order must follow the members of oxa_af_ops. */
const oxa_af_ops oxa_af_module_ops = {module_init,    module_deinit,          module_run,
                                      module_bracket, module_results,         module_bracket_results,
                                      module_get_oxad_record};
