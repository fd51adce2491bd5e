// The modules hand out their result records by pointer; the loop reads the fields it applies
// at the records' fixed byte offsets, so that it depends on no module's own header.
#include "sim/qvsim/module_results.h"

#include <cstring>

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

// Exposure results: {exposures, u32 count, weight grid, flashes, u32 flash count, u32 scene
// brightness, u32 status flags, u32 flicker mode used, drive state}. Each planned exposure has
// the layout of a frame-parameter entry of the statistics.
constexpr size_t kAeExposures = 0, kAeCount = 8, kAeFlickerModeUsed = 44;
// Focus result: u32 status, u16 object distance, u32 lens value at 8, u8 focused at 17.
constexpr size_t kAfStatus = 0, kAfLens = 8, kAfFocused = 17;
// Shading: four plane pointers, u16 width at 32, u16 height at 34.
constexpr size_t kSaWidth = 32, kSaHeight = 34;
// Tone: three curve pointers, u32 size at 24.
constexpr size_t kGbceGamma = 8, kGbceSize = 24;
constexpr uint32_t kCurveMax = 65536;

}  // namespace

bool ReadAeResults(const qv_oxa_ae_results* results, AeApplied* out)
{
    if (!results)
        return false;
    const auto* exposures = Field<const qv_oxa_frame_parameter_entry*>(results, kAeExposures);
    const uint32_t count = Field<uint32_t>(results, kAeCount);
    if (!exposures || count == 0 || !exposures[0].exposure)
        return false;
    const qv_oxa_frame_parameter_entry& e = exposures[0];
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
    out->flicker_mode_used = Field<uint32_t>(results, kAeFlickerModeUsed);
    return true;
}

bool ReadAfResults(const qv_oxa_af_results* results, AfApplied* out)
{
    if (!results)
        return false;
    out->status = Field<uint32_t>(results, kAfStatus);
    out->lens_position = Field<int32_t>(results, kAfLens);
    out->focused = Field<uint8_t>(results, kAfFocused) != 0;
    return true;
}

bool ReadAwbResults(const qv_oxa_awb_results* results, AwbApplied* out)
{
    if (!results)
        return false;
    out->accurate_r_per_g = Field<float>(results, 0);
    out->accurate_b_per_g = Field<float>(results, 4);
    out->final_r_per_g = Field<float>(results, 8);
    out->final_b_per_g = Field<float>(results, 12);
    out->cct = Field<uint32_t>(results, 16);
    out->distance = Field<float>(results, 20);
    return true;
}

bool ApplyPaResults(const qv_oxa_pa_results* results, IspSettings* isp)
{
    if (!results)
        return false;
    // The parameter adaptor's result has the layout of the statistics' ISP parameters.
    qv_oxa_isp_parameters p;
    std::memcpy(&p, results, sizeof p);
    std::memcpy(isp->color_matrix, p.color_matrix, sizeof p.color_matrix);
    std::memcpy(isp->black_level, p.black_level, sizeof p.black_level);
    std::memcpy(isp->wb_gains, p.wb_gains, sizeof p.wb_gains);
    return true;
}

bool ApplySaResults(const qv_oxa_sa_results* results, IspSettings* isp)
{
    if (!results)
        return false;
    const uint16_t w = Field<uint16_t>(results, kSaWidth), h = Field<uint16_t>(results, kSaHeight);
    const float* planes[4];
    for (int i = 0; i < 4; ++i)
        planes[i] = Field<const float*>(results, 8 * size_t(i));
    if (w == 0 || h == 0 || !planes[0] || !planes[1] || !planes[2] || !planes[3])
        return false;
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
