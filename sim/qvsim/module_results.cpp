// The modules hand out their result records by pointer; the loop reads the fields it applies
// through the modules' public headers. The tone module has no public result header yet, so its
// record alone is read at fixed byte offsets.
#include "sim/qvsim/module_results.h"

#include <cstring>

#include "qv/qv_oxa_ae.h"
#include "qv/qv_oxa_af.h"
#include "qv/qv_oxa_awb.h"
#include "qv/qv_oxa_pa.h"
#include "qv/qv_oxa_sa.h"
#include "qv/qv_oxa_statistics.h"

namespace qvsim {

namespace {

template <class T>
T Field(const void* record, size_t offset)
{
    T v;
    std::memcpy(&v, static_cast<const uint8_t*>(record) + offset, sizeof v);
    return v;
}

// Tone: three curve pointers, u32 size at 24.
constexpr size_t kGbceGamma = 8, kGbceSize = 24;
constexpr uint32_t kCurveMax = 65536;

// The modules and the statistics hold per-channel values in the order Gr, R, B, Gb; the ISP
// settings hold black levels in the Bayer plane order R, Gr, Gb, B. Index k of the plane order
// is channel kChannelOfPlane[k]; the map is its own inverse.
constexpr int kChannelOfPlane[4] = {1, 0, 3, 2};

}  // namespace

void ChannelsToPlanes(const float* channels, float* planes)
{
    for (int k = 0; k < 4; ++k)
        planes[k] = channels[kChannelOfPlane[k]];
}

void PlanesToChannels(const float* planes, float* channels)
{
    for (int k = 0; k < 4; ++k)
        channels[kChannelOfPlane[k]] = planes[k];
}

bool ReadAeResults(const qv_oxa_ae_results* results, AeApplied* out)
{
    if (!results || !results->exposures || results->exposure_count == 0 || !results->exposures[0].exposure)
        return false;
    const qv_oxa_ae_exposure_result& e = results->exposures[0];
    // The first step of the plan is the exposure for the next frame.
    out->exposure_us = e.exposure->exposure_time_us;
    out->analog_gain = e.exposure->analog_gain;
    out->digital_gain = e.exposure->digital_gain;
    out->has_sensor_units = e.sensor_exposure != nullptr && e.sensor_exposure->coarse_integration_time != 0;
    if (out->has_sensor_units) {
        out->sensor.coarse = e.sensor_exposure->coarse_integration_time;
        out->sensor.fine = e.sensor_exposure->fine_integration_time;
        out->sensor.analog_code = e.sensor_exposure->analog_gain_code;
        out->sensor.digital_code = e.sensor_exposure->digital_gain_code;
    }
    out->converged = e.converged != 0;
    out->distance_to_convergence = e.distance_to_convergence;
    out->flicker_mode_used = results->flicker_mode_used;
    return true;
}

bool ReadAfResults(const qv_oxa_af_results* results, AfApplied* out)
{
    if (!results)
        return false;
    out->status = results->status;
    out->lens_position = results->lens_position;
    out->focused = results->converged != 0;
    return true;
}

bool ReadAwbResults(const qv_oxa_awb_results* results, AwbApplied* out)
{
    if (!results)
        return false;
    out->accurate_r_per_g = results->accurate_r_per_g;
    out->accurate_b_per_g = results->accurate_b_per_g;
    out->final_r_per_g = results->final_r_per_g;
    out->final_b_per_g = results->final_b_per_g;
    out->cct = results->cct;
    out->distance = results->distance_from_convergence;
    return true;
}

bool ApplyPaResults(const qv_oxa_pa_results* results, IspSettings* isp)
{
    if (!results)
        return false;
    std::memcpy(isp->color_matrix, results->color_matrix, sizeof isp->color_matrix);
    // The gains share the statistics' channel order; the black levels change order.
    std::memcpy(isp->wb_gains, results->wb_gains, sizeof isp->wb_gains);
    ChannelsToPlanes(results->black_level, isp->black_level);
    return true;
}

bool ApplySaResults(const qv_oxa_sa_results* results, IspSettings* isp)
{
    if (!results)
        return false;
    const uint16_t w = results->width, h = results->height;
    const float* const* planes = results->planes;
    if (w == 0 || h == 0 || !planes[0] || !planes[1] || !planes[2] || !planes[3])
        return false;
    // The planes come in the sensor's Bayer order, which for the model's RGGB sensor is the
    // settings' plane order R, Gr, Gb, B.
    isp->shading_width = w;
    isp->shading_height = h;
    for (int i = 0; i < 4; ++i)
        isp->shading[i].assign(planes[i], planes[i] + size_t{w} * h);
    return true;
}

bool ApplyGbceResults(const qv_oxa_gbce_results* results, IspSettings* isp)
{
    if (!results)
        return false;
    const float* curve = Field<const float*>(results, kGbceGamma);
    const uint32_t size = Field<uint32_t>(results, kGbceSize);
    if (!curve || size < 2 || size > kCurveMax)
        return false;
    isp->tone.assign(curve, curve + size);
    return true;
}

}  // namespace qvsim
