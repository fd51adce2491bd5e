/*
 * Builds the table of the 3A library's entry points once, as a function-local static whose
 * initialisers must follow OxaApi's member order.
 */
#include "engine/loop/oxa_api.h"

namespace Engine {

const OxaApi& LibraryOxaApi()
{
    static const OxaApi api = {&qv_oxa_statistics_set, &qv_oxa_sensor_events_set, &qv_oxa_ae_run,
                               &qv_oxa_af_run,         &qv_oxa_awb_run,           &qv_oxa_gbce_run,
                               &qv_oxa_dsd_run,        &qv_oxa_pa_run,            &qv_oxa_sa_run,
                               &qv_oxa_get_oxad_data};
    return api;
}

}  // namespace Engine
