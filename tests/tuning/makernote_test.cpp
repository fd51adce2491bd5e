#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "blob_builder.h"
#include "mkn_test_util.h"
#include "qv/qv_mkn.h"
#include "tuning/mkn_scramble.h"

namespace {

using qvtest::BlobBuilder;
using qvtest::Layout;
using qvtest::Payload;
using qvtest::View;

constexpr uint32_t S2 = QV_MKN_SECTION2;

struct Mkn {
    explicit Mkn(uint32_t type, uint32_t size1, uint32_t end2) : h(qv_mkn_init(type, size1, end2)) {}
    ~Mkn() { qv_mkn_uninit(h); }
    // A u8 record with these bytes.
    void Add(uint32_t name, std::vector<uint8_t> bytes, const char* key = nullptr)
    {
        static const uint8_t none = 0;
        const uint8_t* data = bytes.empty() ? &none : bytes.data();
        ASSERT_EQ(qv_mkn_add_record(h, 2, name, data, static_cast<uint32_t>(bytes.size()), key), 0);
    }
    qv_binary_data Prepare(int32_t section) { return qv_mkn_prepare(h, section); }
    qv_mkn* h;
};

TEST(MakernoteTest, AddedRecordAndChecksumAsStored)
{
    Mkn m(1, 32, 0);
    ASSERT_NE(m.h, nullptr);
    const std::vector<uint8_t> empty = {'M', 'K', 'N', 'T', 24, 0, 0, 0, 0x02, 0x13, 0x09, 0x13,
                                        0x02, 0x27, 0x01, 0x14, 1, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(qvtest::Bytes(m.Prepare(0)), empty);

    const uint16_t values[2] = {0x0102, 0x0304};
    ASSERT_EQ(qv_mkn_add_record(m.h, 4, 5, values, 2, nullptr), 0);
    // Record {12, 4, 0, 5, 02 01 04 03}; byte sum 12 + 4 + 5 + 2 + 1 + 4 + 3 = 31.
    const std::vector<uint8_t> one = {'M', 'K', 'N', 'T', 36,   0,    0,    0,    0x02, 0x13, 0x09, 0x13,
                                      0x02, 0x27, 0x01, 0x14, 1, 0, 0, 0, 31, 0, 0, 0,
                                      12,   0,    0,    0,    4,    0,    5,    0,    0x02, 0x01, 0x04, 0x03};
    qv_binary_data blob = m.Prepare(0);
    EXPECT_EQ(qvtest::Bytes(blob), one);
    EXPECT_TRUE(qv_mkn_is_valid(&blob, QV_MKN_MAGIC));
}

TEST(MakernoteTest, SameSizeReplacesInPlaceOtherSizeMovesToTheEnd)
{
    Mkn m(1, 100, 0);
    m.Add(1, {1, 2});
    m.Add(2, {3});
    m.Add(1, {9, 9});
    qv_binary_data blob = m.Prepare(0);
    EXPECT_EQ(Layout(blob), "2/1:10 2/2:9");
    EXPECT_EQ(Payload(blob, 0), (std::vector<uint8_t>{9, 9}));

    m.Add(1, {7, 7, 7});
    blob = m.Prepare(0);
    EXPECT_EQ(Layout(blob), "2/2:9 2/1:11");
    EXPECT_EQ(Payload(blob, 1), (std::vector<uint8_t>{7, 7, 7}));

    // The format is part of the record's identity.
    const uint16_t v = 5;
    ASSERT_EQ(qv_mkn_add_record(m.h, 4, 1, &v, 1, nullptr), 0);
    EXPECT_EQ(Layout(m.Prepare(0)), "2/2:9 2/1:11 4/1:10");
}

TEST(MakernoteTest, FullSectionDropsTheRecordAndAResizeThatNoLongerFitsLosesTheOld)
{
    Mkn m(1, 30, 0);
    m.Add(1, {1, 2, 3, 4});
    m.Add(2, {1, 2, 3, 4});
    m.Add(3, {1, 2, 3, 4, 5, 6, 7, 8});  // 16 bytes, 6 free: dropped
    EXPECT_EQ(Layout(m.Prepare(0)), "2/1:12 2/2:12");
    std::vector<uint8_t> big(20, 1);
    m.Add(1, big);  // 28 bytes, 18 free once the old record is out
    EXPECT_EQ(Layout(m.Prepare(0)), "2/2:12");
}

TEST(MakernoteTest, SameSizeReplacementNeedsNoFreeRoom)
{
    Mkn m(1, 24, 0);
    m.Add(1, {1, 2, 3, 4});
    m.Add(2, {1, 2, 3, 4});
    m.Add(1, {5, 5, 5, 5});
    qv_binary_data blob = m.Prepare(0);
    EXPECT_EQ(Layout(blob), "2/1:12 2/2:12");
    EXPECT_EQ(Payload(blob, 0), (std::vector<uint8_t>{5, 5, 5, 5}));
}

TEST(MakernoteTest, RecordSizeIsWorkedOutWithoutWrapping)
{
    // 8 + 8 x 0x20000000 is 8 in 32 bits; the record cannot fit and the data is never read.
    Mkn m(1, 100, 0);
    const uint64_t one = 1;
    ASSERT_EQ(qv_mkn_add_record(m.h, 8, 1, &one, 0x20000000u, nullptr), 0);
    ASSERT_EQ(qv_mkn_add_record(m.h, 8, 2, &one, 0xFFFFFFFFu, nullptr), 0);
    EXPECT_EQ(m.Prepare(0).size, 24u);
}

TEST(MakernoteTest, JoinedPrepareFillsTheGapWithARecordOfIdZero)
{
    Mkn m(1, 40, 100);
    m.Add(1, {1, 2, 3, 4});
    EXPECT_EQ(Layout(m.Prepare(S2)), "2/1:12") << "empty section 2 gives section 1 only";
    m.Add(S2 | 9, {1, 2, 3, 4});
    EXPECT_EQ(Layout(m.Prepare(0)), "2/1:12");

    qv_binary_data blob = m.Prepare(S2);
    EXPECT_EQ(blob.size, 24u + 52u);
    EXPECT_EQ(Layout(blob), "2/1:12 0/0:28 2/9:12");
    EXPECT_EQ(Payload(blob, 1), std::vector<uint8_t>(20, 0));
    // Byte sums: 25 for the first record, 28 for the filler, 33 for the last.
    EXPECT_EQ(qvtest::Le32(static_cast<uint8_t*>(blob.data) + 20), 86u);
    EXPECT_TRUE(qv_mkn_is_valid(&blob, QV_MKN_MAGIC));
}

TEST(MakernoteTest, ExactlyFullSection1JoinsWithoutFiller)
{
    Mkn m(1, 24, 100);
    m.Add(1, {1, 2, 3, 4});
    m.Add(2, {1, 2, 3, 4});
    m.Add(S2 | 3, {1, 2, 3, 4});
    m.Add(S2 | 4, {1, 2, 3, 4});
    EXPECT_EQ(Layout(m.Prepare(S2)), "2/1:12 2/2:12 2/3:12 2/4:12");
    // Resizing section 2's first record touches section 2 only.
    m.Add(S2 | 3, {1});
    EXPECT_EQ(Layout(m.Prepare(S2)), "2/1:12 2/2:12 2/4:12 2/3:9");
    EXPECT_EQ(Layout(m.Prepare(0)), "2/1:12 2/2:12");
}

TEST(MakernoteTest, JoinedPrepareClosesAGapTooSmallForAFiller)
{
    Mkn m(1, 28, 100);
    m.Add(1, {1, 2, 3, 4});
    m.Add(2, {1, 2, 3, 4});  // 4 bytes of section 1 left
    m.Add(S2 | 3, {1, 2, 3, 4});
    qv_binary_data blob = m.Prepare(S2);
    EXPECT_EQ(Layout(blob), "2/1:12 2/2:12 2/3:12");
    EXPECT_TRUE(qv_mkn_is_valid(&blob, QV_MKN_MAGIC));
    EXPECT_EQ(Payload(blob, 2), (std::vector<uint8_t>{1, 2, 3, 4}));

    // Later changes find section 2 where it belongs.
    m.Add(S2 | 4, {5, 6});
    m.Add(S2 | 3, {7, 7, 7, 7});
    blob = m.Prepare(S2);
    EXPECT_EQ(Layout(blob), "2/1:12 2/2:12 2/3:12 2/4:10");
    EXPECT_EQ(Payload(blob, 2), (std::vector<uint8_t>{7, 7, 7, 7}));
    EXPECT_EQ(Payload(blob, 3), (std::vector<uint8_t>{5, 6}));
    EXPECT_EQ(Layout(m.Prepare(0)), "2/1:12 2/2:12");

    // A gap of 8 bytes takes a filler again.
    m.Add(1, {});
    EXPECT_EQ(Layout(m.Prepare(S2)), "2/2:12 2/1:8 0/0:8 2/3:12 2/4:10");
}

TEST(MakernoteTest, ResetGivesAHeaderOnlyBlobWithChecksumZero)
{
    Mkn m(1, 40, 100);
    m.Add(1, {1, 2, 3, 4});
    m.Add(S2 | 2, {1, 2, 3, 4});
    m.Prepare(S2);
    ASSERT_EQ(qv_mkn_reset(m.h), 0);
    qv_binary_data blob = m.Prepare(S2);
    ASSERT_EQ(blob.size, 24u);
    EXPECT_EQ(qvtest::Le32(static_cast<uint8_t*>(blob.data) + 4), 24u);
    EXPECT_EQ(qvtest::Le32(static_cast<uint8_t*>(blob.data) + 20), 0u);
    // The filler after a reset carries zeros.
    m.Add(1, {1, 2, 3, 4});
    m.Add(S2 | 2, {1, 2, 3, 4});
    EXPECT_EQ(Payload(m.Prepare(S2), 1), std::vector<uint8_t>(20, 0));
}

TEST(MakernoteTest, ContainerWithoutSection2RoomTakesNoSection2Record)
{
    Mkn none(0, 100, 0);
    none.Add(S2 | 5, {1});
    EXPECT_EQ(none.Prepare(S2).size, 24u);
    Mkn below(1, 100, 50);
    below.Add(S2 | 5, {1});
    EXPECT_EQ(below.Prepare(S2).size, 24u);
}

TEST(MakernoteTest, DisabledContainerStoresNothing)
{
    Mkn m(1, 100, 0);
    ASSERT_EQ(qv_mkn_enable(m.h, 0), 0);
    m.Add(1, {1});
    EXPECT_EQ(m.Prepare(0).size, 24u);
    ASSERT_EQ(qv_mkn_enable(m.h, 1), 0);
    m.Add(1, {1});
    EXPECT_EQ(Layout(m.Prepare(0)), "2/1:9");
}

TEST(MakernoteTest, ArgumentErrors)
{
    uint8_t byte = 0;
    EXPECT_EQ(qv_mkn_add_record(nullptr, 2, 1, &byte, 1, nullptr), 32);
    Mkn m(1, 100, 0);
    EXPECT_EQ(qv_mkn_add_record(m.h, 2, 1, nullptr, 0, nullptr), 32);
    EXPECT_EQ(qv_mkn_reset(nullptr), 32);
    EXPECT_EQ(qv_mkn_enable(nullptr, 1), 32);
    qv_binary_data none = qv_mkn_prepare(nullptr, 0);
    EXPECT_EQ(none.data, nullptr);
    EXPECT_EQ(none.size, 0u);
    qv_mkn_uninit(nullptr);
    EXPECT_FALSE(qv_mkn_is_valid(nullptr, 0));
    // The blob could not state its own size.
    EXPECT_EQ(qv_mkn_init(1, 0xFFFFFFF0u, 0x10u), nullptr);
}

TEST(MakernoteTest, LookupInTwoCalls)
{
    Mkn m(1, 100, 0);
    const uint32_t values[2] = {0x11223344u, 0x55667788u};
    ASSERT_EQ(qv_mkn_add_record(m.h, 6, 3, values, 2, nullptr), 0);
    qv_binary_data blob = m.Prepare(0);

    qv_mkn_record_header q{0, 6, 0, 3};
    ASSERT_EQ(qv_mkn_get_record(&blob, nullptr, &q, nullptr), 0);
    EXPECT_EQ(q.size, 8u);
    uint8_t out[9] = {};
    ASSERT_EQ(qv_mkn_get_record(&blob, nullptr, &q, out), 0);
    const uint8_t expected[8] = {0x44, 0x33, 0x22, 0x11, 0x88, 0x77, 0x66, 0x55};
    EXPECT_EQ(std::memcmp(out, expected, 8), 0);

    q.size = 9;
    EXPECT_EQ(qv_mkn_get_record(&blob, nullptr, &q, out), 32);
    qv_mkn_record_header other_format{0, 5, 0, 3};
    EXPECT_EQ(qv_mkn_get_record(&blob, nullptr, &other_format, out), 32);
    qv_mkn_record_header no_buffer{4, 6, 0, 3};
    EXPECT_EQ(qv_mkn_get_record(&blob, nullptr, &no_buffer, nullptr), 32);
}

TEST(MakernoteTest, LookupTakesTheFirstRecordThatHoldsTheBytesAsked)
{
    std::vector<uint8_t> bytes = BlobBuilder()
                                     .header("ABCD", 24 + 10 + 12, 0, 0)
                                     .record(10, 2, 0, 7, {1, 2})
                                     .record(12, 2, 0, 7, {3, 4, 5, 6})
                                     .bytes();
    qv_binary_data blob = View(bytes);
    qv_mkn_record_header q{0, 2, 0, 7};
    ASSERT_EQ(qv_mkn_get_record(&blob, nullptr, &q, nullptr), 0);
    EXPECT_EQ(q.size, 2u) << "the size query answers from the first match";
    uint8_t out[4] = {};
    q.size = 2;
    ASSERT_EQ(qv_mkn_get_record(&blob, nullptr, &q, out), 0);
    EXPECT_EQ(out[0], 1);
    q.size = 3;
    ASSERT_EQ(qv_mkn_get_record(&blob, nullptr, &q, out), 0);
    EXPECT_EQ(out[0], 3) << "one byte more skips the first record";
}

TEST(MakernoteTest, LookupHeaderTestAndMalformedRecords)
{
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        int32_t result;
    } cases[] = {
        {"short blob", std::vector<uint8_t>(23, 'M'), 8},
        {"magic not printable", BlobBuilder().header("MK\x7FT", 24, 1, 0).bytes(), 8},
        {"total 0", BlobBuilder().header("MKNT", 0, 1, 0).bytes(), 8},
        {"total past the blob", BlobBuilder().header("MKNT", 37, 1, 0).record(12, 2, 0, 7, {1, 2, 3, 4}).bytes(), 8},
        {"match behind a record of size 4",
         BlobBuilder().header("MKNT", 48, 1, 0).record(4, 2, 0, 1, {0, 0, 0, 0}).record(12, 2, 0, 7, {1, 2, 3, 4})
             .bytes(),
         32},
        {"match before a malformed record",
         BlobBuilder().header("MKNT", 48, 1, 0).record(12, 2, 0, 7, {1, 2, 3, 4}).record(0, 2, 0, 1, {0, 0, 0, 0})
             .bytes(),
         0},
        {"checksum is not tested", BlobBuilder().header("MKNT", 36, 1, 12345).record(12, 2, 0, 7, {1, 2, 3, 4})
             .bytes(),
         0},
    };
    for (Case& c : cases) {
        qv_binary_data blob = View(c.bytes);
        qv_mkn_record_header q{4, 2, 0, 7};
        uint8_t out[4];
        EXPECT_EQ(qv_mkn_get_record(&blob, nullptr, &q, out), c.result) << c.what;
    }
}

TEST(MakernoteTest, HeaderListing)
{
    Mkn m(1, 100, 0);
    m.Add(1, {1});
    m.Add(2, {1, 2});
    m.Add(3, {1, 2, 3});
    qv_binary_data blob = m.Prepare(0);

    int32_t count = -5;
    ASSERT_EQ(qv_mkn_get_record_headers(&blob, &count, nullptr), 0);
    EXPECT_EQ(count, 3);

    uint8_t out[3 * 8];
    std::memset(out, 0xEE, sizeof(out));
    count = 2;
    ASSERT_EQ(qv_mkn_get_record_headers(&blob, &count, out), 0);
    EXPECT_EQ(count, 2);
    const uint8_t first_two[16] = {9, 0, 0, 0, 2, 0, 1, 0, 10, 0, 0, 0, 2, 0, 2, 0};
    EXPECT_EQ(std::memcmp(out, first_two, 16), 0);
    EXPECT_EQ(out[16], 0xEE);

    std::memset(out, 0xEE, sizeof(out));
    for (int32_t none : {0, -1}) {
        count = none;
        ASSERT_EQ(qv_mkn_get_record_headers(&blob, &count, out), 0);
        EXPECT_EQ(count, none);
        EXPECT_EQ(out[0], 0xEE);
    }
    count = 10;
    ASSERT_EQ(qv_mkn_get_record_headers(&blob, &count, out), 0);
    EXPECT_EQ(out[16], 11) << "all three copied";

    Mkn empty(1, 100, 0);
    qv_binary_data header_only = empty.Prepare(0);
    ASSERT_EQ(qv_mkn_get_record_headers(&header_only, &count, nullptr), 0);
    EXPECT_EQ(count, 0);

    std::vector<uint8_t> bad =
        BlobBuilder().header("MKNT", 48, 1, 0).record(12, 2, 0, 7, {1, 2, 3, 4}).record(3, 2, 0, 1, {0, 0, 0, 0})
            .bytes();
    qv_binary_data bad_blob = View(bad);
    std::memset(out, 0xEE, sizeof(out));
    count = 1;
    EXPECT_EQ(qv_mkn_get_record_headers(&bad_blob, &count, out), 8);
    EXPECT_EQ(out[0], 0xEE);
    EXPECT_EQ(qv_mkn_get_record_headers(&bad_blob, &count, nullptr), 8);
}

TEST(MakernoteTest, KeyedRecordIsTaggedAndScrambledAndReadBackWithTheKey)
{
    const char* key = qv_mkn_scramble_build_key();
    const std::vector<uint8_t> text = {'v', '1', '.', '2', '.', '3'};
    Mkn m(1, 100, 0);
    m.Add(10, text, key);
    m.Add(11, text);
    qv_binary_data blob = m.Prepare(0);
    ASSERT_EQ(Layout(blob), "2/10:14 2/11:14");
    EXPECT_NE(qvtest::Tag(blob, 0), 0);
    EXPECT_NE(Payload(blob, 0), text);
    EXPECT_EQ(qvtest::Tag(blob, 1), 0);
    EXPECT_EQ(Payload(blob, 1), text);

    qv_mkn_record_header q{6, 2, 0, 10};
    std::vector<uint8_t> out(6);
    ASSERT_EQ(qv_mkn_get_record(&blob, key, &q, out.data()), 0);
    EXPECT_EQ(out, text);
    ASSERT_EQ(qv_mkn_get_record(&blob, nullptr, &q, out.data()), 0);
    EXPECT_EQ(out, Payload(blob, 0));
}

}  // namespace

namespace {

// A plain model of the two sections: ordered record lists and the add rules written out
// directly, to check the container (and its lookup shortcuts) against over many random adds.
class SectionModel {
public:
    struct Rec {
        uint8_t format;
        uint16_t id;
        std::vector<uint8_t> payload;
        uint32_t size() const { return 8 + static_cast<uint32_t>(payload.size()); }
    };

    SectionModel(uint32_t size1, uint32_t end2) : size1_(size1), end2_(end2) {}

    void Add(uint8_t format, uint32_t name, std::vector<uint8_t> payload)
    {
        const int s = (name & S2) != 0 ? 1 : 0;
        const uint16_t id = static_cast<uint16_t>(name);
        std::vector<Rec>& recs = sections_[s];
        Rec rec{format, id, std::move(payload)};
        for (size_t i = 0; i < recs.size(); ++i) {
            if (recs[i].format == format && recs[i].id == id) {
                if (recs[i].size() == rec.size()) {
                    recs[i] = rec;
                    return;
                }
                recs.erase(recs.begin() + static_cast<long>(i));
                break;
            }
        }
        const uint64_t used = Used(s);
        const uint64_t room = s == 0 ? size1_ - used : (end2_ > size1_ + used ? end2_ - size1_ - used : 0);
        if (rec.size() <= room)
            recs.push_back(rec);
    }

    void Reset()
    {
        sections_[0].clear();
        sections_[1].clear();
    }

    // Layout as Layout() prints it; the filler stands where the joined blob needs one.
    std::string Expected(bool joined) const
    {
        std::string s;
        auto put = [&s](const std::string& r) { s += (s.empty() ? "" : " ") + r; };
        for (const Rec& r : sections_[0])
            put(std::to_string(r.format) + "/" + std::to_string(r.id) + ":" + std::to_string(r.size()));
        if (joined && !sections_[1].empty()) {
            const uint64_t gap = size1_ - Used(0);
            if (gap >= 8)
                put("0/0:" + std::to_string(gap));
            for (const Rec& r : sections_[1])
                put(std::to_string(r.format) + "/" + std::to_string(r.id) + ":" + std::to_string(r.size()));
        }
        return s;
    }

    // Position of the filler record in the blob, or -1.
    int FillerIndex(bool joined) const
    {
        if (!joined || sections_[1].empty() || size1_ - Used(0) < 8)
            return -1;
        return static_cast<int>(sections_[0].size());
    }

    // Payloads in blob order, the filler left out.
    std::vector<std::vector<uint8_t>> Payloads(bool joined) const
    {
        std::vector<std::vector<uint8_t>> p;
        for (const Rec& r : sections_[0])
            p.push_back(r.payload);
        if (joined)
            for (const Rec& r : sections_[1])
                p.push_back(r.payload);
        return p;
    }

private:
    uint64_t Used(int s) const
    {
        uint64_t n = 0;
        for (const Rec& r : sections_[s])
            n += r.size();
        return n;
    }

    uint32_t size1_;
    uint32_t end2_;
    std::vector<Rec> sections_[2];
};

TEST(MakernoteModelTest, RandomAddsMatchTheModel)
{
    const uint32_t size1 = 200, end2 = 420;
    Mkn m(1, size1, end2);
    SectionModel model(size1, end2);
    uint32_t rng = 12345;
    auto next = [&rng](uint32_t n) {
        rng = rng * 1103515245u + 12345u;
        return (rng >> 16) % n;
    };
    const uint8_t formats[] = {2, 4, 6};
    for (int op = 0; op < 20000; ++op) {
        if (next(200) == 0) {
            ASSERT_EQ(qv_mkn_reset(m.h), 0);
            model.Reset();
            continue;
        }
        const uint8_t format = formats[next(3)];
        const uint32_t name = (1 + next(12)) | (next(3) == 0 ? S2 : 0);
        const uint32_t count = next(8) == 0 ? next(20) : next(3);
        const uint32_t bytes = count * (format == 2 ? 1 : format == 4 ? 2 : 4);
        std::vector<uint8_t> payload(bytes);
        for (uint8_t& b : payload)
            b = static_cast<uint8_t>(next(256));
        static const uint8_t none = 0;
        ASSERT_EQ(qv_mkn_add_record(m.h, format, name, bytes ? payload.data() : &none, count, nullptr), 0);
        model.Add(format, name, payload);

        if (op % 3 == 0) {
            const bool joined = next(2) == 0;
            qv_binary_data blob = m.Prepare(joined ? static_cast<int32_t>(S2) : 0);
            ASSERT_EQ(Layout(blob), model.Expected(joined)) << "after operation " << op;
            ASSERT_TRUE(qv_mkn_is_valid(&blob, QV_MKN_MAGIC));
            const std::vector<std::vector<uint8_t>> expected = model.Payloads(joined);
            const int filler = model.FillerIndex(joined);
            for (int i = 0, index = 0; i < static_cast<int>(expected.size()); ++i, ++index) {
                if (index == filler)
                    ++index;
                ASSERT_EQ(Payload(blob, index), expected[i]) << "after operation " << op << ", record " << i;
            }
        }
    }
}

TEST(MakernoteModelTest, TakenOverDuplicatesAreFoundFromTheStart)
{
    // 12 bytes of room behind the records.
    std::vector<uint8_t> bytes = BlobBuilder()
                                     .header("MKNT", 24 + 10 + 12, 1, 0)
                                     .record(10, 2, 0, 7, {1, 2})
                                     .record(12, 2, 0, 7, {3, 4, 5, 6})
                                     .raw({0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0})
                                     .bytes();
    qv_binary_data blob = View(bytes);
    qv_mkn* m = qv_mknt_to_mkn(&blob);
    ASSERT_NE(m, nullptr);
    const uint8_t two[2] = {8, 8};
    ASSERT_EQ(qv_mkn_add_record(m, 2, 7, two, 2, nullptr), 0);
    qv_binary_data out = qv_mkn_prepare(m, 0);
    EXPECT_EQ(Layout(out), "2/7:10 2/7:12");
    EXPECT_EQ(Payload(out, 0), (std::vector<uint8_t>{8, 8}));
    const uint8_t four[4] = {9, 9, 9, 9};
    ASSERT_EQ(qv_mkn_add_record(m, 2, 7, four, 4, nullptr), 0);
    out = qv_mkn_prepare(m, 0);
    EXPECT_EQ(Layout(out), "2/7:12 2/7:12") << "the first one moved to the end";
    EXPECT_EQ(Payload(out, 0), (std::vector<uint8_t>{3, 4, 5, 6}));
    qv_mkn_uninit(m);
}

}  // namespace
