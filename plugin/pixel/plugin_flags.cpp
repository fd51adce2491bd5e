#include "plugin/pixel/plugin_flags.h"

namespace {

std::uint32_t ReadOrZero(const CameraValueReader& read, const wchar_t* name)
{
    std::uint32_t value = 0;
    if (!read || !read(name, &value))
        return 0;
    return value;
}

}  // namespace

PluginFlags LoadPluginFlags(const CameraValueReader& read)
{
    PluginFlags flags{};
    flags.debugFlags = ReadOrZero(read, L"PluginDebugFlags");
    flags.dumpFlags = ReadOrZero(read, L"PluginDumpFlags");
    flags.dumpPreview = ReadOrZero(read, L"DumpPreview");
    flags.dumpVideo = ReadOrZero(read, L"DumpVideo");
    flags.dumpStill = ReadOrZero(read, L"DumpStill");
    flags.dumpIR = ReadOrZero(read, L"DumpIR");
    return flags;
}

int IsPluginDebugFlagSet(const PluginFlags& flags, std::uint32_t mask)
{
    return (flags.debugFlags & mask) != 0 ? 1 : 0;
}

int IsPluginDumpFlagSet(const PluginFlags& flags, std::uint32_t mask)
{
    return (flags.dumpFlags & mask) != 0 ? 1 : 0;
}
