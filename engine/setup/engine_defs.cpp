/*
 * Closes the descriptor's strings and turns the imaging libraries' codes into HRESULTs.
 */
#include "engine/setup/engine_defs.h"

namespace Engine {

void TerminateDescriptorStrings(SensorDescriptor* descriptor)
{
    // The last byte is overwritten whatever it holds: a name filling all 16 bytes keeps its first
    // 15 characters.
    descriptor->sensorName[sizeof(descriptor->sensorName) - 1] = '\0';
    descriptor->acpiId[sizeof(descriptor->acpiId) - 1] = '\0';
    descriptor->moduleName[sizeof(descriptor->moduleName) - 1] = '\0';
}

HRESULT MapOxaError(int32_t status)
{
    switch (status) {
    case 0:
        return S_OK;
    case 2:
        return E_FAIL;
    case 4:
        return E_OUTOFMEMORY;
    case 8:
        return static_cast<HRESULT>(0x80040108);
    case 16:
        return static_cast<HRESULT>(0x80040110);
    case 32:
        return E_INVALIDARG;
    default:
        return E_UNEXPECTED;
    }
}

}  // namespace Engine
