/* Tuning and calibration context.
 *
 * Every module of a 3A instance reads the same tuning: the characterisation of the camera module,
 * the private tuning records and the AF lens table. The characterisation describes a golden
 * module, so the context takes its own copy and corrects it for this unit with the unit's NVM:
 * its lens shading (the reference tables times the unit's measured shading) and its red and
 * blue sensitivity (the white-balance tables and the white point). Whatever is missing leaves
 * that correction undone; the makernote records tell what was applied. */

#include "oxa/tuning_context.h"

#include <stdlib.h>

#include "common/byte_reader.h"
#include "oxa/tuning_context_wb.h"
#include "tuning/lsc_nvm.h"

/* Active shading header: the tables are made from the reference set and the NVM (type 2), or
 * are one fixed table (type 0). */
enum { SHADING_TYPE_SINGLE = 0, SHADING_TYPE_FROM_NVM = 2, SHADING_OPTION_BICUBIC = 1, SA_MODE_BICUBIC = 1 };

static void clear_positions(oxa_lens_table* table)
{
    for (int i = 0; i < OXA_LENS_TABLE_ENTRIES; ++i)
        table->position[i] = 0;
    table->inverted = 0;
}

oxa_lens_table* oxa_lens_table_create(const qv_nvm* nvm, const qv_cmc_t* cmc, const oxa_tuning_records* records)
{
    oxa_lens_table* table = (oxa_lens_table*)calloc(1, sizeof *table);
    if (table == NULL)
        return NULL;
    bool from_cmc = cmc != NULL && cmc->optics != NULL;
    bool from_nvm = nvm != NULL && nvm->af[0] != NULL && nvm->af[1] != NULL && nvm->af_count != 0;
    /* Records whether the unit had focus data, whether or not the tuning lets it count. */
    table->from_nvm = from_nvm;
    if (records != NULL && records->af_record != NULL) {
        const uint16_t flags = qv_load_u16le(records->af_record + OXA_AF_FLAGS);
        from_cmc = from_cmc && (flags & OXA_AF_FLAG_LENS_FROM_CMC) != 0;
        from_nvm = from_nvm && (flags & OXA_AF_FLAG_LENS_FROM_NVM) != 0;
    }
    /* A calibration that gives no usable table (both points at one abscissa, a flat or falling
     * travel) would leave the AF dividing by zero spans: the next builder takes over. */
    if (from_cmc && from_nvm) {
        af_lens_table_from_cmc_nvm(cmc->optics, nvm, table);
        if (af_lens_table_usable(table))
            return table;
        clear_positions(table);
    }
    if (from_cmc) {
        af_lens_table_from_cmc(cmc->optics, table);
        if (af_lens_table_usable(table))
            return table;
        clear_positions(table);
    }
    if (from_nvm)
        af_lens_table_from_nvm(nvm, table);
    else
        af_lens_table_default(table);
    return table;
}

/* Type 0 describes one table for every light: its flag word (the table count of the record)
 * is set to 1, provided the copy holds that table. */
static void mark_single_table(qv_cmc_t* cmc)
{
    qv_cmc_active_shading* active = cmc->active_shading;
    if (active == NULL || active->type != SHADING_TYPE_SINGLE)
        return;
    const uint64_t one_table = 16 + 8 + 8 * (uint64_t)active->width * active->height;
    if (active->header.size >= one_table)
        active->table_count = 1;
}

static oxa_shading_source correct_shading(qv_cmc_t* cmc, const oxa_tuning_records* records, const qv_nvm* nvm)
{
    qv_cmc_active_shading* active = cmc->active_shading;
    if (active == NULL || active->type != SHADING_TYPE_FROM_NVM || cmc->reference_shading == NULL)
        return OXA_SHADING_FROM_TUNING;
    const bool bicubic =
        (records != NULL && records->sa_mode == SA_MODE_BICUBIC) ||
        (cmc->shading_option != NULL && qv_load_u16le((const uint8_t*)cmc->shading_option) == SHADING_OPTION_BICUBIC);
    lsc_nvm_gains* gains =
        bicubic ? lsc_calibration_from_nvm(active->width, active->height, nvm, cmc->sensor, cmc->module)
                : lsc_calibration_from_nvm_fit(active->width, active->height, nvm, cmc->sensor, cmc->module);
    if (gains == NULL)
        return OXA_SHADING_FROM_TUNING;
    const qv_err err = lsc_apply_nvm_calibration(active, cmc->reference_shading, gains);
    lsc_nvm_gains_free(gains);
    if (err != QV_ERR_NONE)
        return OXA_SHADING_FROM_TUNING;
    return bicubic ? OXA_SHADING_NVM_BICUBIC : OXA_SHADING_NVM_FIT;
}

oxa_tuning_context* oxa_tuning_context_init(const qv_binary_data* tuning, const qv_nvm* nvm, const qv_cmc_t* cmc,
                                            qv_mkn* mkn, const char* key)
{
    (void)key;
    oxa_tuning_context* context = (oxa_tuning_context*)calloc(1, sizeof *context);
    if (context == NULL)
        return NULL;
    int16_t shading_source = OXA_SHADING_FROM_TUNING;
    context->records = oxa_tuning_records_create();
    if (tuning != NULL && tuning->data != NULL && tuning->size != 0) {
        context->cmc = qv_cmc_deep_copy(cmc);
        /* A blob without private records, or a malformed one, leaves the defaults. */
        (void)oxa_tuning_records_parse(tuning, context->records);
        context->lens_table = oxa_lens_table_create(nvm, context->cmc, context->records);
        if (context->cmc != NULL)
            mark_single_table(context->cmc);
        oxa_wb_record_items(context->records, mkn, OXA_MKN_WB_ITEMS_TUNED);
        if (nvm != NULL && context->cmc != NULL) {
            shading_source = (int16_t)correct_shading(context->cmc, context->records, nvm);
            oxa_wb_unit_correction(context->cmc, context->records, nvm, mkn);
        }
    }
    if (mkn != NULL)
        qv_mkn_add_record(mkn, QV_MKN_FORMAT_S16, OXA_MKN_SHADING_SOURCE, &shading_source, 1, NULL);
    return context;
}

void oxa_tuning_context_deinit(oxa_tuning_context* context)
{
    if (context == NULL)
        return;
    oxa_tuning_records_free(context->records);
    qv_cmc_parser_deinit(context->cmc);
    free(context->lens_table);
    free(context);
}
