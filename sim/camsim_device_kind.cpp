/*
 * Sets up the simulated module as one of the playable device kinds and judges whether the matching
 * engine did its work. PrepareDeviceKind configures the driver before the engine reads it,
 * EngineUp looks at which driver events are enabled, and ReportDeviceKind gives the verdict after
 * the session: from the infrared read count for kind 9, or by exercising the exposure control for
 * kinds 1 and 2.
 */
#include "sim/camsim_device_kind.h"

#include <cstdio>
#include <vector>

#include "sim/model/camera_model.h"

namespace CamSim {

namespace {

constexpr size_t kInfraredValidFlag = 136512;

bool OwnIsp(int32_t kind)
{
    return kind == 1 || kind == 2;
}

}  // namespace

bool IsPlayableDeviceKind(int32_t kind)
{
    return kind == 0 || OwnIsp(kind) || kind == 9;
}

void PrepareDeviceKind(Sim::SimCameraDriver* driver, int32_t kind)
{
    driver->SetDeviceKind(static_cast<int8_t>(kind));
    if (OwnIsp(kind))
        driver->SetOwnIspControls(true);
    if (kind == 9) {
        // The infrared channel sees the same room: one model frame's statistics, marked valid.
        qvsim::ModelConfig config;
        config.noise = false;
        qvsim::CameraModel model(qvsim::Scene{}, config);
        std::vector<uint8_t> record = model.NextFrame().statistics;
        record.resize(Driver::kStatisticsBufferSize, 0);
        // Written after the resize, which fixes the record's length and zero-fills whatever lies
        // past the model's own statistics.
        record[kInfraredValidFlag] = 1;
        driver->SetInfraredStatistics(record);
    }
}

bool TakesStills(int32_t kind)
{
    return !OwnIsp(kind);
}

bool EngineUp(Sim::SimCameraDriver* driver, int32_t kind)
{
    const bool events = driver->IsEventEnabled(Driver::KSEVENTSETID_PluginNotify) &&
                        driver->IsEventEnabled(Driver::KSEVENTSETID_PluginProperty) &&
                        driver->IsEventEnabled(Driver::KSEVENTSETID_PluginStatistics);
    // Kinds 1 and 2 are recognised by the full set being absent: one disabled event of the three
    // is enough for true.
    if (OwnIsp(kind))
        return !events;
    if (kind == 9)
        return events && driver->IsEventEnabled(Driver::KSEVENTSETID_IrStatistics);
    return events;
}

int ReportDeviceKind(Sim::SimCameraDriver* driver, IAdvCIExtControl* control, int32_t kind)
{
    if (kind == 9) {
        const size_t reads = driver->InfraredReads();
        std::printf("camsim: device kind 9: the infrared engine read %zu infrared statistics frames%s\n", reads,
                    reads != 0 ? "" : " (NONE)");
        return reads != 0 ? 0 : 1;
    }
    if (!OwnIsp(kind))
        return 0;
    IAdvCIAEControl* ae = nullptr;
    HRESULT hr = control != nullptr ? control->QueryInterface(IID_IAdvCIAEControl, reinterpret_cast<void**>(&ae))
                                    : E_POINTER;
    if (FAILED(hr)) {
        std::printf("camsim: device kind %d: no exposure control 0x%08lx\n", kind, static_cast<unsigned long>(hr));
        return 1;
    }
    LONG locked = 0;
    float ev = 0.0f;
    // Only the growth from here on is reported, so records submitted earlier in the session are
    // left out.
    const size_t before = driver->SubmittedRecords().size();
    ae->SetEVCompensation(0.5f);
    ae->GetEVCompensation(&ev);
    ae->SetAELock(1);
    ae->GetAELock(&locked);
    ae->SetAELock(0);
    const size_t records = driver->SubmittedRecords().size() - before;
    ae->Release();
    // EV is accepted within 0.01 of the 0.5 that was set, not for equality. The starting values of
    // 0 fail both tests if a getter writes nothing, and the lock was read before it was released
    // again.
    const bool ok = locked == 4 && ev > 0.49f && ev < 0.51f;
    std::printf("camsim: device kind %d: the own-ISP engine's controls went to the module as %zu records: "
                "EV %.2f, AE lock reported as %ld%s\n",
                kind, records, static_cast<double>(ev), static_cast<long>(locked), ok ? "" : " (NOT as set)");
    return ok ? 0 : 1;
}

}  // namespace CamSim
