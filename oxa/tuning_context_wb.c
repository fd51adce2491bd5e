/* White-balance unit correction.
 *
 * The white-balance tables are tuned on a golden module; a unit's red and blue sensitivities
 * differ from it by a few per cent. The unit's NVM holds its raw channel responses under a few
 * lights. Each is matched with the characterisation light of the same chromaticity, whose unit
 * gains say what the golden module gave there; the ratio of the two, interpolated over colour
 * temperature, scales every red and blue value of the tables and of the white point.
 * Implausible ratios (a broken measurement) count as 1.0 and the final scale is bounded, so a bad
 * NVM cannot move the white balance far. */

#include "oxa/tuning_context_wb.h"

#include <math.h>
#include <stdlib.h>
#include <string.h>

#include "common/byte_reader.h"
#include "oxa/maths/colour_temperature.h"
#include "oxa/maths/interpolation.h"
#include "oxa/tuning_context.h"

enum {
    AWB_ITEM_WORDS = 13,     /* temperature, then six red, blue pairs */
    AWB_ITEM_PAIRS = 6
};

static const float match_distance = 0.005f;
static const float ratio_min = 0.7f, ratio_max = 1.5f;
static const float gain_min = 0.8f, gain_max = 1.35f;
static const int32_t white_point_kelvin = 5500;
/* NVM chromaticity codes span 0.27 to 0.49 in 255 steps. */
static const float nvm_chroma_span = 0.22f, nvm_chroma_base = 0.27f;

enum { CH_R, CH_G1, CH_G2, CH_B, CHANNELS };

/* Place of R, G1, G2 and B among the four values of each Bayer-order code (G R B G, R G G B,
 * B G G R, G B R G); other codes read as the first. */
static const uint8_t bayer_place[4][CHANNELS] = {{1, 0, 3, 2}, {0, 1, 2, 3}, {3, 1, 2, 0}, {2, 0, 3, 1}};

static const uint8_t* bayer_places(uint16_t code)
{
    return bayer_place[code <= 3 ? code : 0];
}

typedef struct wb_match {
    uint32_t nvm_light;
    uint32_t cmc_light;
    int32_t temperature;
    float red; /* unit ratios, 1.0 when implausible */
    float blue;
} wb_match;

bool oxa_wb_has_tables(const oxa_tuning_records* records)
{
    return records != NULL && records->awb_tables != NULL && qv_load_u16le(records->awb_header + OXA_AWB_TABLE_COUNT) != 0;
}

void oxa_wb_record_items(const oxa_tuning_records* records, qv_mkn* mkn, uint32_t name)
{
    if (mkn == NULL || !oxa_wb_has_tables(records))
        return;
    const oxa_awb_table* first = &records->awb_tables[0];
    if (first->items == NULL || first->item_count == 0)
        return;
    qv_mkn_add_record(mkn, QV_MKN_FORMAT_U16, name, first->items, (uint32_t)first->item_count * AWB_ITEM_WORDS, NULL);
}

static bool inputs_present(const qv_cmc_t* cmc, const oxa_tuning_records* records, const qv_nvm* nvm)
{
    if (cmc == NULL || nvm == NULL || !oxa_wb_has_tables(records))
        return false;
    if (qv_load_u16le(records->awb_header + OXA_AWB_MODE) != OXA_AWB_MODE_UNIT_CORRECTION)
        return false;
    if (cmc->light_sources == NULL || cmc->light_sources->light_count == 0 || cmc->light_source_points == NULL)
        return false;
    if (cmc->module == NULL || cmc->sensor == NULL || cmc->black_level == NULL ||
        cmc->black_level->entry_count == 0 || cmc->black_level_entries == NULL)
        return false;
    if (nvm->light_count == 0 || nvm->cie_x == NULL || nvm->cie_y == NULL)
        return false;
    for (int c = 0; c < CHANNELS; ++c)
        if (nvm->awb[c] == NULL)
            return false;
    return true;
}

static void unit_ratios(const qv_nvm* nvm, uint32_t light, const uint8_t* module_places, const int32_t black[CHANNELS],
                        const qv_cmc_light_source_point* golden, wb_match* m)
{
    int32_t v[CHANNELS];
    for (int c = 0; c < CHANNELS; ++c)
        v[c] = nvm->awb[module_places[c]][light];
    m->red = 1.0f;
    m->blue = 1.0f;
    /* A golden gain of 0 gives no ratio: the pair keeps the tuning. */
    if (golden->red_gain == 0 || golden->blue_gain == 0)
        return;
    /* Every value lies above its black level, so the green sum is positive. */
    const float green = (float)(v[CH_G1] + v[CH_G2] - black[CH_G1] - black[CH_G2]);
    const float red = ((float)((v[CH_R] - black[CH_R]) * 2) / green) / ((float)golden->red_gain / 1024.0f);
    const float blue = ((float)((v[CH_B] - black[CH_B]) * 2) / green) / ((float)golden->blue_gain / 1024.0f);
    if (red < ratio_min || red > ratio_max || blue < ratio_min || blue > ratio_max)
        return;
    m->red = red;
    m->blue = blue;
}

static bool already_matched(const wb_match* list, uint32_t count, uint32_t cmc_light)
{
    for (uint32_t i = 0; i < count; ++i)
        if (list[i].cmc_light == cmc_light)
            return true;
    return false;
}

/* Matches the NVM lights to characterisation lights; the list stays sorted by rising
 * temperature. Returns the number of matches. */
static uint32_t match_lights(const qv_cmc_t* cmc, const qv_nvm* nvm, const uint8_t* module_places,
                             const int32_t black[CHANNELS], wb_match* list, uint32_t capacity)
{
    const uint32_t golden_count = cmc->light_sources->light_count;
    uint32_t count = 0;
    for (uint32_t l = 0; l < nvm->light_count && count < capacity; ++l) {
        const float x = ((float)nvm->cie_x[l] / 255.0f) * nvm_chroma_span + nvm_chroma_base;
        const float y = ((float)nvm->cie_y[l] / 255.0f) * nvm_chroma_span + nvm_chroma_base;
        const int32_t temperature = (int32_t)cct_robertson(x, y);
        int64_t best = -1;
        float best_distance = 0.0f;
        for (uint32_t j = 0; j < golden_count; ++j) {
            if (already_matched(list, count, j))
                continue;
            const qv_cmc_light_source_point* p = &cmc->light_source_points[j];
            const float dx = x - (float)p->cie_x / 65536.0f, dy = y - (float)p->cie_y / 65536.0f;
            const float distance = sqrtf(dx * dx + dy * dy);
            if (distance < match_distance && (best < 0 || distance < best_distance)) {
                best = j;
                best_distance = distance;
            }
        }
        if (best < 0)
            continue;
        uint32_t at = 0;
        while (at < count && list[at].temperature < temperature)
            ++at;
        memmove(&list[at + 1], &list[at], (count - at) * sizeof *list);
        wb_match* m = &list[at];
        m->nvm_light = l;
        m->cmc_light = (uint32_t)best;
        m->temperature = temperature;
        unit_ratios(nvm, l, module_places, black, &cmc->light_source_points[best], m);
        ++count;
    }
    return count;
}

static float clamp_gain(float g)
{
    return g < gain_min ? gain_min : (g > gain_max ? gain_max : g);
}

typedef struct wb_unit_gains {
    table_interp_weights weights;
    int32_t red_q10;
    int32_t blue_q10;
} wb_unit_gains;

static wb_unit_gains gains_at(const wb_match* list, const int32_t* temperatures, uint32_t count, int32_t kelvin)
{
    wb_unit_gains g;
    g.weights.lower = 0;
    g.weights.upper = 0;
    g.weights.lower_weight = 1.0f;
    g.weights.upper_weight = 0.0f;
    table_interpolate(temperatures, temperatures, (int32_t)count, kelvin, &g.weights);
    const wb_match* lo = &list[g.weights.lower];
    const wb_match* hi = &list[g.weights.upper];
    const float red = clamp_gain(g.weights.lower_weight * lo->red + g.weights.upper_weight * hi->red);
    const float blue = clamp_gain(g.weights.lower_weight * lo->blue + g.weights.upper_weight * hi->blue);
    g.red_q10 = (int32_t)(red * 1024.0f);
    g.blue_q10 = (int32_t)(blue * 1024.0f);
    return g;
}

/* value x gain >> 10, held in 16 bits: a gain above 1.0 must not wrap a large value. */
static uint16_t scale_q10(uint16_t value, int32_t gain)
{
    const uint32_t v = ((uint32_t)value * (uint32_t)gain) >> 10;
    return v > 0xFFFFu ? 0xFFFFu : (uint16_t)v;
}

static void scale_items(oxa_tuning_records* records, const wb_match* list, const int32_t* temperatures,
                        uint32_t count)
{
    const uint32_t tables = qv_load_u16le(records->awb_header + OXA_AWB_TABLE_COUNT);
    for (uint32_t t = 0; t < tables; ++t) {
        oxa_awb_table* table = &records->awb_tables[t];
        uint8_t* item = (uint8_t*)table->items;
        for (uint32_t k = 0; item != NULL && k < table->item_count; ++k, item += 2 * AWB_ITEM_WORDS) {
            const wb_unit_gains g = gains_at(list, temperatures, count, qv_load_u16le(item));
            for (int p = 0; p < AWB_ITEM_PAIRS; ++p) {
                uint8_t* red = item + 2 + 4 * p;
                uint8_t* blue = red + 2;
                qv_store_u16le(red, scale_q10(qv_load_u16le(red), g.red_q10));
                qv_store_u16le(blue, scale_q10(qv_load_u16le(blue), g.blue_q10));
            }
        }
    }
}

static void scale_white_point(qv_cmc_t* cmc, const wb_match* list, const int32_t* temperatures, uint32_t count,
                              qv_mkn* mkn)
{
    if (cmc->white_point == NULL || cmc->white_point_pairs == NULL)
        return;
    const wb_unit_gains g = gains_at(list, temperatures, count, white_point_kelvin);
    const wb_match* lo = &list[g.weights.lower];
    const wb_match* hi = &list[g.weights.upper];
    const float ratios[4] = {lo->red, lo->blue, hi->red, hi->blue};
    if (mkn != NULL)
        qv_mkn_add_record(mkn, QV_MKN_FORMAT_FLOAT, OXA_MKN_WB_UNIT_RATIOS, ratios, 4, NULL);
    qv_cmc_white_point* wp = cmc->white_point;
    wp->red = scale_q10(wp->red, g.red_q10);
    wp->blue = scale_q10(wp->blue, g.blue_q10);
    for (uint32_t i = 0; i < wp->pair_count; ++i) {
        cmc->white_point_pairs[i].red = scale_q10(cmc->white_point_pairs[i].red, g.red_q10);
        cmc->white_point_pairs[i].blue = scale_q10(cmc->white_point_pairs[i].blue, g.blue_q10);
    }
}

void oxa_wb_unit_correction(qv_cmc_t* cmc, oxa_tuning_records* records, const qv_nvm* nvm, qv_mkn* mkn)
{
    if (!inputs_present(cmc, records, nvm))
        return;
    const uint8_t* module_places = bayer_places(cmc->module->bayer_order);
    const uint8_t* sensor_places = bayer_places(cmc->sensor->bayer_order);
    int32_t black[CHANNELS];
    for (int c = 0; c < CHANNELS; ++c)
        black[c] = cmc->black_level_entries[0].levels[sensor_places[c]] >> 8;
    for (uint32_t l = 0; l < nvm->light_count; ++l)
        for (int c = 0; c < CHANNELS; ++c)
            if ((int32_t)nvm->awb[module_places[c]][l] <= black[c])
                return;

    const uint32_t golden_count = cmc->light_sources->light_count;
    const uint32_t capacity = nvm->light_count < golden_count ? nvm->light_count : golden_count;
    wb_match* list = (wb_match*)calloc(capacity, sizeof *list);
    int32_t* temperatures = (int32_t*)calloc(capacity, sizeof *temperatures);
    if (list == NULL || temperatures == NULL) {
        free(list);
        free(temperatures);
        return;
    }
    const uint32_t count = match_lights(cmc, nvm, module_places, black, list, capacity);
    if (count != 0) {
        for (uint32_t i = 0; i < count; ++i)
            temperatures[i] = list[i].temperature;
        scale_items(records, list, temperatures, count);
        oxa_wb_record_items(records, mkn, OXA_MKN_WB_ITEMS_CORRECTED);
        scale_white_point(cmc, list, temperatures, count, mkn);
    }
    free(list);
    free(temperatures);
}
