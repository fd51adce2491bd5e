/*
 * Translates control values to driver flag words and back by searching small pair tables. Scene
 * and ISO use one table for both directions; white balance needs two because its mapping is not
 * one-to-one, and focus words are decoded by testing bits. Each conversion zeroes its output
 * before searching, so a failed lookup leaves 0 there.
 */
#include "engine/controls/ks_conversions.h"

#include <iterator>

namespace Engine {

namespace {

struct Pair {
    uint64_t engine;
    uint64_t driver;
};

constexpr Pair kScenes[] = {{0, 0},    {1, 2},    {2, 4},    {3, 256},  {4, 16},  {6, 512},
                            {7, 1},    {8, 64},   {9, 128},  {10, 1024}};
// Mode 4 has no entry: it can be read from a driver word but not turned into one.
constexpr Pair kFocusModes[] = {{0, 0x40001},  {1, 0x40100},  {2, 0x1000002}, {3, 0x10001},
                                {5, 0x20001},  {6, 0x2000002}, {7, 2},        {8, 0x4000002}};
// White-balance mode to preset; mode 9 shares preset 1 with mode 4 (the reverse gives 4).
constexpr Pair kAwbPresets[] = {{1, 5}, {2, 2}, {3, 4}, {4, 1}, {9, 1}, {6, 6}, {7, 3}};
constexpr Pair kAwbReverse[] = {{4, 1}, {2, 2}, {7, 3}, {3, 4}, {1, 5}, {6, 6}};
constexpr Pair kIso[] = {{100, 8}, {200, 16}, {400, 32}, {800, 64}, {1600, 128}, {3200, 256}};
constexpr uint32_t kAwbSunset = 8;

// Scans in table order, takes the first exact match and leaves the output alone on a miss. Values
// are not rounded, so an ISO of 150 finds nothing.
template <size_t N>
bool Find(const Pair (&table)[N], uint64_t value, bool fromDriver, uint64_t* out)
{
    for (const Pair& p : table) {
        if ((fromDriver ? p.driver : p.engine) == value) {
            *out = fromDriver ? p.engine : p.driver;
            return true;
        }
    }
    return false;
}

bool Bit(uint64_t word, int bit)
{
    return (word >> bit & 1u) != 0;
}

// The focus flag word read by bit priority, as the driver combines its bits.
bool FocusFromDriver(uint64_t w, uint64_t* out)
{
    // The order of the tests decides when several bits are set. Bits 20 and 19 win over
    // everything; then bits 0, 8 and 1 pick a group, and further bits refine it. For example
    // 0x20001 has bits 0 and 17 and gives 5, and 0x2000002 has bits 1 and 25 and gives 6. Bit 18
    // is not looked at, so 0x40001 gives 0.
    if (Bit(w, 20)) {
        *out = 6;
    } else if (Bit(w, 19)) {
        *out = 2;
    } else if (Bit(w, 0)) {
        *out = Bit(w, 16) ? 3 : Bit(w, 17) ? 5 : Bit(w, 12) ? 4 : 0;
    } else if (Bit(w, 8)) {
        *out = Bit(w, 12) ? 4 : 1;
    } else if (Bit(w, 1)) {
        *out = Bit(w, 24) ? 2 : Bit(w, 25) ? 6 : Bit(w, 26) ? 8 : 7;
    } else {
        return false;
    }
    return true;
}

}  // namespace

HRESULT SceneModeToKs(uint32_t value, uint32_t* out, int32_t direction)
{
    if (out == nullptr)
        return E_INVALIDARG;
    *out = 0;
    uint64_t result = 0;
    if (!Find(kScenes, value, direction == kFromDriver, &result))
        return E_INVALIDARG;
    *out = static_cast<uint32_t>(result);
    return S_OK;
}

HRESULT FocusModeToKs(uint32_t value, uint32_t* out, int32_t direction)
{
    if (out == nullptr)
        return E_INVALIDARG;
    *out = 0;
    uint64_t result = 0;
    // The driver's word may combine bits in ways the table does not list, so only the
    // engine-to-driver direction uses the table.
    const bool found =
        direction == kFromDriver ? FocusFromDriver(value, &result) : Find(kFocusModes, value, false, &result);
    if (!found)
        return E_INVALIDARG;
    *out = static_cast<uint32_t>(result);
    return S_OK;
}

HRESULT AwbModeToKs(uint32_t value, uint32_t* out, int32_t direction)
{
    if (out == nullptr)
        return E_INVALIDARG;
    *out = 0;
    uint64_t result = 0;
    if (direction == kFromDriver) {
        // The reverse table has one engine mode per preset: mode 9 goes out as preset 1, which
        // comes back as mode 4.
        if (!Find(kAwbReverse, value, true, &result))
            return E_INVALIDARG;
    } else {
        // Tested before the search so that this mode gets its own error code; other modes without
        // an entry, such as 0, give E_INVALIDARG.
        if (value == kAwbSunset)
            return E_NOTIMPL;
        if (!Find(kAwbPresets, value, false, &result))
            return E_INVALIDARG;
    }
    *out = static_cast<uint32_t>(result);
    return S_OK;
}

HRESULT IsoToKs(uint32_t value, uint32_t* out, int32_t direction)
{
    if (out == nullptr)
        return E_INVALIDARG;
    *out = 0;
    uint64_t result = 0;
    if (!Find(kIso, value, direction == kFromDriver, &result))
        return E_INVALIDARG;
    *out = static_cast<uint32_t>(result);
    return S_OK;
}

}  // namespace Engine
