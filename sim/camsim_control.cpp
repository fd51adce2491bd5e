/*
 * Drives the application controls of a streaming camera one after another and prints each answer
 * beside the figures it changed. RunControlScenario queries the interfaces first, then exercises
 * those it got: exposure, white balance, focus and tuning. Around a change it calls Settle, which
 * waits for the loop and averages camera samples read from the simulated driver, so before and
 * after can be compared. The camera must keep producing frames meanwhile, or the figures stand
 * still.
 */
#include "sim/camsim_control.h"

#include <windows.h>
#include <wrl/client.h>

#include <cstdint>
#include <cstdio>
#include <vector>

#include "sim/camsim_options.h"
#include "sim/camsim_report.h"

namespace CamSim {

namespace {

using Microsoft::WRL::ComPtr;

// The camera's figures over a few frames once the loop had time to follow a change.
struct Figures {
    // Averaged as a product per sample: 10000 us x 2 and 20000 us x 1 give 20000, whereas
    // multiplying the averaged time and gain would give 15000 x 1.5 = 22500.
    double exposure = 0;  // exposure time x gains, the total that sets the frame's mean
    double exposureUs = 0;
    double gain = 0;
    float wbRed = 0, wbBlue = 0;  // white-balance gains over green
    uint32_t cct = 0;
    double lens = 0;
    uint32_t frame = 0;
};

// Waits, then averages up to eight samples; a failed sample is left out of both the sums and n.
// With no sample at all the fields stay 0.
Figures Settle(Sim::SimCameraDriver* driver, DWORD milliseconds)
{
    Sleep(milliseconds);
    Figures f;
    const int kSamples = 8;
    int n = 0;
    for (int i = 0; i < kSamples; ++i) {
        Sim::CameraSample s;
        if (driver->SampleCamera(&s)) {
            f.exposureUs += s.exposureUs;
            f.gain += s.analogGain * s.digitalGain;
            f.exposure += s.exposureUs * s.analogGain * s.digitalGain;
            // Entries 0 and 3 are the greens and their mean is the divisor, so gains of 1.0, 1.8,
            // 1.5, 1.0 give R/G 1.8 and B/G 1.5. A green of 0 adds 0 instead of dividing by it.
            const float green = (s.wbGains[0] + s.wbGains[3]) / 2;
            f.wbRed += green > 0 ? s.wbGains[1] / green : 0;
            f.wbBlue += green > 0 ? s.wbGains[2] / green : 0;
            f.lens += s.lensPosition;
            f.frame = s.frame;
            // The colour temperature comes from the last sample and is not averaged, so it stays 0
            // when that one sample fails.
            if (i == kSamples - 1)
                f.cct = GainsColourTemperature(s.wbGains);
            ++n;
        }
        // A little over the 33.3 ms of a frame at 30 per second, so successive samples tend to see
        // different frames.
        Sleep(34);
    }
    if (n > 0) {
        f.exposure /= n;
        f.exposureUs /= n;
        f.gain /= n;
        f.wbRed /= n;
        f.wbBlue /= n;
        f.lens /= n;
    }
    return f;
}

constexpr DWORD kSettleMs = 2500;

void PrintCall(const char* call, HRESULT hr)
{
    std::printf("camsim: control: %s -> %s\n", call, HresultText(hr).c_str());
}

// A total of 0 before the change, as when no sample succeeded, prints a ratio of 0.00 instead of
// dividing by it.
void PrintExposure(const char* what, const Figures& before, const Figures& after)
{
    std::printf("camsim: control:   %s: total exposure %.0f -> %.0f (x%.2f; %.0f us x %.2f -> %.0f us x %.2f)\n",
                what, before.exposure, after.exposure, before.exposure > 0 ? after.exposure / before.exposure : 0.0,
                before.exposureUs, before.gain, after.exposureUs, after.gain);
}

}  // namespace

int RunControlScenario(IAdvCIExtControl* control, Sim::SimCameraDriver* driver)
{
    int rc = 0;
    std::printf("camsim: control: the application controls on the running camera\n");
    ComPtr<IAdvCIAEControl> ae;
    ComPtr<IAdvCIAWBControl> awb;
    ComPtr<IAdvCIAFControl> af;
    ComPtr<IAdvCIFlashControl> flash;
    ComPtr<IAdvCITuningControl> tuning;
    const struct {
        const char* name;
        REFIID iid;
        void** out;
    } interfaces[] = {
        {"IAdvCIAEControl", IID_IAdvCIAEControl, reinterpret_cast<void**>(ae.GetAddressOf())},
        {"IAdvCIAWBControl", IID_IAdvCIAWBControl, reinterpret_cast<void**>(awb.GetAddressOf())},
        {"IAdvCIAFControl", IID_IAdvCIAFControl, reinterpret_cast<void**>(af.GetAddressOf())},
        {"IAdvCIFlashControl", IID_IAdvCIFlashControl, reinterpret_cast<void**>(flash.GetAddressOf())},
        {"IAdvCITuningControl", IID_IAdvCITuningControl, reinterpret_cast<void**>(tuning.GetAddressOf())},
    };
    // A failed query leaves its ComPtr empty, which the blocks below test for; a successful one
    // gives a reference that the ComPtr releases on return.
    for (const auto& i : interfaces) {
        const HRESULT hr = control->QueryInterface(i.iid, i.out);
        std::printf("camsim: control: QueryInterface(%s) -> %s\n", i.name, HresultText(hr).c_str());
    }

    Figures start = Settle(driver, 500);
    if (ae) {
        // Printed as it stands if the getter writes nothing, so -99 cannot be mistaken for a real
        // 0 EV.
        float ev = -99;
        HRESULT hr = ae->GetEVCompensation(&ev);
        std::printf("camsim: control: IAdvCIAEControl::GetEVCompensation -> %s, %.2f EV\n", HresultText(hr).c_str(), ev);
        hr = ae->SetEVCompensation(1.0f);
        PrintCall("IAdvCIAEControl::SetEVCompensation(+1.0)", hr);
        const Figures raised = Settle(driver, kSettleMs);
        // One EV is a doubling, so a loop that followed the change fully prints a ratio near
        // x2.00.
        PrintExposure("EV +1", start, raised);
        if (FAILED(hr))
            rc = 1;

        hr = ae->SetAELock(1);
        PrintCall("IAdvCIAEControl::SetAELock(1)", hr);
        LONG locked = -1;
        const HRESULT got = ae->GetAELock(&locked);
        std::printf("camsim: control: IAdvCIAEControl::GetAELock -> %s, %ld\n", HresultText(got).c_str(), locked);
        // The compensation changes while the lock is on: a lock that holds keeps the ratio to the
        // raised figures near x1.00, where a free loop would head for half the exposure.
        hr = ae->SetEVCompensation(0.0f);
        PrintCall("IAdvCIAEControl::SetEVCompensation(0.0) while locked", hr);
        const Figures held = Settle(driver, kSettleMs);
        PrintExposure("locked", raised, held);
        PrintCall("IAdvCIAEControl::SetAELock(0)", ae->SetAELock(0));
        start = Settle(driver, kSettleMs);
        PrintExposure("unlocked at EV 0", held, start);
    }

    if (awb) {
        const Figures before = Settle(driver, 0);
        const HRESULT hr = awb->SetAWBMode(ADVCI_AWB_TUNGSTEN);
        PrintCall("IAdvCIAWBControl::SetAWBMode(tungsten preset)", hr);
        const Figures after = Settle(driver, kSettleMs);
        ADVCI_AWB_MODE mode = ADVCI_AWB_AUTO;
        const HRESULT got = awb->GetAWBMode(&mode);
        std::printf("camsim: control: IAdvCIAWBControl::GetAWBMode -> %s, %d\n", HresultText(got).c_str(),
                    static_cast<int>(mode));
        std::printf("camsim: control:   white balance R/G %.3f -> %.3f, B/G %.3f -> %.3f (gains for %u K -> %u K)\n",
                    before.wbRed, after.wbRed, before.wbBlue, after.wbBlue, before.cct, after.cct);
        PrintCall("IAdvCIAWBControl::SetAWBMode(auto)", awb->SetAWBMode(ADVCI_AWB_AUTO));
    }

    if (af) {
        // White balance may still be on its way back to auto here, which does not matter because
        // only the lens figures of this block are printed.
        const Figures before = Settle(driver, 0);
        const HRESULT hr = af->SetFocusMode(ADVCI_FOCUS_MANUAL);
        PrintCall("IAdvCIAFControl::SetFocusMode(manual)", hr);
        const Figures after = Settle(driver, kSettleMs);
        ADVCI_FOCUS_MODE mode = ADVCI_FOCUS_AUTO;
        const HRESULT got = af->GetFocusMode(&mode);
        std::printf("camsim: control: IAdvCIAFControl::GetFocusMode -> %s, %d\n", HresultText(got).c_str(),
                    static_cast<int>(mode));
        std::printf("camsim: control:   lens position %.0f -> %.0f\n", before.lens, after.lens);
        PrintCall("IAdvCIAFControl::SetFocusMode(auto)", af->SetFocusMode(ADVCI_FOCUS_AUTO));
    }

    if (tuning) {
        // The makernote in two calls: its size, then the bytes into a buffer of that size.
        ADVCI_BUFFER_DESC desc = {0, 0, 0};
        BYTE none = 0;
        HRESULT hr = tuning->GetMakernote(&desc, 0, &none);
        std::printf("camsim: control: IAdvCITuningControl::GetMakernote(size query) -> %s, %ld bytes\n",
                    HresultText(hr).c_str(), static_cast<long>(desc.size));
        // E_OUTOFMEMORY with a size is the expected answer to a query that offers no room. The
        // second call then replaces hr, so the test after this block judges the fetch; a query
        // that fails without giving a size keeps its failure and sets rc.
        if (hr == E_OUTOFMEMORY && desc.size > 0) {
            std::vector<BYTE> note(static_cast<size_t>(desc.size));
            desc.address = reinterpret_cast<uintptr_t>(note.data());
            hr = tuning->GetMakernote(&desc, desc.size, note.data());
            std::printf("camsim: control: IAdvCITuningControl::GetMakernote(%ld-byte buffer) -> %s, starts \"%.4s\"\n",
                        static_cast<long>(desc.size), HresultText(hr).c_str(),
                        note.size() >= 4 ? reinterpret_cast<const char*>(note.data()) : "");
        }
        if (FAILED(hr))
            rc = 1;
        ADVCI_SENSOR_DESCRIPTOR descriptor = {};
        hr = tuning->GetSensorDescriptor(&descriptor);
        std::printf("camsim: control: IAdvCITuningControl::GetSensorDescriptor -> %s, sensor \"%.16s\"\n",
                    HresultText(hr).c_str(), reinterpret_cast<const char*>(descriptor.data + 16));
    } else {
        rc = 1;
    }
    return rc;
}

}  // namespace CamSim
