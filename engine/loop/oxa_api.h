// The 3A library as the frame loop calls it: one table of its per-frame entry points, so that
// the loop runs on the library or, in tests and benchmarks, on module doubles.
#pragma once

#include <cstdint>

#include "qv/qv_oxa.h"
#include "qv/qv_oxa_statistics.h"

namespace Engine {

struct OxaApi {
    int32_t (*statisticsSet)(qv_oxa_handle*, const qv_oxa_statistics_input*);
    int32_t (*sensorEventsSet)(qv_oxa_handle*, const qv_oxa_sensor_events*);
    int32_t (*aeRun)(qv_oxa_handle*, const qv_oxa_ae_input*, qv_oxa_ae_results**);
    int32_t (*afRun)(qv_oxa_handle*, const qv_oxa_af_input*, qv_oxa_af_results**);
    int32_t (*awbRun)(qv_oxa_handle*, const qv_oxa_awb_input*, qv_oxa_awb_results**);
    int32_t (*gbceRun)(qv_oxa_handle*, const qv_oxa_gbce_input*, qv_oxa_gbce_results**);
    int32_t (*dsdRun)(qv_oxa_handle*, const qv_oxa_dsd_input*, uint32_t*);
    int32_t (*paRun)(qv_oxa_handle*, const qv_oxa_pa_input*, qv_oxa_pa_results**);
    int32_t (*saRun)(qv_oxa_handle*, const qv_oxa_sa_input*, qv_oxa_sa_results**);
    int32_t (*getOxadData)(qv_oxa_handle*, qv_binary_data*);
};

// The library's own entry points.
const OxaApi& LibraryOxaApi();

}  // namespace Engine
