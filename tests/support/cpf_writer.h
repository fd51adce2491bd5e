// Writer of camera parameter files for tests, benchmarks and the simulated camera: a "CPFF"
// container nesting a tuning blob ("OXAB", bytes given by the caller), a settings container
// ("HALB") holding a settings tree, and a driver container ("DRVB") holding the pair data.
// Every container is sealed with the word-rule checksum; the broken variants change a sealed
// container afterwards (and reseal it where the fault is not the checksum).
#ifndef QV_TESTS_SUPPORT_CPF_WRITER_H
#define QV_TESTS_SUPPORT_CPF_WRITER_H

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace qvtest {

constexpr uint32_t kCpfSeparator = 0xFFFFFFFFu;
constexpr uint16_t kKindGroup = 0x4000;
constexpr uint16_t kKindFixed = 0x0800;
constexpr uint16_t kKindUnused = 0x2000;
constexpr uint16_t kKindSkipped = 0x8000;

// One record: {size, type byte, tag, id} and the payload, padded with zeros to a multiple of 4.
struct CpfRecord {
    uint16_t id;
    uint8_t type;
    std::vector<uint8_t> payload;
    uint8_t tag = 0;
};

void PutU16(std::vector<uint8_t>& bytes, size_t offset, uint16_t v);
void PutU32(std::vector<uint8_t>& bytes, size_t offset, uint32_t v);
uint32_t GetU32(const std::vector<uint8_t>& bytes, size_t offset);

// A container: 24-byte header (magic, total size, version words, type word, checksum) and the
// records, sealed.
std::vector<uint8_t> WriteContainer(const char* magic, const std::vector<CpfRecord>& records,
                                     uint32_t type_word = 0);

// Sets the checksum so that the words other than the checksum word add up to it, over the
// whole words of min(total size, byte count).
void SealContainer(std::vector<uint8_t>& container);

// A tuning blob the store can carry: an "OXAB" container with records of the given ids, each
// with `words` payload words counting up from `first`.
std::vector<uint8_t> OxabBlob(std::vector<uint16_t> ids = {3, 40}, uint32_t words = 4, uint32_t first = 1);

struct SettingsEntry {
    uint16_t key;
    uint16_t kind;
    uint32_t value;
};

// A settings tree: header {entries_offset 16, lists_offset, 0, entry_count}, the top-level
// table, then the child lists in the order of their groups.
class SettingsTreeWriter {
public:
    static constexpr size_t kEntriesOffsetAt = 0;
    static constexpr size_t kListsOffsetAt = 4;
    static constexpr size_t kEntryCountAt = 12;
    static constexpr size_t kHeaderBytes = 16;

    SettingsTreeWriter& Entry(uint16_t key, uint16_t kind, uint32_t value);
    // A group entry whose value is the offset of its child list from lists_offset.
    SettingsTreeWriter& Group(uint16_t key, std::vector<SettingsEntry> children, uint16_t kind = kKindGroup);
    std::vector<uint8_t> Payload() const;

private:
    struct Top {
        SettingsEntry entry;
        bool group;
        std::vector<SettingsEntry> children;
    };
    std::vector<Top> top_;
};

// "HALB" with the tree as record (3, type 2).
std::vector<uint8_t> SettingsContainer(const std::vector<uint8_t>& tree);

// Pair data: 4 unused bytes, u16 offset of the pairs (8), u16 byte length, the pairs, then
// `extra` zero bytes counted in the length.
std::vector<uint8_t> PairPayload(const std::vector<std::pair<uint32_t, uint32_t>>& pairs, size_t extra = 0);

// "DRVB" with the pair data as record (2, type 2).
std::vector<uint8_t> DriverContainer(const std::vector<uint8_t>& pair_payload);

// A "CPFF" file: the tuning blob as record (1, 2), the settings container as (3, 2), the driver
// container as (2, 2), then any further records, each only when given.
class CpfWriter {
public:
    CpfWriter& Tuning(std::vector<uint8_t> oxab);
    CpfWriter& Settings(std::vector<uint8_t> halb);
    CpfWriter& Driver(std::vector<uint8_t> drvb);
    CpfWriter& Record(CpfRecord record);
    std::vector<uint8_t> Bytes() const;

private:
    std::vector<CpfRecord> records_;
};

// Broken variants of a sealed container.
// The checksum one off.
std::vector<uint8_t> WithBadChecksum(std::vector<uint8_t> container);
// The total-size word set to total, resealed.
std::vector<uint8_t> WithTotalSize(std::vector<uint8_t> container, uint32_t total);
// The size word of the record at offset set to size, resealed.
std::vector<uint8_t> WithRecordSize(std::vector<uint8_t> container, size_t record_offset, uint32_t size);
// The first `bytes` bytes only (no reseal: what a cut file holds).
std::vector<uint8_t> Truncated(std::vector<uint8_t> container, size_t bytes);

}  // namespace qvtest

#endif
