// camsim's command line: every option of the table parsed and listed, values that do not fit
// refused with a message, HRESULTs named, and the process figures that the soak run reads.
#include <gtest/gtest.h>

#include <windows.h>
#include <mferror.h>

#include <string>
#include <vector>

#include "sim/camsim_options.h"

namespace {

// Feeds made-up command lines to camsim's option parser and compares the options or the error text
// that come back. Parse supplies the program name and gathers the outcome in a Parsed, which the
// two parsing tests read: one expects success and values, the other refusal and a telling message.
// The remaining tests call the usage text, the HRESULT naming and the process sampling directly.
// The tests share no state, so they can run in any order.
struct Parsed {
    bool ok;
    CamSim::Options options;
    std::string error;
};

Parsed Parse(std::vector<std::wstring> args)
{
    // The caller lists only the arguments; argv[0] is the program name, so an empty list still
    // gives argc 1.
    args.insert(args.begin(), L"camsim.exe");
    // These pointers point into the strings of args, so args must not change from here until
    // ParseOptions has returned.
    std::vector<const wchar_t*> argv;
    for (const std::wstring& a : args)
        argv.push_back(a.c_str());
    Parsed p;
    p.ok = CamSim::ParseOptions(static_cast<int>(argv.size()), argv.data(), &p.options, &p.error);
    return p;
}

TEST(CamsimOptions, DefaultsAndValues)
{
    Parsed p = Parse({});
    ASSERT_TRUE(p.ok) << p.error;
    // Without options a session is 90 frames: 3 seconds at the 30 frames per second that the other
    // cases imply.
    EXPECT_EQ(p.options.SessionFrames(), 90u);
    EXPECT_EQ(p.options.width, 1920u);
    EXPECT_EQ(p.options.height, 1080u);
    EXPECT_TRUE(p.options.out.empty());
    EXPECT_FALSE(p.options.help);

    p = Parse({L"--seconds", L"1800", L"--size", L"1280x720", L"--out", L"C:\\soak run"});
    ASSERT_TRUE(p.ok) << p.error;
    // 1800 s x 30 = 54000 frames.
    EXPECT_EQ(p.options.SessionFrames(), 54000u);
    EXPECT_EQ(p.options.width, 1280u);
    EXPECT_EQ(p.options.height, 720u);
    EXPECT_EQ(p.options.out, L"C:\\soak run");

    p = Parse({L"--seconds", L"0.5"});
    ASSERT_TRUE(p.ok) << p.error;
    // Fractions of a second are accepted: 0.5 x 30 = 15 frames.
    EXPECT_EQ(p.options.SessionFrames(), 15u);

    p = Parse({L"--frames", L"7"});
    ASSERT_TRUE(p.ok) << p.error;
    EXPECT_EQ(p.options.SessionFrames(), 7u);

    p = Parse({L"--help"});
    ASSERT_TRUE(p.ok) << p.error;
    EXPECT_TRUE(p.options.help);

    p = Parse({L"--scene", QV_SCENE_DIR L"/grey_card.json"});
    ASSERT_TRUE(p.ok) << p.error;
    EXPECT_TRUE(p.options.hasScene);
    // Each element of stills is one still, true for flash; without --still there is a single plain
    // one.
    EXPECT_EQ(std::vector<bool>{false}, p.options.stills);

    p = Parse({L"--stabilise", L"6"});
    ASSERT_TRUE(p.ok) << p.error;
    EXPECT_EQ(6u, p.options.stabilise);
    EXPECT_EQ(0u, Parse({L"--frames", L"7"}).options.stabilise);  // off unless asked for

    p = Parse({L"--still", L"plain,flash"});
    ASSERT_TRUE(p.ok) << p.error;
    // The list keeps the order given on the command line.
    EXPECT_EQ((std::vector<bool>{false, true}), p.options.stills);

    ASSERT_EQ(Parse({}).options.stillSizes.size(), 1u);
    EXPECT_EQ(Parse({}).options.stillSizes[0].width, 1920u);
    p = Parse({L"--still-size", L"1920x1080,4208x3120"});
    ASSERT_TRUE(p.ok) << p.error;
    ASSERT_EQ(p.options.stillSizes.size(), 2u);
    EXPECT_EQ(p.options.stillSizes[1].width, 4208u);
    EXPECT_EQ(p.options.stillSizes[1].height, 3120u);

    // -1 means that no rotation was asked for; 0 could not say so, because it is a rotation the
    // option accepts.
    EXPECT_EQ(Parse({}).options.rotate, -1);
    p = Parse({L"--rotate", L"270"});
    ASSERT_TRUE(p.ok) << p.error;
    EXPECT_EQ(p.options.rotate, 270);
}

TEST(CamsimOptions, RefusesWhatDoesNotFit)
{
    // Some rows differ from a valid line in one detail: 1921 is an odd width, "plain," ends in an
    // empty item, and --seconds 5 and --frames 9 are refused only for coming together.
    const struct {
        std::vector<std::wstring> args;
        const char* says;  // part of the message
    } cases[] = {
        {{L"--bogus"}, "unknown option \"--bogus\""},
        {{L"-seconds", L"3"}, "unknown option"},
        {{L"--seconds"}, "--seconds needs a value"},
        {{L"--seconds", L"0"}, "--seconds takes"},
        {{L"--seconds", L"-5"}, "--seconds takes"},
        {{L"--seconds", L"3s"}, "--seconds takes"},
        {{L"--seconds", L"nan"}, "--seconds takes"},
        {{L"--seconds", L"1e9"}, "--seconds takes"},
        {{L"--frames", L"0"}, "--frames takes"},
        {{L"--frames", L"-1"}, "--frames takes"},
        {{L"--frames", L"12x"}, "--frames takes"},
        {{L"--frames", L"99999999999"}, "--frames takes"},
        {{L"--size", L"1920"}, "--size takes"},
        {{L"--size", L"1920x"}, "--size takes"},
        {{L"--size", L"1921x1080"}, "--size takes"},
        {{L"--size", L"0x1080"}, "--size takes"},
        {{L"--size", L"1920x1080x3"}, "--size takes"},
        {{L"--size", L"32768x1080"}, "--size takes"},
        {{L"--out", L""}, "--out takes a folder"},
        {{L"--scene", L"no_such_scene.json"}, "--scene no_such_scene.json"},
        {{L"--seconds", L"5", L"--frames", L"9"}, "give one"},
        {{L"--still", L"bright"}, "--still takes plain, flash"},
        {{L"--stabilise", L"3"}, "--stabilise takes the motion mode 2, 4 or 6"},
        {{L"--stabilise", L"0"}, "--stabilise takes"},
        {{L"--stabilise", L"44"}, "--stabilise takes"},
        {{L"--still", L"plain,"}, "--still takes plain, flash"},
        {{L"--still-size", L"1280x720"}, "--still-size takes 1920x1080, 4208x3120"},
        {{L"--still-size", L"4208x3120,"}, "--still-size takes"},
        {{L"--still-size", L"1920x1080,4208x3120,1920x1080"}, "--still-size takes"},
        {{L"--rotate", L"45"}, "--rotate takes 0, 90"},
        {{L"--rotate", L"90x"}, "--rotate takes 0, 90"},
    };
    for (const auto& c : cases) {
        const Parsed p = Parse(c.args);
        // EXPECT lets the remaining rows run after a failure; the expected text tells which row it
        // was.
        EXPECT_FALSE(p.ok) << c.says;
        EXPECT_NE(p.error.find(c.says), std::string::npos) << p.error;
    }
}

TEST(CamsimOptions, UsageListsEveryOptionOfTheTable)
{
    const std::string usage = CamSim::UsageText();
    size_t count = 0;
    const CamSim::Option* table = CamSim::OptionTable(&count);
    // With an empty table the loop below would check nothing and pass.
    ASSERT_GT(count, 0u);
    for (size_t i = 0; i < count; ++i) {
        std::string head = CamSim::Narrow(table[i].name);
        // A null value marks an option that stands alone, so its head is just the name.
        if (table[i].value != nullptr)
            head += std::string(" ") + table[i].value;
        // The spaces around the head keep it from matching inside a longer option name.
        EXPECT_NE(usage.find("  " + head + " "), std::string::npos) << head;
        EXPECT_NE(usage.find(table[i].help), std::string::npos) << head;
    }
    // The loop sees only what the table holds; this fixed list also fails when one of these
    // options is dropped from it.
    for (const char* name : {"--seconds S", "--frames N", "--size WxH", "--out DIR", "--scene FILE", "--help"})
        EXPECT_NE(usage.find(name), std::string::npos) << name;
}

TEST(CamsimOptions, HresultsCarryTheirNames)
{
    EXPECT_EQ(CamSim::HresultText(E_POINTER), "0x80004003 E_POINTER");
    EXPECT_EQ(CamSim::HresultText(S_OK), "0x00000000 S_OK");
    EXPECT_EQ(CamSim::HresultText(MF_E_INVALIDMEDIATYPE), "0xc00d36b4 MF_E_INVALIDMEDIATYPE");
    // ERROR_PATH_NOT_FOUND is 3, and the macro puts it under 0x8007, hence 0x80070003.
    EXPECT_EQ(CamSim::HresultText(HRESULT_FROM_WIN32(ERROR_PATH_NOT_FOUND)),
              "0x80070003 HRESULT_FROM_WIN32(ERROR_PATH_NOT_FOUND)");
    // A code without a known name gives the bare number, with no trailing space. The cast is
    // needed because the literal is too large for a signed HRESULT.
    EXPECT_EQ(CamSim::HresultText(static_cast<HRESULT>(0x8badf00d)), "0x8badf00d");
}

// The soak run fails on a growing handle count: the count must see one handle more.
TEST(CamsimOptions, ProcessFiguresCountHandlesAndMemory)
{
    const CamSim::ProcessFigures before = CamSim::SampleProcess();
    EXPECT_GT(before.residentBytes, 0u);
    // Stops the test before any event exists, so an early return leaves no handle open.
    ASSERT_GT(before.handles, 0u);
    HANDLE events[3];
    for (HANDLE& e : events)
        e = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    // Has to be taken while the three events are still open.
    const CamSim::ProcessFigures during = CamSim::SampleProcess();
    for (HANDLE e : events)
        CloseHandle(e);
    const CamSim::ProcessFigures after = CamSim::SampleProcess();
    // The match is exact, so nothing else in the process may open or close a handle between the
    // samples.
    EXPECT_EQ(during.handles, before.handles + 3);
    EXPECT_EQ(after.handles, before.handles);
}

}  // namespace
