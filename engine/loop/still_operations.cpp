// What the streams and the driver handlers ask of the loop between iterations: the still's
// exposure information, the exposure gate, the private still settings, the faces for 3A, the
// persisted 3A data dump and the multi-exposure configuration.
#include <cstring>
#include <string>

#include "engine/driver_protocol.h"
#include "engine/frame_metadata_ring.h"
#include "engine/loop/driver_records.h"
#include "engine/loop/frame_loop.h"
#include "engine/setup/engine_files.h"

namespace Engine {

void FrameLoop::GetStillExposureInfo(FrameMetadataSlot* slot)
{
    const ResultSlot* current = CurrentResultSlot();
    if (slot == nullptr || current == nullptr || current->result.exposure_count == 0)
        return;
    const qv_oxa_exposure_parameters* e = current->result.exposures[0].exposure;
    if (e == nullptr)
        return;
    slot->exposureTime = e->exposure_time_us;
    slot->exposureTime100ns = e->exposure_time_us > 0 ? static_cast<uint32_t>(e->exposure_time_us) * 10u : 0u;
    slot->analogGain = e->analog_gain;
    slot->digitalGain = e->digital_gain;
    slot->isoSpeed = e->iso;
    slot->isoSetting = aeInput_.manual_iso > 0 ? static_cast<uint32_t>(aeInput_.manual_iso) : 0xFFFFFFFFu;
    slot->exposureCompensationSteps = current->tail.signedWord;
    slot->exposureCompensationEv = current->tail.values[0];
    slot->fNumber = e->aperture_fn > 0.0f ? e->aperture_fn : 0.0f;
    slot->meteringMode = aeInput_.metering_mode;
    if (current->result.flashes != nullptr) {
        slot->flashFired = current->result.flashes[0].state >= 2 ? 1u : 0u;
        slot->flashEnergy = current->result.flashes[0].power;
    }
}

HRESULT FrameLoop::ResetPrivateStillSettings()
{
    if (captureMode_ != 1)
        return S_OK;
    privateStillMode_ = false;
    uint8_t zeros[kPrivateStillBytes] = {};
    return Driver::SetProperty(context_.driver, Driver::KSPROPSETID_SensorControl, kSensorControlPrivateStill, zeros,
                               sizeof(zeros));
}

bool FrameLoop::IsExposureReady()
{
    if (!exposureGateArmed_ || forcedReady_)
        return true;
    const ResultSlot* current = CurrentResultSlot();
    return current != nullptr && current->result.exposure_count != 0 && current->result.exposures[0].converged != 0;
}

void FrameLoop::SetFaceResults(const qv_oxa_roi_list* faces)
{
    faces_.count = 0;
    faces_.entries = faceStorage_;
    if (faces == nullptr || faces->entries == nullptr)
        return;
    const uint32_t count = faces->count < QV_OXA_ROI_MAX ? faces->count : QV_OXA_ROI_MAX;
    std::memcpy(faceStorage_, faces->entries, sizeof(qv_oxa_roi) * count);
    faces_.count = count;
}

HRESULT FrameLoop::DumpPersistedData(const wchar_t* folder, const wchar_t* prefix)
{
    if (folder == nullptr || prefix == nullptr)
        return E_POINTER;
    // The prefix names a file in the folder, never another place.
    for (const wchar_t* p = prefix; *p != L'\0'; ++p) {
        if (*p == L'\\' || *p == L'/' || *p == L':' || (p[0] == L'.' && p[1] == L'.'))
            return E_INVALIDARG;
    }
    qv_binary_data blob = {};
    const int32_t status = Api().getOxadData(context_.oxa, &blob);
    if (status != 0 || blob.data == nullptr || blob.size == 0)
        return E_FAIL;
    if (!EnsureFolder(folder))
        return HRESULT_FROM_WIN32(GetLastError());
    std::wstring path = folder;
    if (!path.empty() && path.back() != L'\\')
        path += L'\\';
    path += prefix;
    path += L"_oxad.bin";
    return WriteDumpFile(path.c_str(), blob.data, blob.size);
}

HRESULT FrameLoop::SendMultiExposureConfig(const qv_oxa_ae_results*)
{
    // The video-HDR controller takes the set once it exists; without it nothing listens.
    return S_FALSE;
}

}  // namespace Engine
