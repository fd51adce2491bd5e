#include "sim/sim_camera_files.h"

#include <cstring>

#include "tests/support/cpf_writer.h"
#include "tests/support/nvm_builder.h"
#include "tests/support/tuning_blob_writer.h"

namespace Sim {

namespace {

constexpr size_t kDescriptorSize = 164;

void PutText(std::vector<uint8_t>& bytes, size_t offset, const char* text)
{
    std::memcpy(bytes.data() + offset, text, std::strlen(text));
}

}  // namespace

std::vector<uint8_t> SimSensorDescriptor(int8_t deviceKind)
{
    std::vector<uint8_t> descriptor(kDescriptorSize, 0);
    std::memcpy(descriptor.data(), &kSimSensorGuid, sizeof(kSimSensorGuid));
    PutText(descriptor, 16, kSimSensorName);
    PutText(descriptor, 32, kSimAcpiId);
    PutText(descriptor, 96, kSimModuleName);
    descriptor[160] = static_cast<uint8_t>(deviceKind);
    descriptor[161] = kSimCameraPosition;
    return descriptor;
}

std::vector<uint8_t> SimSensorNvm()
{
    qvtest::NvmContent content;
    content.vcm_bits = 10;
    content.focus = {{880, 120, 100, 900}};  // near, far, start, end
    // Shading grids of odd sides (a centre cell), sensitivities of a 10-bit sensor inside the
    // range a calibration station passes.
    content.w = 17;
    content.h = 13;
    // Two lights of a module whose lens falls off by about a third at the corners.
    content.lights = {qvtest::BowlLight(17, 13, 10, 1024, 4, {320, 640, 640, 400}, 110, 105),
                      qvtest::BowlLight(17, 13, 10, 1024, 4, {438, 640, 640, 263}, 90, 95)};
    return qvtest::LibraryNvm(content);
}

std::vector<uint8_t> SimCameraParameterFile()
{
    // ISO 100 to 1600 (group 105); faces looked for from the start, up to ten, for 3A (group
    // 108: flags 1, count 10); frame rates and sensor words are left to the driver.
    qvtest::SettingsTreeWriter tree;
    tree.Group(105, {{2, 0, 100}, {3, 0, 1600}});
    tree.Group(108, {{21, 0, 1}, {3, 0, 10}});
    return qvtest::CpfWriter()
        .Tuning(qvtest::DefaultTuningBlob())
        .Settings(qvtest::SettingsContainer(tree.Payload()))
        .Driver(qvtest::DriverContainer(qvtest::PairPayload({{0x3000, 1}, {qvtest::kCpfSeparator, qvtest::kCpfSeparator},
                                                              {0x3002, 2}})))
        .Bytes();
}

namespace {

HRESULT WriteOnce(const std::wstring& path, const std::vector<uint8_t>& bytes)
{
    // A file from an older build of the tree is replaced: the simulated camera is the tree's.
    HANDLE existing = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
    if (existing != INVALID_HANDLE_VALUE) {
        std::vector<uint8_t> held(bytes.size() + 1);
        DWORD read = 0;
        const BOOL ok = ReadFile(existing, held.data(), static_cast<DWORD>(held.size()), &read, nullptr);
        CloseHandle(existing);
        if (ok && read == bytes.size() && std::memcmp(held.data(), bytes.data(), bytes.size()) == 0)
            return S_FALSE;
    }
    HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return HRESULT_FROM_WIN32(GetLastError());
    DWORD written = 0;
    const BOOL ok = WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
    CloseHandle(file);
    if (!ok || written != bytes.size()) {
        DeleteFileW(path.c_str());
        return E_FAIL;
    }
    return S_OK;
}

}  // namespace

HRESULT InstallSimCameraFiles(const std::wstring& folder)
{
    const std::vector<uint8_t> bytes = SimCameraParameterFile();
    const HRESULT hr = WriteOnce(folder + kSimTuningBaseName + L".cpf", bytes);
    if (FAILED(hr))
        return hr;
    // The RGB-IR module's infrared channel is tuned like its colour one.
    const HRESULT ir = WriteOnce(folder + kSimTuningBaseName + L"_IR.cpf", bytes);
    return FAILED(ir) ? ir : hr;
}

}  // namespace Sim
