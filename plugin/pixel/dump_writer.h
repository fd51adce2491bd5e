// Debug dumps: the dump folder, the process-wide dump counter, file names, and the writers of one
// buffer or one frame to a file.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include "plugin/pixel/pixel_buffer.h"

// Folder of the numbered dumps ("C:\Vemor\Dump\MFT0" on Windows) and of the HDR source frames
// ("C:\Vemor\Debug"). The native build has no default: until one is set, the dump paths are empty
// and the writers fail. Settings may change while other threads dump.
void SetDumpFolder(const std::filesystem::path& folder);
std::filesystem::path DumpFolder();
void SetDebugFolder(const std::filesystem::path& folder);
std::filesystem::path DebugFolder();

// Creates the dump folder and those above it; existing ones are fine. HRESULT of the failure, or
// HRESULT_FROM_WIN32(ERROR_PATH_NOT_FOUND) when no folder is set.
PixelResult CreateDumpFolder();

// The process-wide dump number shared by every dump writer: each call returns the current value and
// advances it, so two dumps never share a number. A still stream's start of streaming resets it.
std::uint32_t TakeDumpNumber();
void ResetDumpCounter();

// Longest path the dump names may take (a 260-character path buffer with its terminating zero).
constexpr std::size_t kMaxDumpPath = 259;

// "<dump folder>\<name>_<width>x<height>_<number, 4 digits at least>.<extension>"; empty when no
// folder is set or the path would pass kMaxDumpPath characters.
std::filesystem::path FrameDumpPath(const std::wstring& name, std::uint32_t width, std::uint32_t height,
                                    std::uint32_t number, const std::wstring& extension);
// "<dump folder>\<fileName>", with the same limits.
std::filesystem::path DumpFilePath(const std::wstring& fileName);

// Writes size bytes to a new file (an existing one is replaced), with no sharing while it is
// written. E_INVALIDARG for null data or size 0 (no file is made), E_POINTER for a null path,
// otherwise 0 or the Win32 error as an HRESULT (0x80070003 for a missing folder). A failed or
// short write leaves no file behind.
PixelResult WriteBufferToFile(const wchar_t* path, const std::uint8_t* data, std::uint32_t size);

// Writes a frame row by row: rowCount rows of rowBytes bytes, the first at top and each next one
// pitch bytes on (negative for bottom-up memory), packed one after the other into a new file. Every
// row must lie inside buffer (else E_INVALIDARG and no file). Results otherwise as WriteBufferToFile.
PixelResult WriteFrameToFile(const wchar_t* path, const std::uint8_t* top, std::int32_t pitch,
                             std::uint32_t rowBytes, std::uint32_t rowCount, PixelBuffer buffer);

// Writes size bytes to "<debug folder>\HdrSrc<index>.nv12" (the folder is not created): 1 when
// written, 0 for null data, a size of 0 or less, a file that cannot be made, or a short write
// (which leaves no file).
int DumpHdrSourceFrame(std::uint32_t index, std::int32_t size, const std::uint8_t* data);
