/* A C caller of the 3A library through the shared module's exports: an instance without tuning,
 * one frame with its sensor events, every run, the persisted data. Compiled as C11 with
 * -Wpedantic so the public headers stay C. Each failure returns its own code. */
#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include "qv/qv_mkn.h"
#include "qv/qv_oxa.h"
#include "qv/qv_oxa_ae.h"
#include "qv/qv_oxa_af.h"
#include "qv/qv_oxa_statistics.h"

int qv_test_oxa_c_program(void);

static int run_every_module(qv_oxa_handle* h)
{
    qv_oxa_ae_input ae;
    qv_oxa_af_input af;
    qv_oxa_af_bracket_input bracket;
    qv_oxa_awb_input awb;
    qv_oxa_pa_input pa;
    qv_oxa_sa_input sa;
    qv_oxa_dsd_input dsd = {NULL, 0xFFu};
    qv_oxa_ae_results* ae_out = NULL;
    qv_oxa_af_results* af_out = NULL;
    qv_oxa_af_bracket_results* bracket_out = NULL;
    qv_oxa_awb_results* awb_out = NULL;
    qv_oxa_gbce_results* gbce_out = NULL;
    qv_oxa_pa_results* pa_out = NULL;
    qv_oxa_sa_results* sa_out = NULL;
    uint32_t detected = 1;
    memset(&ae, 0, sizeof(ae));
    memset(&af, 0, sizeof(af));
    memset(&bracket, 0, sizeof(bracket));
    memset(&awb, 0, sizeof(awb));
    memset(&pa, 0, sizeof(pa));
    memset(&sa, 0, sizeof(sa));
    ae.exposure_count = 1;
    /* Each run answers for its module, built or absent, in the order the engine calls them. The
     * focus module sends a lens at the unknown position 0 to infinity and brackets nothing for a
     * count of 0; the parameter adaptor needs a characterisation. */
    if (qv_oxa_af_run(h, &af, &af_out) != QV_ERR_NONE || af_out == NULL || af_out->status != QV_OXA_AF_STATUS_IDLE ||
        af_out->lens_move != 1)
        return 10;
    if (qv_oxa_af_bracket(h, &bracket, &bracket_out) != QV_ERR_NONE || bracket_out == NULL)
        return 11;
    if (qv_oxa_ae_run(h, &ae, &ae_out) != QV_ERR_NONE || ae_out == NULL || ae_out->exposure_count != 1 ||
        ae_out->exposures[0].exposure[0].exposure_time_us <= 0)
        return 12;
    /* White balance runs without tuning, on its defaults. */
    if (qv_oxa_awb_run(h, &awb, &awb_out) != QV_ERR_NONE || awb_out == NULL)
        return 13;
    /* Brightness-contrast runs on the built-in tuning and hands out one gamma curve. */
    if (qv_oxa_gbce_run(h, NULL, &gbce_out) != QV_ERR_NONE || gbce_out == NULL ||
        gbce_out->gamma_lut_size != 1024u || gbce_out->r_gamma_lut != gbce_out->b_gamma_lut)
        return 14;
    if (qv_oxa_dsd_run(h, &dsd, &detected) != QV_ERR_NONE || detected != 0)
        return 15;
    if (qv_oxa_pa_run(h, &pa, &pa_out) != QV_ERR_CORRUPTED || pa_out != NULL)
        return 16;
    if (qv_oxa_sa_run(h, &sa, &sa_out) != QV_ERR_NONE || sa_out != NULL)
        return 17;
    return 0;
}

int qv_test_oxa_c_program(void)
{
    static uint8_t cells[16 * 12 * QV_OXA_RGBS_CELL_BYTES];
    static int32_t focus[16 * 12];
    qv_oxa_exposure_record exposure = {10000, 1.0f, 1.0f, 2.0f, 10000, 0, {0, 0, 0}, 100};
    qv_oxa_frame_parameter_entry entry;
    qv_oxa_frame_parameters parameters;
    qv_oxa_rgbs_grid grid = {cells, 16, 12, 0};
    const qv_oxa_rgbs_grid* grids[1];
    qv_oxa_af_grid af_grid;
    const qv_oxa_af_grid* af_grids[1];
    qv_oxa_sensor_event accel[2];
    qv_oxa_sensor_events events;
    qv_oxa_statistics_input input;
    qv_binary_data oxad = {NULL, 0};
    qv_mkn* mkn;
    qv_oxa_handle* h;
    int result;

    if (strcmp(qv_oxa_get_version(), "TRN_v2.0_015.005") != 0)
        return 1;
    memset(cells, 128, sizeof(cells));
    mkn = qv_mkn_init(1, 56000u, 0x1B000u);
    h = qv_oxa_init(NULL, NULL, NULL, 16, 12, 1, NULL, mkn);
    if (h == NULL)
        return 2;

    memset(&entry, 0, sizeof(entry));
    entry.exposure = &exposure;
    memset(&parameters, 0, sizeof(parameters));
    parameters.entries = &entry;
    parameters.entry_count = 1;
    grids[0] = &grid;
    memset(&af_grid, 0, sizeof(af_grid));
    af_grid.width = 16;
    af_grid.height = 12;
    af_grid.planes[0] = focus;
    af_grids[0] = &af_grid;
    memset(&input, 0, sizeof(input));
    input.frame_id = 1;
    input.timestamp = 33333;
    input.frame_parameters = &parameters;
    input.rgbs_grids = grids;
    input.rgbs_grid_count = 1;
    input.af_grids = af_grids;
    input.af_grid_count = 1;
    memset(accel, 0, sizeof(accel));
    accel[0].timestamp = 33000;
    accel[1].timestamp = 33300;
    memset(&events, 0, sizeof(events));
    events.lists[0].events = accel;
    events.lists[0].count = 2;
    if (qv_oxa_sensor_events_set(h, &events) != QV_ERR_NONE || qv_oxa_statistics_set(h, &input) != QV_ERR_NONE)
        return 3;

    result = run_every_module(h);
    if (result != 0)
        return result;

    if (qv_oxa_get_oxad_data(h, &oxad) != QV_ERR_NONE || oxad.data == NULL || oxad.size < 24)
        return 4;
    qv_oxa_deinit(h);
    qv_oxa_deinit(NULL);
    qv_mkn_uninit(mkn);
    return 0;
}
