// What the closed loop takes from each 3A module's result record, read in one place.
#pragma once

#include <cstdint>

#include "qv/qv_oxa.h"
#include "sim/model/camera_model.h"

namespace qvsim {

struct AeApplied {
    double exposure_us = 0;
    double analog_gain = 1;
    double digital_gain = 1;
    bool has_sensor_units = false;
    SensorSettings sensor;
    uint32_t flicker_mode_used = 0;
    bool converged = false;
    float distance_to_convergence = 0;
};

struct AfApplied {
    uint32_t status = 0;
    int32_t lens_position = 0;
    bool focused = false;
};

struct AwbApplied {
    float accurate_r_per_g = 1, accurate_b_per_g = 1, final_r_per_g = 1, final_b_per_g = 1;
    uint32_t cct = 0;
    float distance = 0;
};

// Per-channel values between the modules' order Gr, R, B, Gb and the Bayer plane order
// R, Gr, Gb, B of the ISP settings' black levels.
void ChannelsToPlanes(const float* channels, float* planes);
void PlanesToChannels(const float* planes, float* channels);

// False when the record is null or holds no planned exposure.
bool ReadAeResults(const qv_oxa_ae_results* results, AeApplied* out);
bool ReadAfResults(const qv_oxa_af_results* results, AfApplied* out);
bool ReadAwbResults(const qv_oxa_awb_results* results, AwbApplied* out);
// The colour matrix, black levels and white-balance gains into the ISP settings.
bool ApplyPaResults(const qv_oxa_pa_results* results, IspSettings* isp);
// The shading planes into the ISP settings.
bool ApplySaResults(const qv_oxa_sa_results* results, IspSettings* isp);
// The tone curve into the ISP settings.
bool ApplyGbceResults(const qv_oxa_gbce_results* results, IspSettings* isp);

}  // namespace qvsim
