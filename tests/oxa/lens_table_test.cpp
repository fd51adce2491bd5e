// Lens-position table: the interpolation, the four builders and the choice between them.
// Every expected table is worked out by hand from the calibration line.
#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "oxa/lens_table.h"
#include "oxa/tuning_context.h"

namespace {

using Table = std::array<int32_t, OXA_LENS_TABLE_ENTRIES>;

// Copies the whole C array into a std::array so that EXPECT_EQ can compare and print all entries
// at once. The copy length comes from the source, so position must stay exactly as large as Table.
Table Positions(const oxa_lens_table& t)
{
    Table p;
    std::memcpy(p.data(), t.position, sizeof t.position);
    return p;
}

// Lens calibration (characterisation record 13), written at its byte offsets.
struct Calibration {
    uint8_t mode = 1;  // no offset
    // Mode 2 uses subtract and mode 0 uses add, but add is also the least margin below entry 0.
    // Raising it to 50 therefore moves entry 0 to 80 - 50 = 30 even in mode 1.
    uint16_t subtract = 7, add = 15;
    uint16_t d0 = 10, d1 = 110;
    int16_t p0 = 100, p1 = 300;
    // Abscissas of entries 2 to 9.
    std::array<uint16_t, 8> abscissas = {5, 10, 20, 40, 60, 80, 100, 130};
    int32_t lens_max = 1023, lens_offset = 0;

    std::array<uint8_t, 72> bytes{};
    // Serialises the current fields into bytes and returns a pointer into this object. The pointer
    // is good only while the object lives, and a field changed later reaches the record only
    // through another call, which rewrites the same buffer.
    const qv_cmc_optics* Record()
    {
        bytes.fill(0);
        Put32(0, 72);
        bytes[4] = 100;
        Put16(6, 13);
        bytes[9] = mode;
        Put16(24, subtract);
        Put16(26, add);
        // These seven abscissas are stored backwards: i = 0 puts entry 2 at 40 and i = 6 puts
        // entry 8 at 28. Entry 9 breaks the pattern and sits at 46, because 42 and 44 hold the two
        // calibration abscissas.
        for (int i = 0; i < 7; ++i) Put16(40 - 2 * i, abscissas[i]);  // entries 2..8 at 40 down to 28
        Put16(46, abscissas[7]);
        Put16(42, d0);
        Put16(44, d1);
        Put16(52, static_cast<uint16_t>(p0));
        Put16(54, static_cast<uint16_t>(p1));
        Put32(56, static_cast<uint32_t>(lens_max));
        // The cast keeps the two's complement bits, so an offset of -20 is stored as 0xFFFFFFEC
        // and reads back as -20 through a signed field.
        Put32(60, static_cast<uint32_t>(lens_offset));
        return reinterpret_cast<const qv_cmc_optics*>(bytes.data());
    }
    // Writes the low byte first whatever the host's byte order: 300 is 0x012C and becomes 2C 01.
    void Put16(size_t at, uint16_t v)
    {
        bytes[at] = uint8_t(v);
        bytes[at + 1] = uint8_t(v >> 8);
    }
    void Put32(size_t at, uint32_t v)
    {
        Put16(at, uint16_t(v));
        Put16(at + 2, uint16_t(v >> 16));
    }
};

// The NVM's focus values: the first value of arrays 1 (a) and 2 (b).
struct NvmFocus {
    // One element each is enough because only the first value of an array is set here. nvm.af
    // points at these members, so a copied NvmFocus would still point into the object it was
    // copied from.
    uint16_t a1[1], a2[1], a3[1], a4[1];
    qv_nvm nvm{};
    NvmFocus(int16_t a, int16_t b, uint8_t count = 1)
    {
        a1[0] = static_cast<uint16_t>(a);
        a2[0] = static_cast<uint16_t>(b);
        a3[0] = a4[0] = 0;
        nvm.af_count = count;
        nvm.af[0] = a1;
        nvm.af[1] = a2;
        nvm.af[2] = a3;
        nvm.af[3] = a4;
    }
};

const Table kDefault = {79, 154, 164, 173, 179, 200, 232, 392, 457, 457};

TEST(LensTableInterpolation, LineThroughTheTwoCalibrationPoints)
{
    // p(x) = 2x + 80 through (10, 100) and (110, 300).
    oxa_lens_table t{};
    // These fill entries 2 to 9. Entry 1 is the line at abscissa 0, hence 80, and entry 0 is not
    // written by the interpolation, so it keeps the zero from the initialiser.
    const uint16_t abscissas[8] = {5, 10, 20, 40, 60, 80, 100, 130};
    af_lens_positions_from_calibration(10, 110, 100, 300, abscissas, &t);
    EXPECT_EQ(Positions(t), (Table{0, 80, 90, 100, 120, 160, 200, 240, 280, 340}));
    // Division truncates toward zero on both sides: (-x + 3) / 2 through (1, 1) and (3, 0).
    const uint16_t odd[8] = {0, 1, 2, 3, 4, 5, 6, 7};
    af_lens_positions_from_calibration(1, 3, 1, 0, odd, &t);
    EXPECT_EQ(Positions(t), (Table{0, 1, 1, 1, 0, 0, 0, -1, -1, -2}));
}

TEST(LensTableInterpolation, EqualAbscissasWriteNothing)
{
    oxa_lens_table t{};
    // A non-zero filler tells an untouched entry from one that was cleared. With equal abscissas
    // the slope's divisor would be 50 - 50 = 0, so the function has to leave before dividing.
    for (int i = 0; i < OXA_LENS_TABLE_ENTRIES; ++i) t.position[i] = 7;
    const uint16_t abscissas[8] = {5, 10, 20, 40, 60, 80, 100, 130};
    af_lens_positions_from_calibration(50, 50, 100, 300, abscissas, &t);
    EXPECT_EQ(Positions(t), (Table{7, 7, 7, 7, 7, 7, 7, 7, 7, 7}));
}

TEST(LensTableDefault, BuiltInTable)
{
    oxa_lens_table t{};
    af_lens_table_default(&t);
    EXPECT_EQ(Positions(t), kDefault);
    EXPECT_EQ(t.inverted, 0);
}

TEST(LensTableFromNvm, SortedPairShiftedDownBy80)
{
    struct Case {
        int16_t a, b;
        Table expected;
    };
    // The smaller value is taken as p0 whichever array holds it, so the first two cases share one
    // table. At abscissa 0 the line gives 25800 / 114 = 226, less 80 is 146 for entry 1, and 146 -
    // 80 = 66 is positive, so it serves as entry 0. The third case's entries 1 to 9 are those of
    // kDefault less 80.
    const Case cases[] = {
        // p0 = 250, p1 = 350: (100x + 25800) / 114, less 80; entry 0 = entry 1 - 80.
        {350, 250, {66, 146, 151, 155, 159, 170, 186, 270, 304, 304}},
        {250, 350, {66, 146, 151, 155, 159, 170, 186, 270, 304, 304}},
        // Equal values use the built-in pair; entry 1 - 80 is not positive, so entry 0 =
        // max(74 - 49, (74 - 377) >> 3 = -38).
        {300, 300, {25, 74, 84, 93, 99, 120, 152, 312, 377, 377}},
    };
    for (const Case& c : cases) {
        NvmFocus f(c.a, c.b);
        oxa_lens_table t{};
        // Set beforehand so that the check below proves the builder clears the flag itself.
        t.inverted = 1;
        af_lens_table_from_nvm(&f.nvm, &t);
        EXPECT_EQ(Positions(t), c.expected) << c.a << "," << c.b;
        EXPECT_EQ(t.inverted, 0);
    }
}

TEST(LensTableFromCmc, OffsetModesMarginAndNegativeOffset)
{
    // Line 2x + 80: 80, 90, 100, 120, 160, 200, 240, 280, 340 for entries 1..9; margin
    // m = max(add, 0.2 x 200) = 40 unless add is larger.
    struct Case {
        const char* name;
        uint8_t mode;
        uint16_t add;
        int32_t offset;
        Table expected;
    };
    // The margin is taken from entry 1 after the mode's shift: adding 15 gives 95 - 40 = 55,
    // subtracting 7 gives 73 - 40 = 33. The two modes differ at the far end, where entry 9 is
    // lowered by the subtraction but not raised by the addition.
    const Case cases[] = {
        {"none", 1, 15, 0, {40, 80, 90, 100, 120, 160, 200, 240, 280, 340}},
        {"add to 1..8, entry 9 unchanged", 0, 15, 0, {55, 95, 105, 115, 135, 175, 215, 255, 295, 340}},
        {"subtract 7 from 1..9", 2, 15, 0, {33, 73, 83, 93, 113, 153, 193, 233, 273, 333}},
        {"add above 0.2 of the travel is the margin", 1, 50, 0, {30, 80, 90, 100, 120, 160, 200, 240, 280, 340}},
        {"negative offset lifts the table", 1, 15, -20, {60, 100, 110, 120, 140, 180, 220, 260, 300, 360}},
        {"positive offset is ignored", 1, 15, 25, {40, 80, 90, 100, 120, 160, 200, 240, 280, 340}},
    };
    for (const Case& c : cases) {
        // A fresh object for each case keeps one case's settings out of the next.
        Calibration cal;
        cal.mode = c.mode;
        cal.add = c.add;
        cal.lens_offset = c.offset;
        oxa_lens_table t{};
        af_lens_table_from_cmc(cal.Record(), &t);
        EXPECT_EQ(Positions(t), c.expected) << c.name;
        EXPECT_EQ(t.inverted, 0) << c.name;
    }
}

TEST(LensTableFromCmc, InvertedDriverScaleIsMirroredAgainstTheMaximum)
{
    // p0 = 300 at 10, p1 = 100 at 110: 320 - 2x = 320, 310, 300, 280, 240, 200, 160, 120, 60.
    // Entry 0 = 1000 - min(320 + 40, 1000); entries 1..7 = 1000 - entry; entries 8 and 9 =
    // 1000 - max(entry, 150), so never above 1000 - 150.
    Calibration cal;
    cal.p0 = 300;
    cal.p1 = 100;
    cal.lens_max = 1000;
    // With an inverted scale a positive offset does count, as a floor under entries 8 and 9 before
    // mirroring. Raw values 120 and 60 both become 150, so both entries end at 850.
    cal.lens_offset = 150;
    oxa_lens_table t{};
    af_lens_table_from_cmc(cal.Record(), &t);
    EXPECT_EQ(t.inverted, 1);
    EXPECT_EQ(Positions(t), (Table{640, 680, 690, 700, 720, 760, 800, 840, 850, 850}));
    cal.lens_offset = 30;  // below entry 9's 60: 1000 - 120 and 1000 - 60
    // Record() has to run again here, or the builder would still read the offset of 150.
    af_lens_table_from_cmc(cal.Record(), &t);
    EXPECT_EQ(Positions(t), (Table{640, 680, 690, 700, 720, 760, 800, 840, 880, 940}));
}

TEST(LensTableFromCmc, EqualCalibrationAbscissasLeaveEntriesOneToNineZero)
{
    Calibration cal;
    // The positions still differ by 200, so the margin stays 40. With entry 1 at zero, the clamp
    // is what keeps entry 0 from becoming -40.
    cal.d1 = cal.d0;
    oxa_lens_table t{};
    af_lens_table_from_cmc(cal.Record(), &t);
    // Entry 0 = trunc(max(0 - 40, 0) - 0).
    EXPECT_EQ(Positions(t), (Table{0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
    EXPECT_FALSE(af_lens_table_usable(&t));
}

TEST(LensTableFromCmcNvm, UnitPositionsOnTheCalibrationAbscissas)
{
    // a = 320, b = 120: q0 = 120 at 10, q1 = 320 at 110: 2x + 100 = 100, 110, 120, 140, 180,
    // 220, 260, 300, 360; m = 40.
    struct Case {
        const char* name;
        uint8_t mode;
        uint16_t subtract;
        int32_t lens_max;
        Table expected;
    };
    // Unlike the calibration-only builder, this one leaves entry 9 out of the subtraction, and it
    // subtracts only if entry 1 can bear it: 7 + 15 = 22 is within 100, while 90 + 15 = 105 is
    // not, so that table stays unshifted.
    const Case cases[] = {
        {"add to 1..8", 0, 7, 1023, {75, 115, 125, 135, 155, 195, 235, 275, 315, 360}},
        {"subtract from 1..8 only", 2, 7, 1023, {53, 93, 103, 113, 133, 173, 213, 253, 293, 360}},
        {"no subtraction when entry 1 is below subtract + add", 2, 90, 1023,
         {60, 100, 110, 120, 140, 180, 220, 260, 300, 360}},
        {"entry 9 capped at the maximum", 1, 7, 350, {60, 100, 110, 120, 140, 180, 220, 260, 300, 350}},
    };
    for (const Case& c : cases) {
        Calibration cal;
        cal.mode = c.mode;
        cal.subtract = c.subtract;
        cal.lens_max = c.lens_max;
        // The first argument belongs to the second calibration abscissa, 110, and the second to
        // the first, 10. Swapping them would turn the line round.
        NvmFocus f(320, 120);
        oxa_lens_table t{};
        af_lens_table_from_cmc_nvm(cal.Record(), &f.nvm, &t);
        EXPECT_EQ(Positions(t), c.expected) << c.name;
    }
}

TEST(LensTableFromCmcNvm, InvertedCalibrationTakesTheNvmPairFromTheMaximum)
{
    // Inverted (p0 > p1) with a < b: q0 = 1000 - 320 = 680, q1 = 1000 - 120 = 880, line 2x + 660
    // = 660, 670, 680, 700, 740, 780, 820, 860, 920; then mirrored as the calibration-only
    // builder does: entry 0 = 1000 - 700; 1..7 = 1000 - entry; 8, 9 = 1000 - max(entry, 150).
    Calibration cal;
    cal.p0 = 300;
    cal.p1 = 100;
    cal.lens_max = 1000;
    cal.lens_offset = 150;
    // The smaller value comes first here, opposite to the other combined cases. The line then
    // rises before mirroring and falls after it, from 340 at entry 1 to 80 at entry 9.
    NvmFocus f(120, 320);
    oxa_lens_table t{};
    af_lens_table_from_cmc_nvm(cal.Record(), &f.nvm, &t);
    EXPECT_EQ(t.inverted, 1);
    EXPECT_EQ(Positions(t), (Table{300, 340, 330, 320, 300, 260, 220, 180, 140, 80}));
    // This falls towards close focus, which the AF cannot search.
    EXPECT_FALSE(af_lens_table_usable(&t));
}

// A private-records container holding only record 259 with the given flags.
struct AfRecord {
    std::array<uint8_t, 40> bytes{};
    oxa_tuning_records records{};
    explicit AfRecord(uint16_t flags)
    {
        bytes[0] = 40;
        bytes[4] = 100;
        bytes[6] = 259 & 0xFF;
        bytes[7] = 259 >> 8;
        bytes[8] = uint8_t(flags);
        bytes[9] = uint8_t(flags >> 8);
        // The records point into this object's own bytes, so it must outlive every use of records
        // and must not be copied.
        records.af_record = bytes.data();
    }
};

TEST(LensTableCreate, BuilderChosenBySourcesAndRecord259)
{
    // Calibration line 2x + 80 (margin 40); NVM a = 320, b = 120.
    const Table cmc_only = {40, 80, 90, 100, 120, 160, 200, 240, 280, 340};
    // 2x + 100 through (10, 120) and (110, 320).
    const Table cmc_nvm = {60, 100, 110, 120, 140, 180, 220, 260, 300, 360};
    // (200x + 8280) / 114 less 80; entry 0 = max(-8 - trunc(-16 / 3), (-8 - 308) >> 3 = -40).
    const Table nvm_only = {-3, -8, 3, 11, 18, 40, 73, 240, 308, 308};
    struct Case {
        const char* name;
        bool with_cmc, with_nvm;
        int flags;  // -1: no record 259
        Table expected;
        // Tells whether the NVM offered focus values, not whether the table was built from them:
        // it is 1 even where record 259 leaves only the built-in table.
        uint8_t from_nvm;
    };
    // Bit 0x2 admits the calibration and bit 0x8 the NVM, and the combined builder needs both.
    // Without a record 259 nothing is restricted, which is why -1 and 0xA give the same table.
    const Case cases[] = {
        {"neither", false, false, -1, kDefault, 0},
        {"calibration only", true, false, -1, cmc_only, 0},
        {"NVM only", false, true, -1, nvm_only, 1},
        {"both", true, true, -1, cmc_nvm, 1},
        {"both, 259 allows neither", true, true, 0x1, kDefault, 1},
        {"both, 259 allows the calibration", true, true, 0x2, cmc_only, 1},
        {"both, 259 allows the NVM", true, true, 0x8, nvm_only, 1},
        {"both, 259 allows both", true, true, 0xA, cmc_nvm, 1},
        {"calibration only, 259 forbids it", true, false, 0x8, kDefault, 0},
    };
    Calibration cal;
    qv_cmc_t cmc{};
    cmc.optics = const_cast<qv_cmc_optics*>(cal.Record());
    NvmFocus focus(320, 120);
    for (const Case& c : cases) {
        // For -1 a record is still built, but a null pointer is passed in its place, so its zero
        // flags are not read as a ban on both sources.
        AfRecord rec(static_cast<uint16_t>(c.flags < 0 ? 0 : c.flags));
        oxa_lens_table* t = oxa_lens_table_create(c.with_nvm ? &focus.nvm : nullptr, c.with_cmc ? &cmc : nullptr,
                                                  c.flags < 0 ? nullptr : &rec.records);
        ASSERT_NE(t, nullptr) << c.name;
        EXPECT_EQ(Positions(*t), c.expected) << c.name;
        EXPECT_EQ(t->from_nvm, c.from_nvm) << c.name;
        // The caller owns the table and releases it with free. The checks above are EXPECT, which
        // carry on after a mismatch, so this line is still reached.
        free(t);
    }
}

TEST(LensTableCreate, NvmWithoutFocusValuesDoesNotCount)
{
    NvmFocus zero_count(350, 250, 0);
    oxa_lens_table* t = oxa_lens_table_create(&zero_count.nvm, nullptr, nullptr);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(Positions(*t), kDefault);
    EXPECT_EQ(t->from_nvm, 0);
    free(t);
    NvmFocus one_array(350, 250);
    // The count is 1 here, yet one missing array is enough to discard the NVM, since a line needs
    // both values.
    one_array.nvm.af[1] = nullptr;
    t = oxa_lens_table_create(&one_array.nvm, nullptr, nullptr);
    EXPECT_EQ(Positions(*t), kDefault);
    EXPECT_EQ(t->from_nvm, 0);
    free(t);
}

TEST(LensTableCreate, UnusableCalibrationGivesWayToTheNextBuilder)
{
    // Both calibration points at one abscissa: the table would be flat.
    Calibration flat;
    flat.d1 = flat.d0;
    qv_cmc_t cmc{};
    cmc.optics = const_cast<qv_cmc_optics*>(flat.Record());
    oxa_lens_table* t = oxa_lens_table_create(nullptr, &cmc, nullptr);
    EXPECT_EQ(Positions(*t), kDefault);
    free(t);
    // The combined builder uses the same two equal abscissas and fails as well, so the choice
    // falls through to the NVM alone.
    NvmFocus f(350, 250);
    t = oxa_lens_table_create(&f.nvm, &cmc, nullptr);
    EXPECT_EQ(Positions(*t), (Table{66, 146, 151, 155, 159, 170, 186, 270, 304, 304}));
    EXPECT_EQ(t->from_nvm, 1);
    free(t);

    // An inverted calibration whose combined table falls: the calibration alone serves.
    Calibration inverted;
    inverted.p0 = 300;
    inverted.p1 = 100;
    inverted.lens_max = 1000;
    inverted.lens_offset = 150;
    cmc.optics = const_cast<qv_cmc_optics*>(inverted.Record());
    // The NVM alone could also supply a table, so this fixes the order after the combined builder:
    // calibration first, then NVM, then the built-in table. The equal last entries, 850 and 850,
    // do not make a table unusable.
    NvmFocus g(120, 320);
    t = oxa_lens_table_create(&g.nvm, &cmc, nullptr);
    EXPECT_EQ(Positions(*t), (Table{640, 680, 690, 700, 720, 760, 800, 840, 850, 850}));
    EXPECT_EQ(t->inverted, 1);
    EXPECT_EQ(t->from_nvm, 1);
    free(t);
}

}  // namespace
