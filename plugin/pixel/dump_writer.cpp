#include "plugin/pixel/dump_writer.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cwchar>
#include <mutex>
#include <system_error>

#ifdef _WIN32
#include <share.h>
#include <stdlib.h>
#endif

namespace {

// Win32 error codes the file layer reports, as HRESULT_FROM_WIN32 makes them.
constexpr std::uint32_t kErrorTooManyOpenFiles = 4;
constexpr std::uint32_t kErrorPathNotFound = 3;
constexpr std::uint32_t kErrorAccessDenied = 5;
constexpr std::uint32_t kErrorWriteProtect = 19;
constexpr std::uint32_t kErrorWriteFault = 29;
constexpr std::uint32_t kErrorDiskFull = 112;
constexpr std::uint32_t kErrorInvalidName = 123;
constexpr std::uint32_t kErrorFilenameTooLong = 206;
constexpr std::uint32_t kErrorFileTooLarge = 223;

PixelResult FromWin32(std::uint32_t error)
{
    if (static_cast<std::int32_t>(error) <= 0)
        return static_cast<PixelResult>(error);
    return static_cast<PixelResult>((error & 0xFFFFu) | 0x80070000u);
}

PixelResult FromErrno(int error)
{
    switch (error) {
    case ENOENT:
    case ENOTDIR: return FromWin32(kErrorPathNotFound);
    case EACCES:
    case EPERM:
    case EISDIR: return FromWin32(kErrorAccessDenied);
    case EROFS: return FromWin32(kErrorWriteProtect);
    case ENOSPC: return FromWin32(kErrorDiskFull);
    case EFBIG: return FromWin32(kErrorFileTooLarge);
    case EMFILE:
    case ENFILE: return FromWin32(kErrorTooManyOpenFiles);
    case ENAMETOOLONG: return FromWin32(kErrorFilenameTooLong);
    case EINVAL: return FromWin32(kErrorInvalidName);
    case EIO: return FromWin32(kErrorWriteFault);
    default: return kPixelFail;
    }
}

// The error of the last failed C runtime file call. The Windows runtime keeps the system's own
// code beside errno; elsewhere errno is mapped.
void ClearFileError()
{
    errno = 0;
#ifdef _WIN32
    _doserrno = 0;
#endif
}

PixelResult LastFileError(std::uint32_t fallback)
{
#ifdef _WIN32
    if (_doserrno != 0)
        return FromWin32(static_cast<std::uint32_t>(_doserrno));
#endif
    if (errno != 0)
        return FromErrno(errno);
    return FromWin32(fallback);
}

std::FILE* OpenForWriting(const wchar_t* path)
{
#ifdef _WIN32
    return _wfsopen(path, L"wb", _SH_DENYRW);
#else
    return std::fopen(std::filesystem::path(path).c_str(), "wb");
#endif
}

void RemoveFile(const wchar_t* path)
{
    std::error_code ignored;
    std::filesystem::remove(std::filesystem::path(path), ignored);
}

// Opens path, hands the file to write (which returns false on a short write), closes it; on any
// failure after the open the file is removed.
template <typename Write>
PixelResult WriteNewFile(const wchar_t* path, Write&& write)
{
    ClearFileError();
    std::FILE* file = OpenForWriting(path);
    if (file == nullptr)
        return LastFileError(kErrorPathNotFound);
    ClearFileError();
    bool ok = write(file) && std::fflush(file) == 0;
    PixelResult result = ok ? kPixelOk : LastFileError(kErrorWriteFault);
    if (std::fclose(file) != 0 && ok) {
        ok = false;
        result = LastFileError(kErrorWriteFault);
    }
    if (!ok)
        RemoveFile(path);
    return result;
}

struct Folders {
    std::mutex lock;
#ifdef _WIN32
    std::filesystem::path dump{L"C:\\Vemor\\Dump\\MFT0"};
    std::filesystem::path debug{L"C:\\Vemor\\Debug"};
#else
    std::filesystem::path dump;
    std::filesystem::path debug;
#endif
};

Folders& TheFolders()
{
    static Folders folders;
    return folders;
}

std::atomic<std::uint32_t> g_dumpCounter{0};

std::filesystem::path Within(const std::filesystem::path& folder, const std::wstring& fileName)
{
    if (folder.empty() || fileName.empty())
        return {};
    std::filesystem::path path = folder / std::filesystem::path(fileName);
    if (path.native().size() > kMaxDumpPath)
        return {};
    return path;
}

}  // namespace

void SetDumpFolder(const std::filesystem::path& folder)
{
    Folders& f = TheFolders();
    std::lock_guard<std::mutex> guard(f.lock);
    f.dump = folder;
}

std::filesystem::path DumpFolder()
{
    Folders& f = TheFolders();
    std::lock_guard<std::mutex> guard(f.lock);
    return f.dump;
}

void SetDebugFolder(const std::filesystem::path& folder)
{
    Folders& f = TheFolders();
    std::lock_guard<std::mutex> guard(f.lock);
    f.debug = folder;
}

std::filesystem::path DebugFolder()
{
    Folders& f = TheFolders();
    std::lock_guard<std::mutex> guard(f.lock);
    return f.debug;
}

PixelResult CreateDumpFolder()
{
    const std::filesystem::path folder = DumpFolder();
    if (folder.empty())
        return FromWin32(kErrorPathNotFound);
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    if (error) {
#ifdef _WIN32
        // Where the Windows library reports the system's own code, it is the answer as it stands.
        if (error.category() != std::generic_category())
            return FromWin32(static_cast<std::uint32_t>(error.value()));
#endif
        return FromErrno(error.value());
    }
    return kPixelOk;
}

std::uint32_t TakeDumpNumber()
{
    return g_dumpCounter.fetch_add(1, std::memory_order_relaxed);
}

void ResetDumpCounter()
{
    g_dumpCounter.store(0, std::memory_order_relaxed);
}

std::filesystem::path FrameDumpPath(const std::wstring& name, std::uint32_t width, std::uint32_t height,
                                    std::uint32_t number, const std::wstring& extension)
{
    wchar_t numbers[48];
    std::swprintf(numbers, sizeof(numbers) / sizeof(numbers[0]), L"_%ux%u_%04u.", width, height, number);
    return Within(DumpFolder(), name + numbers + extension);
}

std::filesystem::path DumpFilePath(const std::wstring& fileName)
{
    return Within(DumpFolder(), fileName);
}

PixelResult WriteBufferToFile(const wchar_t* path, const std::uint8_t* data, std::uint32_t size)
{
    if (data == nullptr || size == 0)
        return kPixelInvalidArg;
    if (path == nullptr)
        return kPixelPointer;
    return WriteNewFile(path, [&](std::FILE* file) { return std::fwrite(data, 1, size, file) == size; });
}

PixelResult WriteFrameToFile(const wchar_t* path, const std::uint8_t* top, std::int32_t pitch,
                             std::uint32_t rowBytes, std::uint32_t rowCount, PixelBuffer buffer)
{
    if (top == nullptr || rowBytes == 0 || rowCount == 0)
        return kPixelInvalidArg;
    if (path == nullptr)
        return kPixelPointer;
    if (!RowsInsideBuffer(buffer, top, pitch, rowCount, rowBytes))
        return kPixelInvalidArg;
    return WriteNewFile(path, [&](std::FILE* file) {
        for (std::uint32_t y = 0; y < rowCount; ++y) {
            if (std::fwrite(RowAt(top, pitch, y), 1, rowBytes, file) != rowBytes)
                return false;
        }
        return true;
    });
}

int DumpHdrSourceFrame(std::uint32_t index, std::int32_t size, const std::uint8_t* data)
{
    if (data == nullptr || size <= 0)
        return 0;
    const std::filesystem::path folder = DebugFolder();
    if (folder.empty())
        return 0;
    wchar_t name[32];
    std::swprintf(name, sizeof(name) / sizeof(name[0]), L"HdrSrc%u.nv12", index);
    const std::filesystem::path path = folder / name;
    if (path.native().size() > kMaxDumpPath + 1)
        return 0;
    const std::wstring wide = path.wstring();
    const std::size_t bytes = static_cast<std::size_t>(size);
    const PixelResult result = WriteNewFile(
        wide.c_str(), [&](std::FILE* file) { return std::fwrite(data, bytes, 1, file) == 1; });
    return result == kPixelOk ? 1 : 0;
}
