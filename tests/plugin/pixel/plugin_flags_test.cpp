#include <gtest/gtest.h>

#include <map>
#include <string>

#include "plugin/pixel/plugin_flags.h"

namespace {

// A camera key held in a map; values missing from it cannot be read.
CameraValueReader FakeKey(const std::map<std::wstring, std::uint32_t>& values,
                          std::map<std::wstring, int>* reads = nullptr)
{
    return [values, reads](const wchar_t* name, std::uint32_t* value) {
        if (reads)
            ++(*reads)[name];
        const auto it = values.find(name);
        if (it == values.end())
            return false;
        *value = it->second;
        return true;
    };
}

TEST(PluginFlagsTest, LoadsEverySwitchByItsName)
{
    std::map<std::wstring, int> reads;
    const PluginFlags flags = LoadPluginFlags(FakeKey({{L"PluginDebugFlags", 0x6},
                                                       {L"PluginDumpFlags", 0x90},
                                                       {L"DumpPreview", 1},
                                                       {L"DumpVideo", 2},
                                                       {L"DumpStill", 3},
                                                       {L"DumpIR", 4}},
                                                      &reads));
    EXPECT_EQ(0x6u, flags.debugFlags);
    EXPECT_EQ(0x90u, flags.dumpFlags);
    EXPECT_EQ(1u, flags.dumpPreview);
    EXPECT_EQ(2u, flags.dumpVideo);
    EXPECT_EQ(3u, flags.dumpStill);
    EXPECT_EQ(4u, flags.dumpIR);
    EXPECT_EQ(6u, reads.size());
}

// PluginDumpFlags absent gives 0 for mask 16; a value of 0x90 gives 1.
TEST(PluginFlagsTest, MaskTestsAnswerOneWhenAnyBitIsSet)
{
    struct Case {
        const char* what;
        std::map<std::wstring, std::uint32_t> key;
        std::uint32_t mask;
        int debug, dump;
    };
    const Case cases[] = {
        {"absent", {}, 16, 0, 0},
        {"0x90 has bit 16", {{L"PluginDumpFlags", 0x90}}, 16, 0, 1},
        {"0x90 lacks bit 8", {{L"PluginDumpFlags", 0x90}}, 8, 0, 0},
        {"any bit of the mask", {{L"PluginDebugFlags", 0x4}, {L"PluginDumpFlags", 0x80}}, 0x6 | 0x80, 1, 1},
        {"debug bit 1 only", {{L"PluginDebugFlags", 0x1}}, 0x1, 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const PluginFlags flags = LoadPluginFlags(FakeKey(c.key));
        EXPECT_EQ(c.debug, IsPluginDebugFlagSet(flags, c.mask));
        EXPECT_EQ(c.dump, IsPluginDumpFlagSet(flags, c.mask));
    }
}

// A key that cannot be read, or no reader at all, leaves every switch off.
TEST(PluginFlagsTest, UnreadableKeyMeansNoFlags)
{
    const CameraValueReader failing = [](const wchar_t*, std::uint32_t* value) {
        *value = 0xFFFFFFFFu;  // a reader may have scribbled before failing
        return false;
    };
    for (const CameraValueReader& read : {failing, CameraValueReader{}}) {
        const PluginFlags flags = LoadPluginFlags(read);
        EXPECT_EQ(0, IsPluginDebugFlagSet(flags, 0xFFFFFFFFu));
        EXPECT_EQ(0, IsPluginDumpFlagSet(flags, 0xFFFFFFFFu));
        EXPECT_EQ(0u, flags.dumpPreview | flags.dumpVideo | flags.dumpStill | flags.dumpIR);
    }
}

}  // namespace
