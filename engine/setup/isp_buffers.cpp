/*
 * Wraps the driver calls that report the ISP version and that allocate and free its buffers. An
 * IspBufferRecord made by AllocBuffer represents one driver allocation and must go back through
 * FreeBuffer on the same driver, since that record is what the driver receives to release it.
 */
#include "engine/setup/isp_buffers.h"

#include <new>

#include "engine/setup/engine_defs.h"

namespace Engine {

namespace {

constexpr uint32_t kAccApiAlloc = 0;
constexpr uint32_t kAccApiFree = 1;

}  // namespace

HRESULT CAdvCIISP::GetVersion(uint32_t (&pairA)[2], uint32_t (&pairB)[2])
{
    // Defaults are written first, so both pairs are usable even when the returned result is a
    // failure.
    pairA[0] = 24;
    pairA[1] = 0;
    pairB[0] = 2;
    pairB[1] = 1;
    ModuleInfo info = {};
    ULONG bytes = 0;
    HRESULT hr = Driver::GetProperty(driver_, Driver::KSPROPSETID_KSPlugin, kPluginModuleInfo, &info, sizeof(info),
                                     &bytes);
    if (SUCCEEDED(hr)) {
        pairA[0] = info.pair[0];
        pairA[1] = info.pair[1];
        pairB[0] = info.ispMajor;
        pairB[1] = info.ispMinor;
    }
    return hr;
}

IspBufferRecord* CAdvCIISP::AllocBuffer(uint32_t size, uint32_t flag)
{
    IspBufferRecord* record = new (std::nothrow) IspBufferRecord();
    if (record == nullptr)
        return nullptr;
    record->size = size;
    record->flag = flag;
    ULONG bytes = 0;
    if (FAILED(Driver::SendMethod(driver_, Driver::KSMETHODSETID_AccApi, kAccApiAlloc, record, sizeof(*record),
                                  &bytes))) {
        delete record;
        return nullptr;
    }
    return record;
}

HRESULT CAdvCIISP::FreeBuffer(IspBufferRecord* record)
{
    if (record == nullptr)
        return E_INVALIDARG;
    ULONG bytes = 0;
    HRESULT hr = Driver::SendMethod(driver_, Driver::KSMETHODSETID_AccApi, kAccApiFree, record, sizeof(*record), &bytes);
    // On refusal the record survives, because its driver-filled bytes are needed to try again.
    if (SUCCEEDED(hr))
        delete record;
    return hr;
}

}  // namespace Engine
