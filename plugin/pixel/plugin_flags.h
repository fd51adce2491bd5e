// The debug and dump switches of the camera key. On Windows the reader is the camera registry
// reader (DWORD values under HKLM "SOFTWARE\Vemor\Camera", 64-bit view); tests pass their own.
#pragma once

#include <cstdint>
#include <functional>

// Reads the named value into *value; false when the key or the value cannot be read (the flag then
// counts as 0). The value's registry type is not checked: a 4-byte read is the value.
using CameraValueReader = std::function<bool(const wchar_t* name, std::uint32_t* value)>;

struct PluginFlags {
    std::uint32_t debugFlags;   // "PluginDebugFlags"
    std::uint32_t dumpFlags;    // "PluginDumpFlags"
    std::uint32_t dumpPreview;  // "DumpPreview"
    std::uint32_t dumpVideo;    // "DumpVideo"
    std::uint32_t dumpStill;    // "DumpStill"
    std::uint32_t dumpIR;       // "DumpIR"
};

// Reads every switch anew; absent values (or no reader) give 0.
PluginFlags LoadPluginFlags(const CameraValueReader& read);

// 1 when any bit of mask is set in PluginDebugFlags or PluginDumpFlags, else 0.
int IsPluginDebugFlagSet(const PluginFlags& flags, std::uint32_t mask);
int IsPluginDumpFlagSet(const PluginFlags& flags, std::uint32_t mask);
