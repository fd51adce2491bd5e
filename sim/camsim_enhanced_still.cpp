#include "sim/camsim_enhanced_still.h"

#include <mfapi.h>
#include <wrl/client.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <string>

#include "base/camera_defs.h"
#include "engine/still_enhancement_services.h"
#include "features/still_enhancements.h"
#include "sim/bracket_frames.h"
#include "sim/camsim_options.h"

using Microsoft::WRL::ComPtr;

namespace CamSim {

namespace {

// Video range: the saturated sensor renders at 235; crushed is within 14 codes of black.
constexpr int kClipped = 235, kCrushed = 30;

struct Loss {
    size_t clipped = 0, crushed = 0;
    size_t Lost() const { return clipped + crushed; }
};

Loss Count(const std::vector<uint8_t>& nv12, uint32_t w, uint32_t h, uint32_t stride)
{
    Loss l;
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x) {
            const uint8_t v = nv12[size_t(y) * stride + x];
            l.clipped += v >= kClipped;
            l.crushed += v <= kCrushed;
        }
    return l;
}

// Root-mean-square difference from the noise-free frame and mean difference, on the middle patch.
void Noise(const std::vector<uint8_t>& f, const std::vector<uint8_t>& clean, uint32_t w, uint32_t h, double* rms,
           double* mean)
{
    double s2 = 0, s = 0, n = 0;
    for (uint32_t y = h / 4; y < 3 * h / 4; ++y)
        for (uint32_t x = w / 4; x < 3 * w / 4; ++x) {
            const double d = double(f[size_t(y) * w + x]) - clean[size_t(y) * w + x];
            s2 += d * d;
            s += d;
            n += 1;
        }
    *rms = std::sqrt(s2 / n);
    *mean = s / n;
}

ComPtr<IMFMediaType> StillType(uint32_t w, uint32_t h)
{
    ComPtr<IMFMediaType> t;
    if (FAILED(MFCreateMediaType(&t)))
        return nullptr;
    t->SetGUID(MF_MT_MAJOR_TYPE, MFMediaType_Video);
    t->SetGUID(MF_MT_SUBTYPE, MFVideoFormat_NV12);
    MFSetAttributeSize(t.Get(), MF_MT_FRAME_SIZE, w, h);
    return t;
}

}  // namespace

HRESULT TakeEnhancedStill(EnhancedStill kind, Sim::SimCameraDriver* driver, Sim::SimDeviceTransform* device,
                          uint32_t width, uint32_t height, const std::wstring& stem, std::vector<WrittenFile>* written)
{
    const bool hdr = kind == EnhancedStill::Hdr;
    const char* name = hdr ? "HDR" : "low-light";
    qvsim::Scene scene;
    std::string error;
    const std::string file = std::string(QV_SCENE_DIR) + (hdr ? "/backlit_window.json" : "/low_light.json");
    if (!qvsim::LoadSceneFile(file, &scene, &error)) {
        std::printf("camsim: %s still: scene %s: %s\n", name, file.c_str(), error.c_str());
        return E_FAIL;
    }
    auto brackets = std::make_shared<Sim::BracketFrames>(scene, hdr ? Sim::BracketFrames::Kind::Hdr
                                                                    : Sim::BracketFrames::Kind::LowLight);
    auto sources = std::make_shared<std::vector<std::vector<uint8_t>>>(3);
    driver->CpSession().SetFrameSource(
        [brackets, sources](uint32_t i, uint8_t* nv12, uint32_t w, uint32_t h, uint32_t stride) {
            brackets->Fill(i, nv12, w, h, stride);
            if (i < 3)
                (*sources)[i].assign(nv12, nv12 + size_t(stride) * h * 3 / 2);
        });

    std::unique_ptr<Engine::StillEnhancementServices> still;
    HRESULT hr = Features::CreateStillEnhancements(driver, &still);
    ComPtr<IMFMediaType> type = StillType(width, height);
    if (SUCCEEDED(hr))
        hr = type ? still->SetMediaType(PINNAME_IMAGE, type.Get()) : E_OUTOFMEMORY;
    // The merge's tone curve: the ISP's 1/2.2 gamma over the linear brackets.
    std::vector<float> gamma(256);
    for (int i = 0; i < 256; ++i)
        gamma[i] = float(std::pow(i / 255.0, 1 / 2.2));
    qv_oxa_gbce_results curves = {};
    curves.r_gamma_lut = curves.g_gamma_lut = curves.b_gamma_lut = gamma.data();
    curves.gamma_lut_size = 256;
    const Engine::StillExposureRecord exposure = {};
    const uint8_t config[16] = {1};
    if (SUCCEEDED(hr) && hdr) {
        still->SetHdrConfig(config);
        hr = still->OnPhotoTrigger(nullptr);
    } else if (SUCCEEDED(hr)) {
        still->SetUllConfig(config, nullptr);
        hr = still->OnCaptureModeChange(1, nullptr);
        if (SUCCEEDED(hr))
            hr = still->ArmUllCapture();
    }
    if (SUCCEEDED(hr))
        hr = still->ProcessStill(&curves, exposure);
    if (still && !hdr)
        still->OnCaptureModeChange(0, nullptr);
    still.reset();
    Sim::SimCpSession::Result result;
    if (SUCCEEDED(hr) && !driver->CpSession().LastResult(&result))
        hr = E_FAIL;
    if (FAILED(hr)) {
        std::printf("camsim: %s still: %s\n", name, HresultText(hr).c_str());
        return hr;
    }

    bool better = true;
    if (hdr) {
        const Loss fused = Count(result.nv12, width, height, result.stride);
        std::printf("camsim: HDR still %ux%u: clipped %zu, crushed %zu pixels; brackets at -2, 0, +2 stops:", width,
                    height, fused.clipped, fused.crushed);
        for (const std::vector<uint8_t>& s : *sources) {
            const Loss single = Count(s, width, height, width);
            std::printf(" %zu/%zu", single.clipped, single.crushed);
            better = better && fused.Lost() < single.Lost();
        }
        std::printf(" (clipped/crushed)\n");
    } else {
        std::vector<uint8_t> clean(size_t(width) * height * 3 / 2);
        brackets->FillClean(clean.data(), width, height, width);
        double single = 0, singleMean = 0, merged = 0, mergedMean = 0;
        Noise((*sources)[1], clean, width, height, &single, &singleMean);
        Noise(result.nv12, clean, width, height, &merged, &mergedMean);
        std::printf("camsim: low-light still %ux%u of 3 frames: noise %.2f codes rms (single frame %.2f), mean offset "
                    "%+.2f (single frame %+.2f) against the noise-free frame on the middle patch\n",
                    width, height, merged, single, mergedMean, singleMean);
        better = merged < single && std::fabs(mergedMean - singleMean) < 1.0;
    }
    if (!better)
        std::printf("camsim: %s still: the merge did NOT do better than a single frame\n", name);
    StillShot shot;
    shot.frame = &result.nv12;
    hr = TakeStill(device, width, height, stem, &shot, written);
    return FAILED(hr) ? hr : better ? S_OK : E_FAIL;
}

}  // namespace CamSim
