/*
 * Turns files and driver replies into byte vectors for the library set. File contents are held
 * behind a 4-byte size word, which ReadFileToBlob writes and BlobData reads back; persisted driver
 * data gets no such word and is checked by its mark instead. Both readers build the result in a
 * local vector and swap it in on success.
 */
#include "engine/isp/library_files.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "base/trace.h"
#include "engine/setup/engine_environment.h"

namespace Engine {

namespace {

constexpr uint32_t kSensorControlPersistedData = 16;
// Enough for the "MKNT" mark and the container's size word: a driver without data answers it
// whole.
constexpr ULONG kPersistedFirstRead = 8;

}  // namespace

// The result points into the blob, so the blob must outlive it and must not be resized meanwhile.
// A blob under 4 bytes gives null data and size 0; a 10-byte blob whose size word says 100 gives
// size 6.
qv_binary_data BlobData(const std::vector<uint8_t>& blob)
{
    qv_binary_data data = {};
    if (blob.size() >= 4) {
        uint32_t size = 0;
        std::memcpy(&size, blob.data(), 4);
        // The size word never claims more than the blob holds.
        data.size = static_cast<uint32_t>(std::min<uint64_t>(size, blob.size() - 4));
        data.data = const_cast<uint8_t*>(blob.data() + 4);
    }
    return data;
}

bool IsUsablePersistedData(const uint8_t* data, size_t size)
{
    return data && size >= 4 && std::memcmp(data, "MKNT", 4) == 0;
}

HRESULT ReadFileToBlob(const wchar_t* path, std::vector<uint8_t>* blob)
{
    if (!blob)
        return E_POINTER;
    if (!path)
        return E_INVALIDARG;
    HANDLE file = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return HRESULT_FROM_WIN32(GetLastError());
    HRESULT hr = S_OK;
    LARGE_INTEGER size = {};
    std::vector<uint8_t> data;
    if (!GetFileSizeEx(file, &size))
        hr = HRESULT_FROM_WIN32(GetLastError());
    else if (size.QuadPart > 0x7FFFFFFF)
        hr = E_FAIL;
    if (SUCCEEDED(hr)) {
        const uint32_t bytes = static_cast<uint32_t>(size.QuadPart);
        // An empty file gives a 4-byte blob holding size 0 and still succeeds, since the read
        // below is skipped.
        data.resize(size_t{4} + bytes);
        std::memcpy(data.data(), &bytes, 4);
        DWORD read = 0;
        if (bytes && (!ReadFile(file, data.data() + 4, bytes, &read, nullptr) || read != bytes))
            hr = E_FAIL;
    }
    CloseHandle(file);
    if (SUCCEEDED(hr))
        blob->swap(data);
    return hr;
}

HRESULT ReadPersistedData(IKsControl* driver, std::vector<uint8_t>* data)
{
    if (!data)
        return E_POINTER;
    data->clear();
    const Driver::KsIdentifier id =
        Driver::MakeIdentifier(Driver::KSPROPSETID_SensorControl, kSensorControlPersistedData, Driver::kPropertyGet);
    Driver::GrowingRead read;
    read.identifier = &id;
    read.firstSize = kPersistedFirstRead;
    read.neededSizeIn = Driver::NeededSizeIn::BytesReturned;
    read.maximumSize = kMaxPersistedBytes;
    std::vector<uint8_t> reply;
    ULONG bytes = 0;
    const HRESULT hr = Driver::ReadGrowing(driver, read, &reply, &bytes);
    if (FAILED(hr))
        return hr;
    // Cuts the buffer down to the bytes the driver returned, so size() is the length of the data.
    reply.resize(bytes);  // checked against the buffer by the read
    data->swap(reply);
    return S_OK;
}

HRESULT LoadDefaultTuning(std::vector<uint8_t>* blob)
{
    const EngineEnvironment environment = GetEngineEnvironment();
    const char* folder = environment.moduleFolder ? environment.moduleFolder() : nullptr;
    if (!folder)
        return E_FAIL;
    // No separator is added, so the folder string must end with one.
    const std::string narrow = std::string(folder) + "defaultCpff.oxab";
    if (narrow.size() > kMaxPathChars) {
        Trace::Write(Trace::kError, 0, "default tuning: path too long");
        return E_FAIL;
    }
    // The limit of 259 characters plus the terminator, which the length of -1 makes the conversion
    // write as well, fills the 260 entries.
    wchar_t path[kMaxPathChars + 1] = {};
    if (MultiByteToWideChar(CP_ACP, 0, narrow.c_str(), -1, path, kMaxPathChars + 1) == 0)
        return E_FAIL;
    return ReadFileToBlob(path, blob);
}

}  // namespace Engine
