/* A frame's statistics input: into the store, then into the makernote.
 *
 * The makernote keeps the raw statistics of every frame so that a still's JPEG tells what 3A saw.
 * Its records are read from the engine's buffers at the sizes the records declare; a part that
 * is absent, or too large for a record count, is not written. */

#include <string.h>

#include "oxa/statistics_input.h"
#include "oxa/statistics_makernote.h"

static void add(qv_mkn* mkn, uint8_t format, uint32_t name, const void* data, uint64_t count)
{
    if (data != NULL && count > 0 && count <= UINT32_MAX)
        qv_mkn_add_record(mkn, format, name, data, (uint32_t)count, NULL);
}

static void log_rgbs(qv_mkn* mkn, const qv_oxa_statistics_input* in)
{
    if (in->rgbs_grids == NULL || in->rgbs_grid_count == 0)
        return;
    const qv_oxa_rgbs_grid* first = in->rgbs_grids[0];
    if (first == NULL || first->cells == NULL)
        return;
    add(mkn, QV_MKN_FORMAT_U8, OXA_MKN_RGBS_GRID, first->cells,
        (uint64_t)first->width * first->height * QV_OXA_RGBS_CELL_BYTES);
    const qv_oxa_rgbs_grid* second = in->rgbs_grid_count == 2 ? in->rgbs_grids[1] : NULL;
    if (second != NULL)
        add(mkn, QV_MKN_FORMAT_U8, OXA_MKN_RGBS_GRID_SECOND, second->cells,
            (uint64_t)second->width * second->height * QV_OXA_RGBS_CELL_BYTES);
    const uint16_t size[2] = {first->width, first->height};
    add(mkn, QV_MKN_FORMAT_U16, OXA_MKN_RGBS_SIZE, size, 2);
}

static void log_af(qv_mkn* mkn, const qv_oxa_statistics_input* in)
{
    const qv_oxa_frame_parameters* fp = in->frame_parameters;
    if (in->af_grids == NULL || in->af_grid_count == 0 || in->af_grids[0] == NULL || fp == NULL ||
        fp->entry_count == 0)
        return;
    const qv_oxa_af_grid* af = in->af_grids[0];
    const uint16_t header[4] = {af->width, af->height, af->block_width, af->block_height};
    add(mkn, QV_MKN_FORMAT_U16, OXA_MKN_AF_GRID_HEADER, header, 4);
    const uint64_t cells = (uint64_t)af->width * af->height;
    add(mkn, QV_MKN_FORMAT_S32, OXA_MKN_AF_PLANE_1, af->planes[0], cells);
    add(mkn, QV_MKN_FORMAT_S32, OXA_MKN_AF_PLANE_2, af->planes[1], cells);
}

static void log_frame_parameters(qv_mkn* mkn, const qv_oxa_statistics_input* in)
{
    const qv_oxa_frame_parameters* fp = in->frame_parameters;
    if (fp == NULL)
        return;
    if (fp->entries != NULL && fp->entry_count > 0)
        add(mkn, QV_MKN_FORMAT_U8, OXA_MKN_EXPOSURE, fp->entries[0].exposure, sizeof(qv_oxa_exposure_record));
    const qv_oxa_weight_grid* wg = fp->weight_grid;
    if (wg != NULL && wg->weights != NULL) {
        add(mkn, QV_MKN_FORMAT_U8, OXA_MKN_WEIGHTS, wg->weights, (uint64_t)wg->width * wg->height);
        const uint16_t size[2] = {wg->width, wg->height};
        add(mkn, QV_MKN_FORMAT_U16, OXA_MKN_WEIGHTS_SIZE, size, 2);
    }
}

/* The record is logged with its pointer fields zeroed: they are addresses of this process and
 * mean nothing in a stored file. The bins are logged as many as the record has bins (the
 * channel totals count samples, not bins), and only for a histogram the store takes. */
static void log_histogram(qv_mkn* mkn, const qv_oxa_statistics_input* in)
{
    if (in->histograms == NULL || in->histogram_count == 0 || in->histograms[0] == NULL)
        return;
    const qv_oxa_histogram* h = in->histograms[0];
    qv_oxa_histogram record = *h;
    memset(record.channels, 0, sizeof record.channels);
    record.reserved_4 = 0;
    add(mkn, QV_MKN_FORMAT_U8, OXA_MKN_HISTOGRAM_RECORD, &record, sizeof record);
    if (h->bins > QV_OXA_HISTOGRAM_BINS_MAX)
        return;
    for (uint32_t ch = 0; ch < 4; ++ch)
        add(mkn, QV_MKN_FORMAT_U32, OXA_MKN_HISTOGRAM_CHANNEL_0 + ch, h->channels[ch], h->bins);
}

void oxa_statistics_input_log(qv_mkn* mkn, const qv_oxa_statistics_input* input)
{
    if (mkn == NULL || input == NULL)
        return;
    log_rgbs(mkn, input);
    log_af(mkn, input);
    log_frame_parameters(mkn, input);
    log_histogram(mkn, input);
}

int32_t oxa_statistics_take(oxa_statistics_store* store, qv_mkn* mkn, const qv_oxa_statistics_input* input,
                            oxa_statistics_slot** slot)
{
    if (input == NULL || slot == NULL)
        return QV_ERR_ARGUMENT;
    *slot = oxa_statistics_set_internal(store, input->frame_id, input->timestamp, input->frame_parameters,
                                        input->frame_flags, input->rgbs_grids, input->rgbs_grid_count,
                                        input->af_grids, input->af_grid_count, input->histograms,
                                        input->histogram_count, input->roi_list, input->roi_orientation,
                                        input->isp_parameters, input->shading, input->white_point);
    oxa_statistics_input_log(mkn, input);
    return QV_ERR_NONE;
}
