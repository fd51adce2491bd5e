// Paths, files on disk, the ".oxab" fallback and the fingerprint cache of the tuning store.
#include <gtest/gtest.h>

#include <cstring>
#include <cwchar>
#include <string>
#include <vector>

#include "cpf_test_util.h"
#include "support/cpf_writer.h"
#include "tuning/cpf_store.h"

#if defined(_WIN32)
#include <windows.h>
#endif

namespace {

using namespace cpftest;
using qvtest::CpfWriter;
using qvtest::DriverContainer;
using qvtest::OxabBlob;
using qvtest::PairPayload;
using qvtest::SettingsContainer;
using qvtest::SettingsTreeWriter;

// Exercises CpfStore at two depths: some tests call BuildPaths, ReadFile or cpf_multibyte_to_wide
// directly, others load real files through cpf_store_create or cpf_store_open and inspect the
// store that comes back. A file test writes bytes into a temporary folder, loads them by name and
// compares the tuning blob, settings and pairs with what was written. The fingerprint store
// g_stat_store is global and outlives the stores, so the file fixture clears it before each test,
// and tests that load twice depend on the order of their loads. Stores from Create are freed by
// StorePtr; those from cpf_store_open are deleted by hand.
struct StoreDeleter {
    void operator()(CpfStore* s) const { delete s; }
};
using StorePtr = std::unique_ptr<CpfStore, StoreDeleter>;

// Goes through the public entry point and checks its contract on every call: result 0 comes with a
// store, any other result with null.
StorePtr Create(const std::wstring& folder, const std::wstring& base)
{
    // The variable's own address serves as a non-null junk value that is never dereferenced. A
    // failing call that left the output untouched would then break the expectation below.
    CpfStore* raw = reinterpret_cast<CpfStore*>(&raw);  // must be overwritten
    const int32_t rc = cpf_store_create(folder.c_str(), base.c_str(), &raw);
    EXPECT_EQ(rc == 0, raw != nullptr);
    // On failure the raw value is dropped, so the deleter can't be handed junk even when the
    // expectation above has failed.
    return StorePtr(rc == 0 ? raw : nullptr);
}

// Copies the blob out so that it compares by value with a built one. A missing blob and one of
// size 0 both come back as an empty vector.
std::vector<uint8_t> TuningOf(const CpfStore& s)
{
    const qv_binary_data* t = s.GetTuningData();
    return t != nullptr ? Bytes(t->data, t->size) : std::vector<uint8_t>{};
}

// The smallest file with all three parts. The separator pair divides the driver pairs: {1, 2}
// before it becomes the head list, {3, 4} after it the tail list. The two group 105 entries come
// back as iso_min 100 and iso_max 1600.
std::vector<uint8_t> SmallCpf()
{
    return CpfWriter()
        .Tuning(OxabBlob({3}, 2))
        .Settings(SettingsContainer(SettingsTreeWriter().Group(105, {{2, 0, 100}, {3, 0, 1600}}).Payload()))
        .Driver(DriverContainer(PairPayload({{1, 2}, {qvtest::kCpfSeparator, qvtest::kCpfSeparator}, {3, 4}})))
        .Bytes();
}

class CpfPathTest : public QuietLog {};

// One input and the two paths expected from it. A null cpf marks the row whose expected text is
// built at run time from the long name.
struct PathCase {
    const wchar_t* folder;
    const wchar_t* base;
    const wchar_t* cpf;
    const wchar_t* oxab;
};

// A name of four characters or fewer is taken as it stands, even "abcd" without a suffix. A longer
// one gets ".cpf" or ".oxab" unless it already ends in ".cpf" in any letter case; then both paths
// are the same and there is no separate fallback file.
TEST_F(CpfPathTest, SuffixIsAddedOnlyToLongerNamesWithoutIt)
{
    const std::wstring sixty(56, L'n');
    const std::wstring sixty_cpf = sixty + L".CPF";  // 60 characters, suffix beyond the 50th
    const PathCase cases[] = {
        {L"C:\\cam\\", L"imx_A", L"C:\\cam\\imx_A.cpf", L"C:\\cam\\imx_A.oxab"},
        {L"C:\\cam\\", L"imx_A.cpf", L"C:\\cam\\imx_A.cpf", L"C:\\cam\\imx_A.cpf"},
        {L"C:\\cam\\", L"imx_A.CpF", L"C:\\cam\\imx_A.CpF", L"C:\\cam\\imx_A.CpF"},
        {L"C:\\cam\\", L"abcd", L"C:\\cam\\abcd", L"C:\\cam\\abcd"},
        {L"C:\\cam\\", L".cpf", L"C:\\cam\\.cpf", L"C:\\cam\\.cpf"},
        {L"C:\\cam\\", L"a.cpfx", L"C:\\cam\\a.cpfx.cpf", L"C:\\cam\\a.cpfx.oxab"},
        {L"", L"imx_A", L"imx_A.cpf", L"imx_A.oxab"},
        {nullptr, L"imx_A", L"imx_A.cpf", L"imx_A.oxab"},
        {L"C:\\cam", L"imx_A", L"C:\\camimx_A.cpf", L"C:\\camimx_A.oxab"},  // no separator added
        {L"C:\\cam\\", sixty_cpf.c_str(), nullptr, nullptr},
    };
    for (const PathCase& c : cases) {
        CpfStore s;
        ASSERT_EQ(s.BuildPaths(c.folder, c.base), 1) << c.base;
        if (c.cpf == nullptr) {
            EXPECT_EQ(std::wstring(s.cpf_path), L"C:\\cam\\" + sixty_cpf);
            EXPECT_EQ(std::wstring(s.oxab_path), L"C:\\cam\\" + sixty_cpf);
            continue;
        }
        EXPECT_EQ(std::wstring(s.cpf_path), c.cpf);
        EXPECT_EQ(std::wstring(s.oxab_path), c.oxab);
    }
}

// The result is 1 for a built path and 0 for a refused name. Separators, a drive colon and the
// bare names "." and ".." are refused, but two dots that merely begin a longer name are fine.
TEST_F(CpfPathTest, NamesThatLeaveTheFolderOrDoNotFitAreRefused)
{
    const std::wstring folder = L"C:\\cam\\";
    // The limit is set by the longer suffix: 7 folder characters + 247 of name + 5 for ".oxab"
    // make 259, leaving one place for the terminator. One more character must fail, although
    // ".cpf" alone would still fit.
    const std::wstring fits(kCpfPathChars - 1 - folder.size() - 5, L'n');  // + ".oxab" is 259
    const std::wstring too_long = fits + L"n";
    const struct {
        const wchar_t* base;
        int built;
    } cases[] = {
        {nullptr, 0},       {L"../imx_A", 0}, {L"..\\imx_A", 0}, {L"sub/imx_A", 0}, {L"C:imx_A", 0},
        {L"..", 0},         {L".", 0},        {L"..imx_A", 1},   {fits.c_str(), 1}, {too_long.c_str(), 0},
    };
    for (const auto& c : cases) {
        CpfStore s;
        EXPECT_EQ(s.BuildPaths(folder.c_str(), c.base), c.built) << (c.base ? c.base : L"(null)");
        if (c.built == 0) {
            // A refusal must not leave a partly built path behind that a later read could open.
            EXPECT_EQ(s.cpf_path[0], L'\0');
        }
    }
}

class CpfStoreFileTest : public QuietLog {
protected:
    // Overriding SetUp hides the base version, so the log set-up is called by hand; TearDown is
    // inherited. Without the clearing, a fingerprint from an earlier test could make a first load
    // count as known.
    void SetUp() override
    {
        QuietLog::SetUp();
        g_stat_store.Clear();
    }
    TempFolder dir_{"files"};
};

TEST_F(CpfStoreFileTest, ParameterFileGivesItsThreeParts)
{
    dir_.Write(Ascii("imx_A.cpf"), SmallCpf());
    StorePtr s = Create(dir_.Wide(), L"imx_A");
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(TuningOf(*s), OxabBlob({3}, 2));
    ASSERT_NE(s->GetSettingsBlock(), nullptr);
    EXPECT_EQ(s->GetSettingsBlock()->iso_min, 100u);
    EXPECT_EQ(s->GetSettingsBlock()->iso_max, 1600u);
    const CpfPairLists* p = s->GetPairLists();
    ASSERT_NE(p, nullptr);
    ASSERT_EQ(p->head_count, 1u);
    ASSERT_EQ(p->tail_count, 1u);
    EXPECT_EQ(p->head[0].first, 1u);
    EXPECT_EQ(p->head[0].second, 2u);
    EXPECT_EQ(p->tail[0].first, 3u);
    EXPECT_EQ(p->tail[0].second, 4u);
    // The tuning blob and the containers are views into the file, not copies.
    EXPECT_TRUE(s->tuning->is_view);
    // A view points into the buffer owned by the store's file, so that buffer has to live as long
    // as the blob is read.
    EXPECT_GE(s->tuning->data, s->file->data);
}

// Which file gives the tuning blob, by what lies on disk.
TEST_F(CpfStoreFileTest, OxabFileServesOnlyWhenTheParameterFileHasNoTuningBlob)
{
    // Differs from the blob inside SmallCpf, so the comparison shows which of the two files was
    // used.
    const std::vector<uint8_t> oxab = OxabBlob({5, 6}, 3, 100);
    const std::vector<uint8_t> no_tuning =
        CpfWriter().Settings(SettingsContainer(SettingsTreeWriter().Payload())).Bytes();
    const std::vector<uint8_t> bad_checksum = qvtest::WithBadChecksum(SmallCpf());
    const std::vector<uint8_t> empty_tuning = CpfWriter().Tuning({}).Bytes();
    const struct {
        const char* what;
        const std::vector<uint8_t>* cpf;  // null: no ".cpf" file
        bool with_oxab;
        bool created;
        const std::vector<uint8_t>* tuning;
    } cases[] = {
        {"no .cpf file, .oxab present", nullptr, true, false, nullptr},
        {"CPFF without (1, 2), .oxab present", &no_tuning, true, true, &oxab},
        {"CPFF without (1, 2), no .oxab", &no_tuning, false, false, nullptr},
        {"CPFF with an empty (1, 2)", &empty_tuning, true, true, &oxab},
        {"CPFF with a wrong checksum", &bad_checksum, true, true, &oxab},
        {"CPFF with a wrong checksum, no .oxab", &bad_checksum, false, false, nullptr},
        {"a bare tuning blob", &oxab, false, true, &oxab},
    };
    for (const auto& c : cases) {
        // A fresh folder for each row keeps the files of one case from serving the next.
        TempFolder dir("fallback");
        if (c.cpf != nullptr)
            dir.Write(Ascii("imx_B.cpf"), *c.cpf);
        if (c.with_oxab)
            dir.Write(Ascii("imx_B.oxab"), oxab);
        StorePtr s = Create(dir.Wide(), L"imx_B");
        // Has to stop the test on a mismatch: the expected blob is null in the rows that create
        // nothing, and it is dereferenced below.
        ASSERT_EQ(s != nullptr, c.created) << c.what;
        if (s != nullptr) {
            EXPECT_EQ(TuningOf(*s), *c.tuning) << c.what;
        }
    }
}

// The whole file is the tuning blob here, so a store can be valid while its settings and pairs are
// null; callers have to test for both.
TEST_F(CpfStoreFileTest, BareTuningBlobHasNoSettingsOrPairs)
{
    dir_.Write(Ascii("imx_A.cpf"), OxabBlob());
    StorePtr s = Create(dir_.Wide(), L"imx_A");
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(TuningOf(*s), OxabBlob());
    EXPECT_EQ(s->GetSettingsBlock(), nullptr);
    EXPECT_EQ(s->GetPairLists(), nullptr);
}

TEST_F(CpfStoreFileTest, ReadFailuresGiveTheirResults)
{
    dir_.Write(Ascii("empty.cpf"), {});
    // A directory that bears the file's name, so the path exists but can't be read as a file.
    std::filesystem::create_directories(dir_.Root() / "folder.cpf");
    const struct {
        const char* name;
        int32_t hr;
    } cases[] = {
        {"missing.cpf", CPF_E_INVALIDARG},
        {"folder.cpf", CPF_E_INVALIDARG},
        {"empty.cpf", CPF_E_OUTOFMEMORY},
    };
    // ReadFile tells the causes apart, while creation turns each of them into a null store.
    for (const auto& c : cases) {
        CpfStore s;
        ASSERT_EQ(s.BuildPaths(dir_.Wide().c_str(), Ascii(c.name).wide.c_str()), 1);
        StatFingerprint fp;
        EXPECT_EQ(s.ReadFile(&fp), c.hr) << c.name;
        StorePtr created = Create(dir_.Wide(), Ascii(c.name).wide);
        EXPECT_EQ(created, nullptr) << c.name;
    }
}

TEST_F(CpfStoreFileTest, SecondLoadOfAnUnchangedFileIsKnown)
{
    dir_.Write(Ascii("imx_A.cpf"), SmallCpf());
    StorePtr first = Create(dir_.Wide(), L"imx_A");
    ASSERT_NE(first, nullptr);
    EXPECT_FALSE(first->known);
    EXPECT_EQ(g_stat_store.count, 1);

    StorePtr second = Create(dir_.Wide(), L"imx_A");
    ASSERT_NE(second, nullptr);
    EXPECT_TRUE(second->known);
    // A known file is recognised without being entered a second time.
    EXPECT_EQ(g_stat_store.count, 1);
    EXPECT_EQ(TuningOf(*second), TuningOf(*first));
    ASSERT_NE(second->GetSettingsBlock(), nullptr);
    // Settings are still filled in for a known file. The comparison covers the raw bytes of the
    // whole block, so each byte has to be set the same way on both loads.
    EXPECT_EQ(std::memcmp(second->GetSettingsBlock(), first->GetSettingsBlock(), sizeof(CpfSettingsBlock)), 0);
    ASSERT_NE(second->GetPairLists(), nullptr);
    EXPECT_EQ(second->GetPairLists()->head_count, 1u);

    // Another content of another size is another file.
    dir_.Write(Ascii("imx_A.cpf"), CpfWriter().Tuning(OxabBlob({7}, 9)).Bytes());
    StorePtr third = Create(dir_.Wide(), L"imx_A");
    ASSERT_NE(third, nullptr);
    EXPECT_FALSE(third->known);
    EXPECT_EQ(TuningOf(*third), OxabBlob({7}, 9));
    // The new content adds a fingerprint; the one of the old content stays in the store.
    EXPECT_EQ(g_stat_store.count, 2);
}

// A file that failed its test is tested again on every load: its fingerprint is never kept.
// Were it kept, its second load would take the broken "OXAB" file whole instead of the
// ".oxab" file beside it.
TEST_F(CpfStoreFileTest, RejectedFileIsNotFingerprinted)
{
    const std::vector<uint8_t> oxab = OxabBlob({5}, 3, 100);
    dir_.Write(Ascii("imx_C.cpf"), qvtest::WithBadChecksum(OxabBlob({9}, 2)));
    dir_.Write(Ascii("imx_C.oxab"), oxab);
    // The second and third loads would each meet a fingerprint wrongly kept by the one before.
    for (int load = 0; load < 3; ++load) {
        StorePtr s = Create(dir_.Wide(), L"imx_C");
        ASSERT_NE(s, nullptr);
        EXPECT_FALSE(s->known) << load;
        EXPECT_EQ(TuningOf(*s), oxab) << load;
        EXPECT_EQ(g_stat_store.count, 0);
    }
}

// A bare tuning blob may hold records that look like a parameter file's (id 3, type 2 here,
// carrying a settings container): the second load must read it as the first did.
TEST_F(CpfStoreFileTest, KnownBareBlobIsNotWalkedAsAParameterFile)
{
    const std::vector<uint8_t> halb = SettingsContainer(SettingsTreeWriter().Group(105, {{2, 0, 50}}).Payload());
    const std::vector<uint8_t> blob = qvtest::WriteContainer("OXAB", {qvtest::CpfRecord{3, 2, halb}});
    dir_.Write(Ascii("imx_D.cpf"), blob);
    // Only the global fingerprint store carries over between the rounds, as each CpfStore is freed
    // at the end of its round. The first load enters the file, the second takes the known path.
    for (bool expect_known : {false, true}) {
        StorePtr s = Create(dir_.Wide(), L"imx_D");
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(s->known, expect_known);
        EXPECT_EQ(TuningOf(*s), blob);
        EXPECT_EQ(s->GetSettingsBlock(), nullptr);
        EXPECT_EQ(s->settings_container, nullptr);
    }
}

TEST_F(CpfStoreFileTest, TwelveFilesLeaveOneFingerprint)
{
    // The count climbs to 11, and the twelfth new file empties the full store before it is
    // entered, which brings the count back to 1.
    const int expected[12] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 1};
    for (int i = 0; i < 12; ++i) {
        const std::string name = "cam_" + std::to_string(i);
        // Sizes differ too: Windows reports no inode, and the files are written within a second.
        dir_.Write(Ascii((name + ".cpf").c_str()), CpfWriter().Tuning(OxabBlob({3}, static_cast<uint32_t>(i + 1))).Bytes());
        StorePtr s = Create(dir_.Wide(), Ascii(name.c_str()).wide);
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(g_stat_store.count, expected[i]) << i;
    }
    // The survivor is the twelfth file's.
    StorePtr again = Create(dir_.Wide(), L"cam_11");
    ASSERT_NE(again, nullptr);
    EXPECT_TRUE(again->known);
    StorePtr evicted = Create(dir_.Wide(), L"cam_0");
    ASSERT_NE(evicted, nullptr);
    EXPECT_FALSE(evicted->known);
}

TEST_F(CpfStoreFileTest, EscapingNameIsRefusedEvenWhenTheFileExists)
{
    TempFolder outer("outer");
    // The file really lies one level above the folder passed in, so a null store for "../evil_cam"
    // means the name was refused, not that nothing was found.
    outer.Write(Ascii("evil_cam.cpf"), SmallCpf());
    std::filesystem::create_directories(outer.Root() / "sub");
    const std::wstring sub = outer.Wide() + L"sub" + (outer.Wide().back() == L'\\' ? L"\\" : L"/");
    EXPECT_EQ(Create(sub, L"../evil_cam"), nullptr);
    EXPECT_EQ(Create(sub, L"..\\evil_cam"), nullptr);
    // The counter-check: the same file opens under its plain name.
    ASSERT_NE(Create(outer.Wide(), L"evil_cam"), nullptr);
}

// Names outside ASCII in folder and file: the native build spells them in UTF-8.
TEST_F(CpfStoreFileTest, NonAsciiWidePathsOpen)
{
    // A hex escape swallows every hex digit after it, so the character that follows one must not
    // be 0-9 or a-f; here "m" and "_" end them.
    const Name folder{L"k\u00E4mera_\u65E5\u672C", "k\xC3\xA4mera_\xE6\x97\xA5\xE6\x9C\xAC"};
    const Name file{L"sensor_\u00E9_\u03A9.cpf", "sensor_\xC3\xA9_\xCE\xA9.cpf"};
    std::filesystem::create_directories(dir_.Path(folder));
    const std::vector<uint8_t> bytes = SmallCpf();
#if defined(_WIN32)
    std::ofstream out(dir_.Path(folder) / file.wide, std::ios::binary);
#else
    std::ofstream out(dir_.Path(folder) / file.native, std::ios::binary);
#endif
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    // Closing flushes the bytes before the store reads the file, and the check below then covers
    // that last write too.
    out.close();
    ASSERT_TRUE(out.good());
    const wchar_t sep = dir_.Wide().back();
    StorePtr s = Create(dir_.Wide() + folder.wide + sep, L"sensor_\u00E9_\u03A9");
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(TuningOf(*s), OxabBlob({3}, 2));
    EXPECT_FALSE(s->known);
    // Spelled with its suffix this time, the name leads to the same file, which is therefore
    // known.
    StorePtr again = Create(dir_.Wide() + folder.wide + sep, L"sensor_\u00E9_\u03A9.cpf");
    ASSERT_NE(again, nullptr);
    EXPECT_TRUE(again->known);
}

class CpfNarrowTest : public CpfStoreFileTest {};

TEST_F(CpfNarrowTest, MultibyteConversionFitsOrWritesNothing)
{
    wchar_t buf[6];
    // The filler shows whether a refused conversion has touched the buffer.
    std::wmemset(buf, L'#', 6);
    // Five characters and the terminator fill the six places exactly.
    EXPECT_EQ(cpf_multibyte_to_wide("abcde", buf, 6), 1);
    EXPECT_EQ(std::wstring(buf), L"abcde");
    std::wmemset(buf, L'#', 6);
    EXPECT_EQ(cpf_multibyte_to_wide("abcdef", buf, 6), 0);  // the terminator does not fit
    EXPECT_EQ(buf[0], L'#');
    EXPECT_EQ(cpf_multibyte_to_wide("", buf, 1), 1);
    EXPECT_EQ(buf[0], L'\0');
    EXPECT_EQ(cpf_multibyte_to_wide(nullptr, buf, 6), 0);
#if !defined(_WIN32)
    std::wmemset(buf, L'#', 6);
    // The size counts wide characters, not input bytes: five bytes give two characters, and the
    // terminator takes the third place.
    EXPECT_EQ(cpf_multibyte_to_wide("\xC3\xA4\xE6\x97\xA5", buf, 3), 1);  // two characters
    EXPECT_EQ(std::wstring(buf), L"\u00E4\u65E5");
    // In order: a sequence cut short, an overlong form of zero, the surrogate U+D800, U+110000
    // just past the last code point, and a byte that never occurs in UTF-8.
    const char* invalid[] = {"\xC3", "\xC0\x80", "\xED\xA0\x80", "\xF4\x90\x80\x80", "\xFF"};
    for (const char* s : invalid) {
        std::wmemset(buf, L'#', 6);
        EXPECT_EQ(cpf_multibyte_to_wide(s, buf, 6), 0);
        EXPECT_EQ(buf[0], L'#');
    }
#endif
}

TEST_F(CpfNarrowTest, OpenTakesTheFolderAndNameInTheNarrowEncoding)
{
    dir_.Write(Ascii("imx_A.cpf"), SmallCpf());
    CpfStore* s = nullptr;
    ASSERT_EQ(cpf_store_open(dir_.Narrow().c_str(), "imx_A", &s), 0);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(TuningOf(*s), OxabBlob({3}, 2));
    delete s;

    // Non-null again, so the failing call has to write the null itself.
    s = reinterpret_cast<CpfStore*>(&s);
    EXPECT_EQ(cpf_store_open(dir_.Narrow().c_str(), nullptr, &s), -1);
    EXPECT_EQ(s, nullptr);
    EXPECT_EQ(cpf_store_open(dir_.Narrow().c_str(), "missing", &s), -1);
    // A folder that does not fit is refused, not dropped in favour of the working folder.
    const std::string long_folder(300, 'f');
    EXPECT_EQ(cpf_store_open(long_folder.c_str(), "imx_A", &s), -1);

    // Without a folder the name alone is the path.
    const std::filesystem::path cwd = std::filesystem::current_path();
    // The working folder belongs to the whole process, so it is changed only around the one call.
    // The check between is an EXPECT because a failed ASSERT would leave the test before the
    // folder is restored.
    std::filesystem::current_path(dir_.Root());
    EXPECT_EQ(cpf_store_open(nullptr, "imx_A", &s), 0);
    std::filesystem::current_path(cwd);
    delete s;
}

TEST_F(CpfNarrowTest, OpenConvertsNonAsciiNames)
{
    const Name file{L"c\u00E4m_\u00E9.cpf", "c\xC3\xA4m_\xC3\xA9.cpf"};
    dir_.Write(file, SmallCpf());
#if defined(_WIN32)
    // The narrow form in the ANSI code page, as the platform spells it.
    char narrow[64] = {};
    BOOL lossy = FALSE;
    ASSERT_GT(WideCharToMultiByte(CP_ACP, 0, L"c\u00E4m_\u00E9", -1, narrow, sizeof(narrow), nullptr, &lossy), 0);
    // A replaced character would make the narrow name point at a different file, so the test can't
    // be run under such a code page.
    if (lossy)
        GTEST_SKIP() << "the ANSI code page has no form of the name";
#else
    const char* narrow = "c\xC3\xA4m_\xC3\xA9";
#endif
    CpfStore* s = nullptr;
    ASSERT_EQ(cpf_store_open(dir_.Narrow().c_str(), narrow, &s), 0);
    // The stored path is the wide form of the narrow input, with the suffix added to a name that
    // was passed without it.
    EXPECT_EQ(std::wstring(s->cpf_path), dir_.Wide() + file.wide);
    delete s;
}

}  // namespace
