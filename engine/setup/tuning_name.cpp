/*
 * Turns three fixed-size descriptor strings into the base name of a camera's tuning files. The
 * strings are first copied into terminated locals, then checked for text that could leave the
 * folder, and only then formatted. The module text, the platform tag and the camera position
 * choose the layout. On either error the caller's buffer is left all zero, so it never holds part
 * of a name.
 */
#include "engine/setup/tuning_name.h"

#include <cstdio>
#include <cstring>

#include "engine/engine_services.h"

namespace Engine {

namespace {

// STRSAFE_E_INSUFFICIENT_BUFFER.
constexpr HRESULT kNameTooLong = HRESULT_FROM_WIN32(ERROR_INSUFFICIENT_BUFFER);

// A field of the descriptor as a string that ends inside it.
template <size_t N>
void CopyField(const char (&field)[N], char (&out)[N])
{
    // A field that fills its array has no terminator, so all N bytes are copied and the last one
    // is given up for it.
    std::memcpy(out, field, N);
    out[N - 1] = '\0';
}

}  // namespace

bool IsSafeFileNamePart(const char* text)
{
    if (text == nullptr || text[0] == '\0')
        return false;
    if (std::strstr(text, "..") != nullptr)
        return false;
    return std::strpbrk(text, "\\/:") == nullptr;
}

HRESULT BuildTuningFileName(const SensorDescriptor& descriptor, uint32_t platformTag, char sideLetter,
                            bool video, bool infrared, char (&name)[kTuningNameChars])
{
    std::memset(name, 0, sizeof(name));
    char sensor[sizeof(descriptor.sensorName)];
    char acpi[sizeof(descriptor.acpiId)];
    char module[sizeof(descriptor.moduleName)];
    CopyField(descriptor.sensorName, sensor);
    CopyField(descriptor.acpiId, acpi);
    CopyField(descriptor.moduleName, module);
    if (!IsSafeFileNamePart(sensor) || !IsSafeFileNamePart(acpi) || !IsSafeFileNamePart(module))
        return E_INVALIDARG;

    int n;
    // Video wins when both flags are set: sensor "A", id "B" and module "DEFAULT" give
    // "A_B_Video".
    if (std::strcmp(module, "DEFAULT") == 0) {
        const char* suffix = video ? "_Video" : infrared ? "_IR" : "";
        n = std::snprintf(name, sizeof(name), "%s_%s%s", sensor, acpi, suffix);
    } else if (platformTag == kPlatformBRN1 && descriptor.cameraPosition == 4) {
        const char side = (sideLetter == 'C' || sideLetter == 'c') ? 'C' : 'S';
        n = std::snprintf(name, sizeof(name), "%s_%s_%s_%c", sensor, acpi, module, side);
    } else {
        const char* suffix = video ? "_Video" : infrared ? "_IR" : "";
        n = std::snprintf(name, sizeof(name), "%s_%s_%s%s", sensor, acpi, module, suffix);
    }
    // The formatter returns the length it needed, so 260 already means a lost character.
    if (n < 0 || static_cast<size_t>(n) >= sizeof(name)) {
        std::memset(name, 0, sizeof(name));
        return kNameTooLong;
    }
    return S_OK;
}

}  // namespace Engine
