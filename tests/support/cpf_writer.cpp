/*
 * Builds parameter files in memory as little-endian byte vectors. WriteContainer is the core: it
 * lays out header and records, fills in the total size and seals the result. The settings, driver
 * and tuning helpers produce payloads or inner containers, which CpfWriter collects as records and
 * wraps once more, so inner containers are sealed before the outer checksum is taken over their
 * bytes. The functions for broken variants take a finished container by value and patch the copy.
 */
#include "support/cpf_writer.h"

#include <algorithm>

namespace qvtest {

namespace {

constexpr size_t kHeaderBytes = 24;
constexpr size_t kRecordHeaderBytes = 8;
constexpr size_t kTotalAt = 4;
constexpr size_t kChecksumAt = 20;
constexpr uint32_t kVersionWord1 = 0x13091302u;
constexpr uint32_t kVersionWord2 = 0x14012702u;

void AppendU16(std::vector<uint8_t>& b, uint16_t v)
{
    b.push_back(static_cast<uint8_t>(v));
    b.push_back(static_cast<uint8_t>(v >> 8));
}

void AppendU32(std::vector<uint8_t>& b, uint32_t v)
{
    AppendU16(b, static_cast<uint16_t>(v));
    AppendU16(b, static_cast<uint16_t>(v >> 16));
}

void AppendEntry(std::vector<uint8_t>& b, const SettingsEntry& e)
{
    AppendU16(b, e.key);
    AppendU16(b, e.kind);
    AppendU32(b, e.value);
}

}  // namespace

// Overwrites bytes in place and never grows the vector; at() throws std::out_of_range when the
// offset lies past the end.
void PutU16(std::vector<uint8_t>& bytes, size_t offset, uint16_t v)
{
    bytes.at(offset) = static_cast<uint8_t>(v);
    bytes.at(offset + 1) = static_cast<uint8_t>(v >> 8);
}

void PutU32(std::vector<uint8_t>& bytes, size_t offset, uint32_t v)
{
    PutU16(bytes, offset, static_cast<uint16_t>(v));
    PutU16(bytes, offset + 2, static_cast<uint16_t>(v >> 16));
}

uint32_t GetU32(const std::vector<uint8_t>& bytes, size_t offset)
{
    // Each byte is widened before the shift. As a plain int, a top byte of 0x80 or more would be
    // shifted into the sign bit.
    return static_cast<uint32_t>(bytes.at(offset)) | (static_cast<uint32_t>(bytes.at(offset + 1)) << 8) |
           (static_cast<uint32_t>(bytes.at(offset + 2)) << 16) | (static_cast<uint32_t>(bytes.at(offset + 3)) << 24);
}

std::vector<uint8_t> WriteContainer(const char* magic, const std::vector<CpfRecord>& records, uint32_t type_word)
{
    std::vector<uint8_t> b;
    for (int i = 0; i < 4; ++i)
        b.push_back(static_cast<uint8_t>(magic[i]));
    AppendU32(b, 0);  // total size, below
    AppendU32(b, kVersionWord1);
    AppendU32(b, kVersionWord2);
    AppendU32(b, type_word);
    AppendU32(b, 0);  // checksum, below
    for (const CpfRecord& r : records) {
        // Rounds up to whole words: 5 bytes become 8, while 0 and 8 stay as they are. The size
        // word also counts the 8-byte record header, so a 5-byte payload is recorded as 16 and its
        // exact length is not kept.
        const size_t padded = (r.payload.size() + 3) / 4 * 4;
        AppendU32(b, static_cast<uint32_t>(kRecordHeaderBytes + padded));
        b.push_back(r.type);
        b.push_back(r.tag);
        AppendU16(b, r.id);
        b.insert(b.end(), r.payload.begin(), r.payload.end());
        b.resize(b.size() + padded - r.payload.size(), 0);
    }
    // The total is one of the summed words, so it has to be in place before sealing.
    PutU32(b, kTotalAt, static_cast<uint32_t>(b.size()));
    SealContainer(b);
    return b;
}

void SealContainer(std::vector<uint8_t>& container)
{
    const size_t total = GetU32(container, kTotalAt);
    const size_t end = std::min(total, container.size()) / 4 * 4;
    uint32_t sum = 0;
    for (size_t at = 0; at < end; at += 4) {
        // Skipping the checksum word makes the old value irrelevant, so a container can be
        // resealed after any change. The sum wraps modulo 2^32.
        if (at != kChecksumAt)
            sum += GetU32(container, at);
    }
    PutU32(container, kChecksumAt, sum);
}

std::vector<uint8_t> OxabBlob(std::vector<uint16_t> ids, uint32_t words, uint32_t first)
{
    std::vector<CpfRecord> records;
    // The counter runs on across records: with the defaults, id 3 holds 1 to 4 and id 40 holds 5
    // to 8.
    uint32_t v = first;
    for (uint16_t id : ids) {
        CpfRecord r{id, 1, {}};
        for (uint32_t w = 0; w < words; ++w)
            AppendU32(r.payload, v++);
        records.push_back(std::move(r));
    }
    return WriteContainer("OXAB", records);
}

SettingsTreeWriter& SettingsTreeWriter::Entry(uint16_t key, uint16_t kind, uint32_t value)
{
    top_.push_back(Top{{key, kind, value}, false, {}});
    return *this;
}

SettingsTreeWriter& SettingsTreeWriter::Group(uint16_t key, std::vector<SettingsEntry> children, uint16_t kind)
{
    top_.push_back(Top{{key, kind, 0}, true, std::move(children)});
    return *this;
}

std::vector<uint8_t> SettingsTreeWriter::Payload() const
{
    // Inside this class kHeaderBytes is the member, 16, which hides the file's 24. Two top-level
    // entries put the lists at 16 + 2 * 8 = 32.
    const uint32_t lists_offset = static_cast<uint32_t>(kHeaderBytes + 8 * top_.size());
    std::vector<uint8_t> b;
    AppendU32(b, static_cast<uint32_t>(kHeaderBytes));
    AppendU32(b, lists_offset);
    AppendU32(b, 0);
    AppendU32(b, static_cast<uint32_t>(top_.size()));
    std::vector<uint8_t> lists;
    for (const Top& t : top_) {
        SettingsEntry e = t.entry;
        if (t.group) {
            // The offset is taken before the child count is appended, so it points at that count.
            // A first group with two children fills 4 + 16 bytes, which gives the next group the
            // value 20.
            e.value = static_cast<uint32_t>(lists.size());
            AppendU32(lists, static_cast<uint32_t>(t.children.size()));
            for (const SettingsEntry& c : t.children)
                AppendEntry(lists, c);
        }
        AppendEntry(b, e);
    }
    b.insert(b.end(), lists.begin(), lists.end());
    return b;
}

std::vector<uint8_t> SettingsContainer(const std::vector<uint8_t>& tree)
{
    return WriteContainer("HALB", {CpfRecord{3, 2, tree}});
}

std::vector<uint8_t> PairPayload(const std::vector<std::pair<uint32_t, uint32_t>>& pairs, size_t extra)
{
    std::vector<uint8_t> b;
    AppendU32(b, 0);
    AppendU16(b, 8);
    // The length field has 16 bits, so pairs and extra together must stay below 65536 bytes. Three
    // pairs with an extra of 4 give 28.
    AppendU16(b, static_cast<uint16_t>(8 * pairs.size() + extra));
    for (const auto& p : pairs) {
        AppendU32(b, p.first);
        AppendU32(b, p.second);
    }
    b.resize(b.size() + extra, 0);
    return b;
}

std::vector<uint8_t> DriverContainer(const std::vector<uint8_t>& pair_payload)
{
    return WriteContainer("DRVB", {CpfRecord{2, 2, pair_payload}});
}

CpfWriter& CpfWriter::Tuning(std::vector<uint8_t> oxab)
{
    // Records are written in the order of the calls, and a repeated call adds another record
    // instead of replacing the first.
    records_.push_back(CpfRecord{1, 2, std::move(oxab)});
    return *this;
}

CpfWriter& CpfWriter::Settings(std::vector<uint8_t> halb)
{
    records_.push_back(CpfRecord{3, 2, std::move(halb)});
    return *this;
}

CpfWriter& CpfWriter::Driver(std::vector<uint8_t> drvb)
{
    records_.push_back(CpfRecord{2, 2, std::move(drvb)});
    return *this;
}

CpfWriter& CpfWriter::Record(CpfRecord record)
{
    records_.push_back(std::move(record));
    return *this;
}

std::vector<uint8_t> CpfWriter::Bytes() const
{
    return WriteContainer("CPFF", records_);
}

std::vector<uint8_t> WithBadChecksum(std::vector<uint8_t> container)
{
    PutU32(container, kChecksumAt, GetU32(container, kChecksumAt) + 1);
    return container;
}

std::vector<uint8_t> WithTotalSize(std::vector<uint8_t> container, uint32_t total)
{
    PutU32(container, kTotalAt, total);
    // Sealing reads the new total: a smaller one shortens the summed range, a larger one is capped
    // at the real byte count.
    SealContainer(container);
    return container;
}

std::vector<uint8_t> WithRecordSize(std::vector<uint8_t> container, size_t record_offset, uint32_t size)
{
    PutU32(container, record_offset, size);
    SealContainer(container);
    return container;
}

std::vector<uint8_t> Truncated(std::vector<uint8_t> container, size_t bytes)
{
    // Without the min, a count above the current size would make resize append zeros.
    container.resize(std::min(bytes, container.size()));
    return container;
}

}  // namespace qvtest
