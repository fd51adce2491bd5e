#include "engine/setup/engine_files.h"

#include <cstdio>
#include <cstring>
#include <cwchar>
#include <new>
#include <vector>

#include "engine/setup/sensor_nvm.h"
#include "engine/setup/tuning_name.h"
#include "base/trace.h"
#include "qv/qv_mkn.h"

namespace Engine {

namespace {

constexpr size_t kDumpPrefixChars = 15;
constexpr size_t kLogChars = 255;  // terminator included

HRESULT LastError()
{
    const DWORD error = GetLastError();
    return error != 0 ? HRESULT_FROM_WIN32(error) : E_FAIL;
}

class FileHandle {
public:
    explicit FileHandle(HANDLE handle) : handle_(handle) {}
    ~FileHandle()
    {
        if (handle_ != INVALID_HANDLE_VALUE)
            CloseHandle(handle_);
    }
    FileHandle(const FileHandle&) = delete;
    FileHandle& operator=(const FileHandle&) = delete;
    HANDLE Get() const { return handle_; }
    bool Valid() const { return handle_ != INVALID_HANDLE_VALUE; }
    void Close()
    {
        if (handle_ != INVALID_HANDLE_VALUE)
            CloseHandle(handle_);
        handle_ = INVALID_HANDLE_VALUE;
    }

private:
    HANDLE handle_;
};

bool HasParentPart(const std::wstring& path)
{
    size_t start = 0;
    while (start <= path.size()) {
        size_t end = path.find_first_of(L"\\/", start);
        if (end == std::wstring::npos)
            end = path.size();
        if (path.compare(start, end - start, L"..") == 0)
            return true;
        start = end + 1;
    }
    return false;
}

void Log(UCHAR level, const char* format, va_list args)
{
    if (format == nullptr || !Trace::Enabled(level, 0))
        return;
    char message[kLogChars];
    // A longer message is cut.
    std::vsnprintf(message, sizeof(message), format, args);
    message[kLogChars - 1] = '\0';
    Trace::Write(level, 0, "%s", message);
}

}  // namespace

HRESULT ReadNvmFile(const wchar_t* path, size_t chars, SensorNvmHolder* holder)
{
    if (path == nullptr || holder == nullptr || chars == 0)
        return E_POINTER;
    std::wstring name;
    try {
        name.assign(path, wcsnlen(path, chars));
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    if (HasParentPart(name))
        return E_ACCESSDENIED;
    FileHandle file(CreateFileW(name.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file.Valid())
        return LastError();
    LARGE_INTEGER size = {};
    if (!GetFileSizeEx(file.Get(), &size))
        return LastError();
    if (size.QuadPart < 0 || size.QuadPart > 0x7FFFFFFF)
        return HRESULT_FROM_WIN32(ERROR_FILE_TOO_LARGE);
    const uint32_t n = static_cast<uint32_t>(size.QuadPart);
    uint8_t* blob = holder->AllocNvmBlob(n);
    if (blob == nullptr)
        return E_OUTOFMEMORY;
    DWORD read = 0;
    if (!ReadFile(file.Get(), blob + 4, n, &read, nullptr) || read != n) {
        const HRESULT hr = read != n && GetLastError() == 0 ? HRESULT_FROM_WIN32(ERROR_HANDLE_EOF) : LastError();
        holder->Free();
        return hr;
    }
    return S_OK;
}

bool EnsureFolder(const std::wstring& folder)
{
    for (size_t end = folder.find_first_of(L"\\/", 1); ; end = folder.find_first_of(L"\\/", end + 1)) {
        const std::wstring part = folder.substr(0, end);
        if (!part.empty() && part.back() != L':' && !CreateDirectoryW(part.c_str(), nullptr) &&
            GetLastError() != ERROR_ALREADY_EXISTS)
            return false;
        if (end == std::wstring::npos || end + 1 >= folder.size())
            break;
    }
    const DWORD attributes = GetFileAttributesW(folder.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

HRESULT WriteDumpFile(const wchar_t* path, const void* buffer, uint32_t size)
{
    if (path == nullptr || buffer == nullptr || size == 0)
        return E_POINTER;
    FileHandle file(CreateFileW(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file.Valid())
        return LastError();
    DWORD written = 0;
    if (WriteFile(file.Get(), buffer, size, &written, nullptr) && written == size)
        return S_OK;
    const HRESULT hr = written != size && GetLastError() == 0 ? HRESULT_FROM_WIN32(ERROR_WRITE_FAULT) : LastError();
    file.Close();
    DeleteFileW(path);
    return hr;
}

std::wstring DumpPrefix(const SensorDescriptor& descriptor)
{
    char name[sizeof(descriptor.sensorName)];
    std::memcpy(name, descriptor.sensorName, sizeof(name));
    name[sizeof(name) - 1] = '\0';
    wchar_t wide[kDumpPrefixChars + 1] = {};
    if (!IsSafeFileNamePart(name) || std::strlen(name) > kDumpPrefixChars ||
        MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, name, -1, wide, kDumpPrefixChars + 1) == 0)
        return L"Unknown";
    return wide;
}

std::wstring RawDumpName(const std::wstring& prefix, int32_t index, uint32_t width, uint32_t height, uint32_t frame,
                         int64_t time)
{
    wchar_t name[MAX_PATH] = {};
    std::swprintf(name, MAX_PATH, L"%ls_%d_%lux%lu_%lu_%lld.raw", prefix.c_str(), index,
                  static_cast<unsigned long>(width), static_cast<unsigned long>(height),
                  static_cast<unsigned long>(frame), static_cast<long long>(time));
    return name;
}

std::wstring MakernoteDumpName(const std::wstring& prefix, uint32_t frame, int64_t time)
{
    wchar_t name[MAX_PATH] = {};
    std::swprintf(name, MAX_PATH, L"%ls_%lu_%lld_makernote.bin", prefix.c_str(), static_cast<unsigned long>(frame),
                  static_cast<long long>(time));
    return name;
}

RawFrameRecord MakeRawFrameRecord(uint32_t width, uint32_t height, uint32_t format)
{
    // Stream format codes 9..16: BG10, RG10, GR10, GB10, BG08, RG08, GR08, GB08.
    static const uint8_t kOrder[4] = {2, 1, 0, 3};
    RawFrameRecord record = {};
    record.containerBits = 16;
    record.significantBits = 10;
    if (format >= 9 && format <= 16) {
        const uint32_t i = format - 9;
        record.bayerOrder = kOrder[i % 4];
        if (i >= 4) {
            record.eightBit = 1;
            record.containerBits = 8;
            record.significantBits = 8;
        }
    }
    record.width = width;
    record.height = height;
    const uint64_t rounded = (uint64_t{width} + 127) / 128 * 128;
    record.paddingPixels = static_cast<uint32_t>(rounded - width);
    record.paddingBytes = static_cast<uint16_t>(uint64_t{record.paddingPixels} * record.containerBits / 8);
    return record;
}

HRESULT BuildRawFrameMakernote(qv_mkn* makernote, qv_binary_data* out, uint32_t width, uint32_t height,
                               uint32_t format, uint32_t* currentFormat)
{
    if (out == nullptr)
        return E_INVALIDARG;
    *out = {};
    uint32_t kept = 0;
    if (currentFormat != nullptr) {
        if (format != 0)
            *currentFormat = format;
        kept = *currentFormat;
    } else {
        kept = format;
    }
    if (makernote == nullptr)
        return E_FAIL;
    const RawFrameRecord record = MakeRawFrameRecord(width, height, kept);
    if (qv_mkn_add_record(makernote, 2, kRawFrameRecordName, &record, sizeof(record), nullptr) != 0)
        return E_FAIL;
    const qv_binary_data blob = qv_mkn_prepare(makernote, static_cast<int32_t>(QV_MKN_SECTION2));
    if (blob.data == nullptr || blob.size == 0)
        return E_FAIL;
    *out = blob;
    return S_OK;
}

void LogDebug(const char* format, va_list args)
{
    Log(Trace::kVerbose, format, args);
}

void LogInfo(const char* format, va_list args)
{
    Log(Trace::kInfo, format, args);
}

void LogError(const char* format, va_list args)
{
    Log(Trace::kError, format, args);
}

}  // namespace Engine
