/*
 * Tests the container reader at three levels: whether a blob is accepted for a given reader, how
 * its records are walked, and how headers and sums are computed. A blob is a 24-byte header
 * followed by records that open with 8 bytes of size, type and id. The builder writes sizes,
 * totals and checksums as it is told, so a case can state a false one. Acceptance and
 * malformed-walk cases sit in tables whose text labels a failure, and Walk turns a record walk
 * into a string, so that one comparison covers ids, sizes, order and the way the walk ended.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "blob_builder.h"
#include "tuning/container.h"

namespace {

using qvtest::BlobBuilder;

// One row of the acceptance table. A magic of 0 asks for no particular magic, so MKNT and ABCD
// both pass with it; any other value must equal the blob's own magic.
struct AcceptCase {
    const char* what;
    std::vector<uint8_t> blob;
    qv_container_reader reader;
    uint32_t magic;
    bool accepted;
};

// Takes the builder by value, so a whole chain of builder calls can be written inside a table row.
std::vector<uint8_t> Bytes(BlobBuilder b)
{
    return b.bytes();
}

// Checksums worked by hand: the byte sum of a record {12, 2, 0, 7, 01 02 03 04} is
// 12 + 2 + 7 + 1 + 2 + 3 + 4 = 31; the word-rule values are the sums of the other words.
TEST(ContainerHeaderTest, EachReaderAcceptsItsRow)
{
    // The rules differ by reader. The validity reader takes either the byte sum or the word sum; a
    // bare header has byte sum 0, so checksum 0 passes and 5 matches neither. The lookup reader
    // ignores the checksum and wants a total from 1 up to the blob size. The tuning blob reader
    // wants the word sum and a total equal to the blob size. The parameter file reader wants the
    // word sum, at least 32 bytes and a total that is a multiple of 4.
    const AcceptCase cases[] = {
        {"header only, checksum 0", Bytes(BlobBuilder().header("MKNT", 24, 1, 0)), QV_READER_MKN_VALIDITY, 0, true},
        {"header only, word rule", Bytes(BlobBuilder().header("MKNT", 24, 1, 0x7B58856Au)), QV_READER_MKN_VALIDITY, 0,
         true},
        {"header only, other checksum", Bytes(BlobBuilder().header("MKNT", 24, 1, 5)), QV_READER_MKN_VALIDITY, 0,
         false},
        {"byte sum", Bytes(BlobBuilder().header("MKNT", 36, 1, 31).record(12, 2, 0, 7, {1, 2, 3, 4})),
         QV_READER_MKN_VALIDITY, 0, true},
        {"word rule, not byte sum",
         Bytes(BlobBuilder().header("MKNT", 36, 1, 0x7F628785u).record(12, 2, 0, 7, {1, 2, 3, 4})),
         QV_READER_MKN_VALIDITY, 0, true},
        {"trailing bytes count as a padded word",
         Bytes(BlobBuilder().header("MKNT", 35, 1, 0x7B628783u).record(11, 2, 0, 7, {1, 2, 3})),
         QV_READER_MKN_VALIDITY, 0, true},
        {"trailing bytes left out is not the makernote rule",
         Bytes(BlobBuilder().header("MKNT", 35, 1, 0x7B5F8582u).record(11, 2, 0, 7, {1, 2, 3})),
         QV_READER_MKN_VALIDITY, 0, false},
        {"total below 24", Bytes(BlobBuilder().header("MKNT", 23, 1, 0)), QV_READER_MKN_VALIDITY, 0, false},
        {"total past the blob", Bytes(BlobBuilder().header("MKNT", 37, 1, 31).record(12, 2, 0, 7, {1, 2, 3, 4})),
         QV_READER_MKN_VALIDITY, 0, false},
        {"blob below 24 bytes", std::vector<uint8_t>(23, 0x41), QV_READER_MKN_VALIDITY, 0, false},
        {"magic not printable", Bytes(BlobBuilder().header("MK\x01T", 24, 1, 0)), QV_READER_MKN_VALIDITY, 0, false},
        {"other printable magic, none asked", Bytes(BlobBuilder().header("ABCD", 24, 1, 0)), QV_READER_MKN_VALIDITY, 0,
         true},
        {"other printable magic, MKNT asked", Bytes(BlobBuilder().header("ABCD", 24, 1, 0)), QV_READER_MKN_VALIDITY,
         QV_MAGIC_MKNT, false},
        {"lookup ignores the checksum", Bytes(BlobBuilder().header("ABCD", 24, 1, 5)), QV_READER_MKN_LOOKUP, 0, true},
        {"lookup takes a total below 24", Bytes(BlobBuilder().header("MKNT", 1, 1, 0)), QV_READER_MKN_LOOKUP, 0, true},
        {"lookup refuses total 0", Bytes(BlobBuilder().header("MKNT", 0, 1, 0)), QV_READER_MKN_LOOKUP, 0, false},
        {"lookup refuses a total past the blob", Bytes(BlobBuilder().header("MKNT", 25, 1, 0)), QV_READER_MKN_LOOKUP,
         0, false},
        {"tuning blob, exact size",
         Bytes(BlobBuilder().header("OXAB", 32, 0, 0x694E927Cu).record(8, 1, 0, 3)), QV_READER_CMC, QV_MAGIC_OXAB,
         true},
        {"tuning blob one byte longer than its total",
         Bytes(BlobBuilder().header("OXAB", 32, 0, 0x694E927Cu).record(8, 1, 0, 3).u8(0)), QV_READER_CMC,
         QV_MAGIC_OXAB, false},
        {"tuning blob, byte sum is not its rule",
         Bytes(BlobBuilder().header("OXAB", 32, 0, 12).record(8, 1, 0, 3)), QV_READER_CMC, QV_MAGIC_OXAB, false},
        {"parameter file", Bytes(BlobBuilder().header("CPFF", 36, 0, 0x765B9381u).record(12, 1, 0, 2, {9, 9, 9, 9})),
         QV_READER_TUNING_STORE, QV_MAGIC_CPFF, true},
        {"parameter file below 32 bytes", Bytes(BlobBuilder().header("CPFF", 28, 0, 0).u32(0)), QV_READER_TUNING_STORE,
         QV_MAGIC_CPFF, false},
        {"parameter file, total not a multiple of 4",
         Bytes(BlobBuilder().header("CPFF", 34, 0, 0x765B9381u).record(12, 1, 0, 2, {9, 9, 9, 9})),
         QV_READER_TUNING_STORE, QV_MAGIC_CPFF, false},
        {"parameter file, other magic",
         Bytes(BlobBuilder().header("CPFF", 36, 0, 0x765B9381u).record(12, 1, 0, 2, {9, 9, 9, 9})),
         QV_READER_TUNING_STORE, QV_MAGIC_OXAB, false},
    };
    for (const AcceptCase& c : cases) {
        EXPECT_EQ(qv_container_accepts(c.blob.data(), c.blob.size(), c.reader, c.magic), c.accepted) << c.what;
    }
}

TEST(ContainerHeaderTest, TuningStoreNeedsAlignedData)
{
    std::vector<uint8_t> file =
        BlobBuilder().header("CPFF", 36, 0, 0x765B9381u).record(12, 1, 0, 2, {9, 9, 9, 9}).bytes();
    // The alignment makes buffer + 1 certain to be misaligned, and 40 bytes leave room for the
    // 36-byte file at either position.
    alignas(4) uint8_t buffer[40];
    std::memcpy(buffer + 1, file.data(), file.size());
    EXPECT_FALSE(qv_container_accepts(buffer + 1, file.size(), QV_READER_TUNING_STORE, QV_MAGIC_CPFF));
    // The same bytes at an aligned address are accepted, which shows that the refusal above came
    // from the address alone.
    std::memcpy(buffer, file.data(), file.size());
    EXPECT_TRUE(qv_container_accepts(buffer, file.size(), QV_READER_TUNING_STORE, QV_MAGIC_CPFF));
}

// Walks a container and describes what it met: "id:size" per record, then END or BAD.
std::string Walk(const std::vector<uint8_t>& blob, uint32_t total, uint32_t multiple = 1, bool swapped = false,
                 uint64_t buffer = UINT64_MAX)
{
    qv_record_walk walk;
    // UINT64_MAX stands for "use the blob's real size". The total is an argument of its own and is
    // not taken from the header in the blob, so a test can make the two disagree.
    qv_record_walk_init(&walk, blob.data(), buffer == UINT64_MAX ? blob.size() : buffer, total, multiple, swapped);
    std::string seen;
    qv_record rec;
    // The loop has no bound of its own and relies on the walk to reach END or MALFORMED. This is
    // why a record of size 0 has to be malformed: a walk that advanced by it would stay in place
    // for good.
    for (;;) {
        switch (qv_record_walk_next(&walk, &rec)) {
        case QV_WALK_RECORD:
            seen += std::to_string(rec.id) + ":" + std::to_string(rec.size) + " ";
            // Inside the switch, continue applies to the for loop and fetches the next record.
            continue;
        case QV_WALK_END:
            return seen + "END";
        case QV_WALK_MALFORMED:
            return seen + "BAD";
        }
    }
}

TEST(RecordWalkTest, EndsAtEveryRecordThatIsNotWellFormed)
{
    struct Case {
        const char* what;
        std::vector<uint8_t> blob;
        uint32_t multiple;
        const char* seen;
    };
    // Builds 24 + 12 + 12 = 48 bytes whatever second_size says; only the size field of the record
    // at offset 36 changes. Size 13 would end at 49, past the total. Size 8 ends at 44 and leaves
    // 4 bytes, too few for another 8-byte record header.
    auto two = [](uint32_t second_size) {
        return BlobBuilder().header("MKNT", 48, 1, 0).record(12, 2, 0, 1, {1, 2, 3, 4}).record(second_size, 2, 0, 2,
                                                                                              {5, 6, 7, 8})
            .bytes();
    };
    const Case cases[] = {
        {"records tile the container", two(12), 1, "1:12 2:12 END"},
        {"size 0", two(0), 1, "1:12 BAD"},
        {"size 1", two(1), 1, "1:12 BAD"},
        {"size 7", two(7), 1, "1:12 BAD"},
        {"size 8 leaves 4 bytes without a record header", two(8), 1, "1:12 2:8 BAD"},
        {"runs past the total", two(13), 1, "1:12 BAD"},
        {"size not a multiple of 4 where required", two(10), 4, "1:12 BAD"},
        {"header only", BlobBuilder().header("MKNT", 24, 1, 0).bytes(), 1, "END"},
        {"tail shorter than a record header",
         BlobBuilder().header("MKNT", 28, 1, 0).u32(4).bytes(), 1, "BAD"},
    };
    for (const Case& c : cases) {
        // The total is 48 except for the two shorter blobs, which use their own sizes of 24 and
        // 28.
        EXPECT_EQ(Walk(c.blob, 48 > c.blob.size() ? static_cast<uint32_t>(c.blob.size()) : 48, c.multiple), c.seen)
            << c.what;
    }
}

TEST(RecordWalkTest, StaysInsideTheBufferWhateverTheTotalSays)
{
    std::vector<uint8_t> blob = BlobBuilder().header("MKNT", 1000, 1, 0).record(12, 2, 0, 1, {1, 2, 3, 4}).bytes();
    // The blob holds 24 + 12 = 36 bytes, so the walk must end there and not at the claimed 1000.
    EXPECT_EQ(Walk(blob, 1000), "1:12 END");
    // A record whose size reaches past the buffer, though not past the total.
    blob = BlobBuilder().header("MKNT", 1000, 1, 0).record(100, 2, 0, 1, {1, 2, 3, 4}).bytes();
    EXPECT_EQ(Walk(blob, 1000), "BAD");
    // A total below 24 holds no record.
    EXPECT_EQ(Walk(blob, 10), "END");
}

TEST(RecordWalkTest, ReadsSizesAndIdsInTheOtherOrderWhenSwapped)
{
    std::vector<uint8_t> blob = BlobBuilder()
                                    .header("TNKM", 0, 0, 0)
                                    .raw({0, 0, 0, 12, 2, 0, 1, 2})
                                    .raw({1, 2, 3, 4})
                                    .bytes();
    // Swapped, the size bytes 0 0 0 12 read as 12 and the id bytes 1 2 as 0x0102 = 258; unswapped,
    // the id would be 513.
    EXPECT_EQ(Walk(blob, 36, 1, true), "258:12 END");
}

TEST(ContainerSumsTest, ByteAndWordSums)
{
    std::vector<uint8_t> blob = BlobBuilder().header("MKNT", 35, 1, 0).record(11, 2, 0, 7, {1, 2, 3}).bytes();
    // The byte sum leaves the header out: 11 + 2 + 7 + 1 + 2 + 3 = 26, and a total of 24 gives 0.
    EXPECT_EQ(qv_container_byte_sum(blob.data(), 35), 26u);
    EXPECT_EQ(qv_container_byte_sum(blob.data(), 24), 0u);
    // With the flag set, the last three bytes count as the word 0x00030201, which is exactly the
    // difference between the two sums.
    EXPECT_EQ(qv_container_word_sum(blob.data(), 35, true), 0x7B628783u);
    EXPECT_EQ(qv_container_word_sum(blob.data(), 35, false), 0x7B5F8582u);
}

TEST(ContainerHeaderTest, HeaderReadsAndWritesLittleEndianWords)
{
    // The values have distinct bytes where order matters, so a swapped word would show up in the
    // comparison with the expected bytes.
    const qv_container_header h{QV_MAGIC_MKNT, 0x01020304u, 5, 6, 7, 0xA0B0C0D0u};
    uint8_t bytes[24];
    qv_container_write_header(bytes, &h);
    const uint8_t expected[24] = {'M', 'K', 'N', 'T', 4, 3, 2, 1, 5, 0, 0, 0,
                                  6,   0,   0,   0,   7, 0, 0, 0, 0xD0, 0xC0, 0xB0, 0xA0};
    EXPECT_EQ(std::memcmp(bytes, expected, 24), 0);
    qv_container_header back;
    // One byte short of a header is a failure, so the fields of back are looked at only after the
    // 24-byte read succeeds.
    EXPECT_FALSE(qv_container_read_header(bytes, 23, &back));
    ASSERT_TRUE(qv_container_read_header(bytes, 24, &back));
    EXPECT_EQ(back.total_size, 0x01020304u);
    EXPECT_EQ(back.checksum, 0xA0B0C0D0u);
}

}  // namespace
