/* A C caller of the 3A library: an instance without tuning, one frame, every run, the persisted
 * data. Compiled as C11 with -Wpedantic so the public headers stay C. */
#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include "qv/qv_mkn.h"
#include "qv/qv_oxa.h"
#include "qv/qv_oxa_statistics.h"

int qv_test_oxa_c_program(void);

int qv_test_oxa_c_program(void)
{
    static uint8_t cells[16 * 12 * QV_OXA_RGBS_CELL_BYTES];
    memset(cells, 128, sizeof(cells));
    qv_mkn* mkn = qv_mkn_init(0, 1u << 20, 0);
    qv_oxa_handle* h = qv_oxa_init(NULL, NULL, NULL, 16, 12, 1, NULL, mkn);
    if (h == NULL)
        return 1;

    qv_oxa_exposure_record exposure = {10000, 1.0f, 1.0f, 2.0f, 10000, 0, {0, 0, 0}, 100};
    qv_oxa_frame_parameter_entry entry;
    memset(&entry, 0, sizeof(entry));
    entry.exposure = &exposure;
    qv_oxa_frame_parameters parameters;
    memset(&parameters, 0, sizeof(parameters));
    parameters.entries = &entry;
    parameters.entry_count = 1;
    qv_oxa_rgbs_grid grid = {cells, 16, 12, 0};
    const qv_oxa_rgbs_grid* grids[1] = {&grid};
    qv_oxa_statistics_input input;
    memset(&input, 0, sizeof(input));
    input.frame_id = 1;
    input.timestamp = 33333;
    input.frame_parameters = &parameters;
    input.rgbs_grids = grids;
    input.rgbs_grid_count = 1;
    if (qv_oxa_statistics_set(h, &input) != 0)
        return 2;

    qv_oxa_ae_input ae;
    memset(&ae, 0, sizeof(ae));
    ae.exposure_count = 1;
    qv_oxa_ae_results* ae_out = NULL;
    qv_oxa_af_input af;
    memset(&af, 0, sizeof(af));
    qv_oxa_af_results* af_out = NULL;
    qv_oxa_dsd_input dsd = {NULL, 0};
    uint32_t detected = 1;
    if (qv_oxa_ae_run(h, &ae, &ae_out) != 0 || qv_oxa_af_run(h, &af, &af_out) != QV_ERR_CORRUPTED ||
        qv_oxa_dsd_run(h, &dsd, &detected) != 0 || detected != 0)
        return 3;

    qv_binary_data oxad = {NULL, 0};
    if (qv_oxa_get_oxad_data(h, &oxad) != 0 || oxad.size < 24)
        return 4;
    qv_oxa_deinit(h);
    qv_mkn_uninit(mkn);
    return 0;
}
