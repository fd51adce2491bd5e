/*
 * Takes one HDR or low-light still through the engine and checks that the merge beats a single
 * frame. TakeEnhancedStill feeds the capture session three synthetic brackets of a scene, keeping
 * a copy of each, and passes TakeStill two hooks: one queues the engine's requests before the
 * trigger, the other waits for the merged frame. The result is then measured against the kept
 * copies, by lost pixels for HDR and by noise for low light.
 */
#include "sim/camsim_enhanced_still.h"

#include <cmath>
#include <cstdio>
#include <memory>
#include <string>

#include "engine/driver_protocol.h"
#include "sim/bracket_frames.h"
#include "sim/camsim_options.h"

namespace CamSim {

namespace {

// Video range: the saturated sensor renders at 235; crushed is within 14 codes of black.
constexpr int kClipped = 235, kCrushed = 30;

struct Loss {
    size_t clipped = 0, crushed = 0;
    size_t Lost() const { return clipped + crushed; }
};

// Reads luma only: the first h rows of an NV12 buffer, skipping any padding past w. Each
// comparison adds 0 or 1, and no pixel counts twice because the two ranges do not overlap.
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
    // The middle half in each direction: for 1920x1080, columns 480 to 1439 and rows 270 to 809.
    // The rms includes any constant offset: differences of 3 and -1 give an rms of 2.24 and a mean
    // of 1.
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

// Waits until the driver has no request of this kind left queued (the engine has read them).
HRESULT Drained(Sim::SimCameraDriver* driver, bool notifications)
{
    const DWORD start = GetTickCount();
    while ((notifications ? driver->QueuedNotifications() : driver->QueuedPropertyRequests()) != 0) {
        // The unsigned difference stays right when the tick count wraps.
        if (GetTickCount() - start > 10000)
            return HRESULT_FROM_WIN32(ERROR_TIMEOUT);
        Sleep(5);
    }
    return S_OK;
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
    // The frame source stays installed in the session after this function returns, so the lambda
    // shares ownership of the brackets and copies instead of referring to locals. Frames past the
    // third are filled but not kept.
    auto sources = std::make_shared<std::vector<std::vector<uint8_t>>>(3);
    driver->CpSession().SetFrameSource(
        [brackets, sources](uint32_t i, uint8_t* nv12, uint32_t w, uint32_t h, uint32_t stride) {
            brackets->Fill(i, nv12, w, h, stride);
            if (i < 3)
                (*sources)[i].assign(nv12, nv12 + size_t(stride) * h * 3 / 2);
        });

    // The still pin's engine takes the requests: the configuration, for low light the capture
    // mode that opens its session (once the configuration is read, so that it goes to low
    // light), then the trigger. The merged frame is the one the still pin encodes.
    auto merged = std::make_shared<std::vector<uint8_t>>();
    auto result = std::make_shared<Sim::SimCpSession::Result>();
    auto ended = std::make_shared<uint32_t>(0);
    StillShot shot;
    // The shot holds a raw pointer, so merged must outlive TakeStill; afterRelease fills it.
    shot.frame = merged.get();
    // The count of ended captures is taken before anything is queued, so afterRelease can tell
    // this capture's end from earlier ones, however soon it comes.
    shot.beforeTrigger = [driver, hdr, ended]() {
        *ended = driver->StillCapturesEnded();
        if (hdr)
            return driver->QueueHdrConfig(1);
        HRESULT hr = driver->QueueLowLightConfig(1);
        if (SUCCEEDED(hr))
            hr = Drained(driver, false);
        // Each step runs only if the one before succeeded, and the first failure is what the hook
        // returns.
        if (SUCCEEDED(hr))
            hr = driver->QueueNotice(Driver::KSNOTIFY_P78DD1F73, 1);
        return SUCCEEDED(hr) ? Drained(driver, true) : hr;
    };
    shot.afterRelease = [driver, hdr, ended, merged, result, name]() {
        const DWORD start = GetTickCount();
        while (driver->StillCapturesEnded() == *ended) {
            if (GetTickCount() - start > 30000) {
                std::printf("camsim: %s still: the engine merged no frame\n", name);
                return HRESULT_FROM_WIN32(ERROR_TIMEOUT);
            }
            Sleep(5);
        }
        if (!hdr)
            driver->QueueNotice(Driver::KSNOTIFY_P78DD1F73, 0);
        // A result can be present and still be one of the input frames; fromOutput is what marks
        // the merge.
        if (!driver->LastStillResult(result.get()) || !result->fromOutput) {
            std::printf("camsim: %s still: the engine handed back %s\n", name,
                        result->nv12.empty() ? "nothing" : "a bracket frame, not the merge");
            return E_FAIL;
        }
        *merged = result->nv12;
        return S_OK;
    };
    HRESULT hr = TakeStill(device, width, height, stem, &shot, written);
    if (FAILED(hr)) {
        std::printf("camsim: %s still: %s\n", name, HresultText(hr).c_str());
        return hr;
    }

    bool better = true;
    if (hdr) {
        const Loss fused = Count(result->nv12, width, height, result->stride);
        std::printf("camsim: HDR still %ux%u: clipped %zu, crushed %zu pixels; brackets at -2, 0, +2 stops:", width,
                    height, fused.clipped, fused.crushed);
        for (const std::vector<uint8_t>& s : *sources) {
            const Loss single = Count(s, width, height, width);
            std::printf(" %zu/%zu", single.clipped, single.crushed);
            // The fused frame must lose strictly fewer pixels than every bracket: 500 against 900,
            // 700 and 500 fails on the last. The remaining brackets are still counted and printed
            // after one has failed the test.
            better = better && fused.Lost() < single.Lost();
        }
        std::printf(" (clipped/crushed)\n");
    } else {
        std::vector<uint8_t> clean(size_t(width) * height * 3 / 2);
        brackets->FillClean(clean.data(), width, height, width);
        double single = 0, singleMean = 0, mergedRms = 0, mergedMean = 0;
        Noise((*sources)[1], clean, width, height, &single, &singleMean);
        Noise(result->nv12, clean, width, height, &mergedRms, &mergedMean);
        std::printf("camsim: low-light still %ux%u of 3 frames: noise %.2f codes rms (single frame %.2f), mean offset "
                    "%+.2f (single frame %+.2f) against the noise-free frame on the middle patch\n",
                    width, height, mergedRms, single, mergedMean, singleMean);
        // Less noise alone is not enough: the merge must also keep the brightness within one code
        // of the single frame's. Offsets of +1.30 and +0.40 differ by 0.90 and pass, +1.50 and
        // +0.40 do not. Comparing with the single frame, not with 0, leaves out an offset that
        // both share.
        better = mergedRms < single && std::fabs(mergedMean - singleMean) < 1.0;
    }
    if (!better)
        std::printf("camsim: %s still: the merge did NOT do better than a single frame\n", name);
    return better ? S_OK : E_FAIL;
}

}  // namespace CamSim
