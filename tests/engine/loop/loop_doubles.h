// Doubles of the 3A library's modules and of the ISP-configuration stage for the frame loop:
// each module answers at once with a scripted result (or none, as an absent module does) and
// counts its calls; the stage counts runs and records each send with the buffer's still mark.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#include "engine/isp/parameter_buffer.h"
#include "engine/loop/frame_loop.h"

namespace LoopTest {

// Answers, call counts and result storage live together. The doubles hand the loop pointers into
// this struct, so it must stay in place for as long as the loop may read a result.
struct ModuleScript {
    // Answers.
    bool aePresent = true;
    // AeRun caps this at 10, the length of the three arrays below. Zero gives a present result
    // with an empty exposure list, which is a different answer from aePresent = false.
    uint32_t aePlanned = 1;
    bool aeConverged = false;
    uint32_t flickerUsed = 3;
    bool afPresent = false;
    uint32_t afStatus = QV_OXA_AF_STATUS_SWEEP;
    bool afConverged = false;
    int32_t afLens = 300;
    bool awbPresent = true;
    uint32_t cct = 5000;
    bool paPresent = true;
    bool saPresent = true;
    uint32_t scene = 0;
    // Calls.
    int statistics = 0, ae = 0, af = 0, awb = 0, gbce = 0, dsd = 0, pa = 0, sa = 0;
    // What the last statistics hand-over and AE run were given.
    qv_oxa_exposure_record frameExposure = {};
    // Tells a hand-over without ISP parameters from one whose parameters were all zero, since isp
    // is zeroed in the first case.
    bool frameIsp = false;
    qv_oxa_isp_parameters isp = {};
    bool aeTimed = false;
    qv_exc_sensor_descriptor aeTiming = {};
    qv_oxa_af_input afInput = {};

    // The records the doubles hand out.
    qv_oxa_ae_results aeResult = {};
    // Entry e points at exposures[e] and sensors[e]; AeRun links them again on each run in which
    // AE is present.
    qv_oxa_ae_exposure_result entries[10] = {};
    qv_oxa_exposure_parameters exposures[10] = {};
    qv_oxa_sensor_exposure sensors[10] = {};
    uint8_t weights[4] = {1, 2, 3, 4};
    // The grid points at this object's own weights, and no double sets that pointer again, so a
    // copied script would still refer to the weights of its source.
    qv_oxa_weight_grid grid = {2, 2, 0, weights};
    qv_oxa_ae_flash flash = {};
    qv_oxa_af_results afResult = {};
    qv_oxa_awb_results awbResult = {};
    qv_oxa_pa_results paResult = {};
    qv_oxa_sa_results saResult = {};
    qv_oxa_gbce_results gbceResult = {};
};

// The module entry points are plain functions, so they find their script through this shared
// pointer. Returning a reference lets a test assign it; it has to be set before the first module
// call, because the doubles dereference it unchecked.
inline ModuleScript*& Script()
{
    static ModuleScript* script = nullptr;
    return script;
}

namespace Doubles {

inline int32_t StatisticsSet(qv_oxa_handle*, const qv_oxa_statistics_input* input)
{
    ModuleScript& s = *Script();
    ++s.statistics;
    const qv_oxa_frame_parameters* fp = input->frame_parameters;
    // The record is copied by value, and a frame without an entry or exposure clears it, so a test
    // can't mistake an earlier frame's exposure for this one's.
    s.frameExposure = fp != nullptr && fp->entry_count != 0 && fp->entries[0].exposure != nullptr
                          ? *fp->entries[0].exposure
                          : qv_oxa_exposure_record{};
    s.frameIsp = input->isp_parameters != nullptr;
    s.isp = s.frameIsp ? *input->isp_parameters : qv_oxa_isp_parameters{};
    return 0;
}
inline int32_t SensorEventsSet(qv_oxa_handle*, const qv_oxa_sensor_events*)
{
    return 0;
}
inline int32_t AeRun(qv_oxa_handle*, const qv_oxa_ae_input* input, qv_oxa_ae_results** out)
{
    ModuleScript& s = *Script();
    ++s.ae;
    // The descriptor is copied during the call, so a test can check it after the caller's input is
    // gone; a run without one zeroes the copy.
    s.aeTimed = input != nullptr && input->sensor_descriptor != nullptr;
    s.aeTiming = s.aeTimed ? *input->sensor_descriptor : qv_exc_sensor_descriptor{};
    *out = nullptr;
    // An absent AE or AWB answers 0 with no result, while an absent AF or PA answers 8. The loop
    // therefore meets both forms of absence.
    if (!s.aePresent)
        return 0;
    const uint32_t n = s.aePlanned < 10 ? s.aePlanned : 10;
    for (uint32_t e = 0; e < n; ++e) {
        s.entries[e].exposure_index = e;
        s.entries[e].exposure = &s.exposures[e];
        s.entries[e].sensor_exposure = &s.sensors[e];
        s.entries[e].converged = s.aeConverged ? 1 : 0;
        // The run count is added so that a test can tell which run a time came from: with two
        // exposures planned, run 1 gives 10001 and 20001, run 2 gives 10002 and 20002.
        s.exposures[e].exposure_time_us = 10000 * static_cast<int32_t>(e + 1) + s.ae;
        s.exposures[e].analog_gain = 1.0f + static_cast<float>(e);
        s.exposures[e].digital_gain = 1.0f;
        s.sensors[e].coarse_integration_time = static_cast<uint16_t>(100 * (e + 1));
    }
    s.aeResult.exposures = s.entries;
    s.aeResult.exposure_count = n;
    s.aeResult.weight_grid = &s.grid;
    s.aeResult.flashes = &s.flash;
    s.aeResult.flash_count = 1;
    s.aeResult.flicker_mode_used = s.flickerUsed;
    *out = &s.aeResult;
    return 0;
}
inline int32_t AfRun(qv_oxa_handle*, const qv_oxa_af_input* input, qv_oxa_af_results** out)
{
    ModuleScript& s = *Script();
    ++s.af;
    // Taken before the presence check, so the input is recorded for an absent AF too. The copy is
    // shallow: pointers inside it still refer to the caller's data.
    s.afInput = *input;
    *out = nullptr;
    if (!s.afPresent)
        return 8;
    s.afResult.status = s.afStatus;
    s.afResult.lens_position = s.afLens;
    s.afResult.lens_move = 1;
    s.afResult.converged = s.afConverged ? 1 : 0;
    *out = &s.afResult;
    return 0;
}
inline int32_t AwbRun(qv_oxa_handle*, const qv_oxa_awb_input*, qv_oxa_awb_results** out)
{
    ModuleScript& s = *Script();
    ++s.awb;
    *out = nullptr;
    if (!s.awbPresent)
        return 0;
    // Both ratios are fixed; the colour temperature is the one AWB value a script can change.
    s.awbResult.accurate_r_per_g = 0.5f;
    s.awbResult.accurate_b_per_g = 0.6f;
    s.awbResult.cct = s.cct;
    *out = &s.awbResult;
    return 0;
}
inline int32_t GbceRun(qv_oxa_handle*, const qv_oxa_gbce_input*, qv_oxa_gbce_results** out)
{
    ++Script()->gbce;
    *out = &Script()->gbceResult;
    return 0;
}
inline int32_t DsdRun(qv_oxa_handle*, const qv_oxa_dsd_input*, uint32_t* detected)
{
    ++Script()->dsd;
    *detected = Script()->scene;
    return 0;
}
inline int32_t PaRun(qv_oxa_handle*, const qv_oxa_pa_input*, qv_oxa_pa_results** out)
{
    ModuleScript& s = *Script();
    ++s.pa;
    *out = s.paPresent ? &s.paResult : nullptr;
    return s.paPresent ? 0 : 8;
}
inline int32_t SaRun(qv_oxa_handle*, const qv_oxa_sa_input*, qv_oxa_sa_results** out)
{
    ModuleScript& s = *Script();
    ++s.sa;
    *out = s.saPresent ? &s.saResult : nullptr;
    // Unlike PA, an absent SA still reports 0, so the null result is the only sign of it.
    return 0;
}
inline int32_t GetOxadData(qv_oxa_handle*, qv_binary_data* out)
{
    // Static, because the caller receives a pointer and not a copy. Bytes after the first four are
    // zero. The const_cast only fits the interface's pointer type; nothing may write through it.
    static const uint8_t blob[24] = {'M', 'K', 'N', 'T'};
    out->data = const_cast<uint8_t*>(blob);
    out->size = sizeof(blob);
    return 0;
}

}  // namespace Doubles

inline const Engine::OxaApi& DoubleApi()
{
    // The initialisers are positional, so their order has to follow the members of OxaApi.
    static const Engine::OxaApi api = {&Doubles::StatisticsSet, &Doubles::SensorEventsSet, &Doubles::AeRun,
                                       &Doubles::AfRun,         &Doubles::AwbRun,          &Doubles::GbceRun,
                                       &Doubles::DsdRun,        &Doubles::PaRun,           &Doubles::SaRun,
                                       &Doubles::GetOxadData};
    return api;
}

class IspDouble final : public Engine::IspStage {
public:
    struct SentBuffer {
        Engine::WexInstance instance;
        uint32_t stillMark;
    };

    IspDouble()
    {
        // The buffers get their full size once and are not resized later, so a pointer from
        // Buffer() holds for the life of the double. Zero filling makes the mark read 0 until
        // something writes it.
        for (auto& b : buffers_)
            b.assign(qv::IspBuffer::kBytes, 0);
        sends.reserve(1024);
    }
    bool Present(Engine::WexInstance) const override { return true; }
    int32_t Run(Engine::WexInstance instance, NPX3WEXRuntimeParams* params, int32_t count) override
    {
        // The instance value is used directly as an index, here and in Buffer(), so it must lie in
        // 0 to 2.
        ++runs[static_cast<int>(instance)];
        lastCount = count;
        // Only the first parameter block is kept, so count must be at least 1.
        lastParams = params[0];
        return 0;
    }
    uint8_t* Buffer(Engine::WexInstance instance) override { return buffers_[static_cast<int>(instance)].data(); }
    void Send(Engine::WexInstance instance, uint32_t) override
    {
        uint32_t mark = 0;
        // The mark is read at the moment of sending because the same buffer serves later frames,
        // whose marks would replace it.
        std::memcpy(&mark, Buffer(instance) + qv::IspBuffer::kStillPipe, sizeof(mark));
        sends.push_back({instance, mark});
    }

    int runs[3] = {};
    int32_t lastCount = 0;
    NPX3WEXRuntimeParams lastParams = {};
    std::vector<SentBuffer> sends;

private:
    std::vector<uint8_t> buffers_[3];
};

}  // namespace LoopTest
