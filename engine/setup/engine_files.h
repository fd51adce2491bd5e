// The engine's files and logs: a calibration file read into the NVM holder, the per-frame
// raw and makernote dumps, the makernote record that describes a raw Bayer frame, and the
// three callbacks through which the imaging libraries log.
#pragma once

#include <windows.h>

#include <cstdarg>
#include <cstdint>
#include <string>

#include "engine/setup/engine_defs.h"
#include "qv/qv_binary_data.h"

struct qv_mkn;

namespace Engine {

class SensorNvmHolder;

// Dump switches of PluginDumpFlags the engine answers.
constexpr uint32_t kDumpRawFrames = 0x1000;
constexpr uint32_t kDumpMakernote = 0x2000;

// path: chars wide characters, not necessarily terminated. A path with a ".." part is
// refused (E_ACCESSDENIED); open, size, allocation and read failures as HRESULTs.
HRESULT ReadNvmFile(const wchar_t* path, size_t chars, SensorNvmHolder* holder);

// Creates the folder and the folders above it that are missing; true when it exists after.
bool EnsureFolder(const std::wstring& folder);

// A new file with the bytes; a failed write removes the file. E_POINTER for no path, no
// buffer or size 0.
HRESULT WriteDumpFile(const wchar_t* path, const void* buffer, uint32_t size);

// Dump file names start with the sensor name: at most 15 characters that may stand in a file
// name, else "Unknown".
std::wstring DumpPrefix(const SensorDescriptor& descriptor);
std::wstring RawDumpName(const std::wstring& prefix, int32_t index, uint32_t width, uint32_t height, uint32_t frame,
                         int64_t time);
std::wstring MakernoteDumpName(const std::wstring& prefix, uint32_t frame, int64_t time);

// The raw-frame record for a frame of the stream format code (9..16 the Bayer formats).
struct RawFrameRecord {
    uint8_t eightBit;
    uint8_t bayerOrder;
    uint8_t containerBits;
    uint8_t significantBits;
    uint32_t width;
    uint32_t height;
    uint8_t reserved12[10];
    uint16_t paddingBytes;
    uint32_t reserved24;
    uint32_t paddingPixels;
    uint32_t reserved32;
};
static_assert(sizeof(RawFrameRecord) == 36, "makernote record");
static_assert(offsetof(RawFrameRecord, width) == 4, "makernote record");
static_assert(offsetof(RawFrameRecord, paddingBytes) == 22, "makernote record");
static_assert(offsetof(RawFrameRecord, paddingPixels) == 28, "makernote record");
constexpr uint32_t kRawFrameRecordName = 256;

RawFrameRecord MakeRawFrameRecord(uint32_t width, uint32_t height, uint32_t format);
// Adds the record for the format (a non-zero code becomes *currentFormat) to the makernote
// and hands out the makernote of both sections, owned by it. E_INVALIDARG for no out; E_FAIL
// when the record cannot be added or the makernote is empty.
HRESULT BuildRawFrameMakernote(qv_mkn* makernote, qv_binary_data* out, uint32_t width, uint32_t height,
                               uint32_t format, uint32_t* currentFormat);

// qv_log's callbacks: messages of at most 254 characters as trace records of their class.
void LogDebug(const char* format, va_list args);
void LogInfo(const char* format, va_list args);
void LogError(const char* format, va_list args);

}  // namespace Engine
