// The four conversions between the engine's control values and the extended controls' flag
// words, both ways.
#include <gtest/gtest.h>

#include <windows.h>

#include "engine/controls/ks_conversions.h"

namespace {

using Engine::kFromDriver;
using Engine::kToDriver;

// Runs tables of engine and driver values through conversions that take a value, an output pointer
// and a direction. One table serves both directions where the mapping is one to one; the others
// have a table for each direction. The output starts at 99, which is no expected result, so a
// conversion that writes nothing is noticed. Refused values return an error and, where the output
// is checked, leave 0 in it.
struct Pair {
    uint32_t engine;
    uint32_t driver;
};

TEST(KsConversions, SceneModesRoundTrip)
{
    const Pair pairs[] = {{0, 0},  {1, 2},   {2, 4},   {3, 256}, {4, 16},
                          {6, 512}, {7, 1},  {8, 64},  {9, 128}, {10, 1024}};
    for (const Pair& p : pairs) {
        uint32_t out = 99;
        EXPECT_EQ(S_OK, Engine::SceneModeToKs(p.engine, &out, kToDriver));
        EXPECT_EQ(p.driver, out);
        EXPECT_EQ(S_OK, Engine::SceneModeToKs(p.driver, &out, kFromDriver));
        EXPECT_EQ(p.engine, out);
    }
    for (uint32_t bad : {5u, 11u, 12u}) {
        uint32_t out = 99;
        EXPECT_EQ(E_INVALIDARG, Engine::SceneModeToKs(bad, &out, kToDriver));
        EXPECT_EQ(0u, out);
    }
    // The direction decides what a number means: 8 is a valid engine scene that becomes 64, but as
    // a driver flag it matches no scene.
    uint32_t out = 99;
    EXPECT_EQ(E_INVALIDARG, Engine::SceneModeToKs(8, &out, kFromDriver));
    EXPECT_EQ(0u, out);
    EXPECT_EQ(E_INVALIDARG, Engine::SceneModeToKs(0, nullptr, kToDriver));
    // Any direction but 1 is towards the driver.
    EXPECT_EQ(S_OK, Engine::SceneModeToKs(3, &out, 7));
    EXPECT_EQ(256u, out);
}

TEST(KsConversions, FocusModesRoundTripAndReadTheDriversBitsByPriority)
{
    // Engine mode 4 is left out because it cannot be sent to the driver, although the reverse
    // table below shows that it can be read back.
    const Pair pairs[] = {{0, 0x40001}, {1, 0x40100},   {2, 0x1000002}, {3, 0x10001},
                          {5, 0x20001}, {6, 0x2000002}, {7, 2},         {8, 0x4000002}};
    for (const Pair& p : pairs) {
        uint32_t out = 99;
        EXPECT_EQ(S_OK, Engine::FocusModeToKs(p.engine, &out, kToDriver));
        EXPECT_EQ(p.driver, out);
        EXPECT_EQ(S_OK, Engine::FocusModeToKs(p.driver, &out, kFromDriver));
        EXPECT_EQ(p.engine, out) << std::hex << p.driver;
    }
    // Several bits may be set at once and the strongest wins. Bit 8 alone reads as mode 1, but
    // bits 12 and 8 together read as 4; bits 16 and 17 together read as 3, and bits 24 and 25
    // together as 2.
    const Pair reverse[] = {
        {6, 1u << 20},              {6, (1u << 20) | 1u},  {2, 1u << 19},      {2, (1u << 19) | (1u << 8)},
        {4, (1u << 12) | 1u},       {3, (1u << 16) | (1u << 17) | 1u}, {4, (1u << 12) | (1u << 8)},
        {1, 1u << 8},               {0, 1u},               {2, (1u << 24) | (1u << 25) | 2u},
        {6, (1u << 25) | 2u},       {8, (1u << 26) | 2u},
    };
    for (const Pair& p : reverse) {
        uint32_t out = 99;
        EXPECT_EQ(S_OK, Engine::FocusModeToKs(p.driver, &out, kFromDriver));
        EXPECT_EQ(p.engine, out) << std::hex << p.driver;
    }
    // None of these words holds a bit that selects a mode. Zero is refused here, while the
    // engine's mode 0 is valid in the other direction.
    for (uint32_t bad : {0u, 4u, 1u << 30}) {
        uint32_t out = 99;
        EXPECT_EQ(E_INVALIDARG, Engine::FocusModeToKs(bad, &out, kFromDriver));
        EXPECT_EQ(0u, out);
    }
    uint32_t out = 99;
    EXPECT_EQ(E_INVALIDARG, Engine::FocusModeToKs(4, &out, kToDriver));
    EXPECT_EQ(0u, out);
    EXPECT_EQ(E_INVALIDARG, Engine::FocusModeToKs(9, &out, kToDriver));
    EXPECT_EQ(E_INVALIDARG, Engine::FocusModeToKs(0, nullptr, kFromDriver));
}

TEST(KsConversions, WhiteBalancePresets)
{
    // Modes 4 and 9 both become preset 1, so this mapping has no full round trip; reading preset 1
    // back gives 4.
    const Pair forward[] = {{1, 5}, {2, 2}, {3, 4}, {4, 1}, {9, 1}, {6, 6}, {7, 3}};
    for (const Pair& p : forward) {
        uint32_t out = 99;
        EXPECT_EQ(S_OK, Engine::AwbModeToKs(p.engine, &out, kToDriver));
        EXPECT_EQ(p.driver, out);
    }
    const Pair back[] = {{4, 1}, {2, 2}, {7, 3}, {3, 4}, {1, 5}, {6, 6}};
    for (const Pair& p : back) {
        uint32_t out = 99;
        EXPECT_EQ(S_OK, Engine::AwbModeToKs(p.driver, &out, kFromDriver));
        EXPECT_EQ(p.engine, out);
    }
    uint32_t out = 99;
    // Mode 8 has an error code of its own, apart from the E_INVALIDARG of unknown modes.
    EXPECT_EQ(E_NOTIMPL, Engine::AwbModeToKs(8, &out, kToDriver));
    EXPECT_EQ(0u, out);
    for (uint32_t bad : {0u, 5u, 10u, 14u}) {
        EXPECT_EQ(E_INVALIDARG, Engine::AwbModeToKs(bad, &out, kToDriver));
        EXPECT_EQ(0u, out);
    }
    EXPECT_EQ(E_INVALIDARG, Engine::AwbModeToKs(7, &out, kFromDriver));
    EXPECT_EQ(E_INVALIDARG, Engine::AwbModeToKs(0, &out, kFromDriver));
    EXPECT_EQ(E_INVALIDARG, Engine::AwbModeToKs(1, nullptr, kToDriver));
}

TEST(KsConversions, IsoBothWays)
{
    // Both columns double from row to row, so the flag is the ISO value times 8 / 100: 1600 gives
    // 128.
    const Pair pairs[] = {{100, 8}, {200, 16}, {400, 32}, {800, 64}, {1600, 128}, {3200, 256}};
    for (const Pair& p : pairs) {
        uint32_t out = 99;
        EXPECT_EQ(S_OK, Engine::IsoToKs(p.engine, &out, kToDriver));
        EXPECT_EQ(p.driver, out);
        EXPECT_EQ(S_OK, Engine::IsoToKs(p.driver, &out, kFromDriver));
        EXPECT_EQ(p.engine, out);
    }
    uint32_t out = 99;
    // A value between two steps is refused, not rounded to 100 or 200.
    EXPECT_EQ(E_INVALIDARG, Engine::IsoToKs(150, &out, kToDriver));
    EXPECT_EQ(0u, out);
    // 100 is an ISO value, not a driver flag, so reading it from the driver fails.
    EXPECT_EQ(E_INVALIDARG, Engine::IsoToKs(100, &out, kFromDriver));
    EXPECT_EQ(E_INVALIDARG, Engine::IsoToKs(1, nullptr, kFromDriver));
}

}  // namespace
