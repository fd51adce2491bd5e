// The settings tree and the driver pairs of a camera parameter file.
//
// Both carry offsets and counts that come from the file. A tree or a pair array that reaches
// outside its record is refused whole: the store then has no settings block or no pair lists,
// rather than one made of the bytes that happened to follow.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "common/byte_reader.h"
#include "tuning/container.h"
#include "tuning/cpf_container.h"
#include "tuning/cpf_store.h"
#include "tuning/cpf_store_trace.h"

namespace {

constexpr uint64_t kTreeHeaderBytes = 16;
constexpr uint64_t kEntryBytes = 8;
constexpr uint64_t kPairHeaderBytes = 8;
constexpr uint32_t kSeparator = 0xFFFFFFFFu;

uint32_t FloatBits(float f)
{
    uint32_t bits;
    std::memcpy(&bits, &f, sizeof(bits));
    return bits;
}

float BitsFloat(uint32_t bits)
{
    float f;
    std::memcpy(&f, &bits, sizeof(f));
    return f;
}

// The float in the value bits, truncated toward zero. Values outside the signed 32-bit range
// saturate and NaN gives 0: the conversion itself has no defined result there.
int32_t TruncateToInt32(uint32_t bits)
{
    const float f = BitsFloat(bits);
    if (std::isnan(f))
        return 0;
    if (f >= 2147483648.0f)
        return INT32_MAX;
    if (f <= -2147483648.0f)
        return INT32_MIN;
    return static_cast<int32_t>(f);
}

// Group-111 time values are signed micro-units.
float Micro(uint32_t bits)
{
    return static_cast<float>(static_cast<int32_t>(bits)) / 1000000.0f;
}

CpfSettingsEntry ReadEntry(const uint8_t* p)
{
    CpfSettingsEntry e;
    e.key = qv_load_u16le(p);
    e.kind = qv_load_u16le(p + 2);
    e.value = qv_load_u32le(p + 4);
    if (e.kind == kCpfKindFixed16_16)
        e.value = FloatBits(static_cast<float>(e.value) / 65536.0f);
    return e;
}

// The payload of the record with the given id of a nested container whose size equals the
// total-size word of its own header.
bool NestedPayload(const ConfBlob* container, uint16_t id, const uint8_t** payload, uint32_t* payload_size)
{
    if (container == nullptr || container->data == nullptr || container->size < QV_CONTAINER_HEADER_SIZE ||
        qv_load_u32le(container->data + QV_CONTAINER_TOTAL_SIZE) != container->size)
        return false;
    return container_find_record(container->data, container->size, id, 0, payload, payload_size) == 0 &&
           *payload != nullptr && *payload_size != 0;
}

void FreeLists(CpfSettingsList* lists, uint32_t count)
{
    for (uint32_t i = 0; lists != nullptr && i < count; ++i)
        std::free(lists[i].entries);
    std::free(lists);
}

// The groups whose children go unchanged into fields of the block; a later child with the
// same key overwrites an earlier one.
struct RawField {
    uint16_t key;
    uint32_t CpfSettingsBlock::*field;
};

struct RawGroup {
    uint16_t group;
    uint32_t flag;
    RawField fields[2];
};

constexpr RawGroup kRawGroups[] = {
    {105, kCpfHasGroup105, {{2, &CpfSettingsBlock::iso_min}, {3, &CpfSettingsBlock::iso_max}}},
    {108, kCpfHasGroup108, {{21, &CpfSettingsBlock::g108_key21}, {3, &CpfSettingsBlock::g108_key3}}},
    {109, kCpfHasGroup109, {{22, &CpfSettingsBlock::g109_key22}, {23, &CpfSettingsBlock::g109_key23}}},
    {110, kCpfHasGroup110, {{21, &CpfSettingsBlock::g110_key21}, {24, &CpfSettingsBlock::g110_key24}}},
    {112, kCpfHasGroup112, {{21, &CpfSettingsBlock::g112_key21}, {0, nullptr}}},
};

}  // namespace

void CpfStore::FreeSettingsTree()
{
    FreeLists(settings_groups.lists, settings_groups.count);
    settings_groups = {};
    std::free(settings_entries.entries);
    settings_entries = {};
}

int32_t CpfStore::ParseSettingsTree()
{
    const uint8_t* tree = nullptr;
    uint32_t tree_size = 0;
    if (!NestedPayload(settings_container, kCpfSettingsTreeRecordId, &tree, &tree_size)) {
        CPF_TRACE_ERROR("settings: no tree record");
        return CPF_E_FAIL;
    }
    if (tree_size < kTreeHeaderBytes) {
        CPF_TRACE_ERROR("settings: tree of %u bytes has no header", static_cast<unsigned>(tree_size));
        return CPF_E_FAIL;
    }
    const uint64_t entries_offset = qv_load_u32le(tree);
    const uint64_t lists_offset = qv_load_u32le(tree + 4);
    const uint64_t entry_count = qv_load_u32le(tree + 12);
    if (entries_offset > tree_size || entry_count > (tree_size - entries_offset) / kEntryBytes) {
        CPF_TRACE_ERROR("settings: %llu entries at %llu run past the tree", static_cast<unsigned long long>(entry_count),
                        static_cast<unsigned long long>(entries_offset));
        return CPF_E_FAIL;
    }

    const uint8_t* table = tree + entries_offset;
    uint32_t kept = 0, groups = 0;
    for (uint64_t i = 0; i < entry_count; ++i) {
        const uint16_t kind = qv_load_u16le(table + i * kEntryBytes + 2);
        if ((kind & kCpfKindSkipped) == 0) {
            ++kept;
            groups += kind == kCpfKindGroup ? 1 : 0;
        }
    }

    CpfSettingsList entries = {};
    CpfSettingsGroups lists = {};
    if (kept != 0) {
        entries.entries = static_cast<CpfSettingsEntry*>(std::calloc(kept, sizeof(CpfSettingsEntry)));
        if (entries.entries == nullptr)
            return CPF_E_OUTOFMEMORY;
    }
    if (groups != 0) {
        lists.lists = static_cast<CpfSettingsList*>(std::calloc(groups, sizeof(CpfSettingsList)));
        if (lists.lists == nullptr) {
            std::free(entries.entries);
            return CPF_E_OUTOFMEMORY;
        }
    }
    for (uint64_t i = 0; i < entry_count; ++i) {
        const CpfSettingsEntry e = ReadEntry(table + i * kEntryBytes);
        if ((e.kind & kCpfKindSkipped) == 0)
            entries.entries[entries.count++] = e;
    }

    int32_t hr = CPF_S_OK;
    for (uint32_t i = 0; i < entries.count && hr == CPF_S_OK; ++i) {
        CpfSettingsEntry& group = entries.entries[i];
        if (group.kind != kCpfKindGroup)
            continue;
        const uint64_t at = lists_offset + group.value;
        uint64_t children = 0;
        if (at > tree_size || tree_size - at < 4 ||
            (children = qv_load_u32le(tree + at)) > (tree_size - at - 4) / kEntryBytes) {
            CPF_TRACE_ERROR("settings: group %u has its list outside the tree", static_cast<unsigned>(group.key));
            hr = CPF_E_FAIL;
            break;
        }
        CpfSettingsList& list = lists.lists[lists.count];
        if (children != 0) {
            list.entries = static_cast<CpfSettingsEntry*>(std::calloc(children, sizeof(CpfSettingsEntry)));
            if (list.entries == nullptr) {
                hr = CPF_E_OUTOFMEMORY;
                break;
            }
        }
        // Child entries are all kept; a child group is not followed.
        for (uint64_t c = 0; c < children; ++c)
            list.entries[list.count++] = ReadEntry(tree + at + 4 + c * kEntryBytes);
        group.value = lists.count++;
    }
    if (hr != CPF_S_OK) {
        FreeLists(lists.lists, groups);
        std::free(entries.entries);
        return hr;
    }
    FreeSettingsTree();
    settings_entries = entries;
    settings_groups = lists;
    CPF_TRACE("settings: %u entries, %u groups", static_cast<unsigned>(entries.count),
              static_cast<unsigned>(lists.count));
    return CPF_S_OK;
}

int32_t CpfStore::FillSettingsBlock()
{
    if (settings_container == nullptr || ParseSettingsTree() != CPF_S_OK)
        return -1;
    settings = {};
    CpfSettingsBlock& b = settings;
    for (uint32_t i = 0; i < settings_entries.count; ++i) {
        const CpfSettingsEntry& group = settings_entries.entries[i];
        if (group.kind != kCpfKindGroup)
            continue;
        const CpfSettingsList& list = settings_groups.lists[group.value];
        switch (group.key) {
        case 106:
            for (uint32_t c = 0; c < list.count; ++c) {
                const CpfSettingsEntry& e = list.entries[c];
                if (e.key == 14 || e.key == 15) {
                    (e.key == 14 ? b.g106_key14 : b.g106_key15) = TruncateToInt32(e.value);
                    b.present |= kCpfHasGroup106;
                }
            }
            break;
        case 111: {
            // The block has room for ten; further groups are left out.
            if (b.g111_count >= kCpfGroup111Records) {
                CPF_TRACE_ERROR("settings: group 111 beyond %u records left out", static_cast<unsigned>(kCpfGroup111Records));
                break;
            }
            CpfGroup111Record r = {};
            for (uint32_t c = 0; c < list.count; ++c) {
                const CpfSettingsEntry& e = list.entries[c];
                switch (e.key) {
                case 21: r.key21 = e.value; break;
                case 30: r.key30 = e.value; break;
                case 31: r.key31 = e.value; break;
                case 25: r.key25 = Micro(e.value); b.present |= kCpfHasGroup111Time; break;
                case 26: r.key26 = Micro(e.value); b.present |= kCpfHasGroup111Time; break;
                case 27: r.key27 = Micro(e.value); b.present |= kCpfHasGroup111Time; break;
                case 28: r.key28 = Micro(e.value); b.present |= kCpfHasGroup111Time; break;
                case 29: r.key29 = Micro(e.value); b.present |= kCpfHasGroup111Time; break;
                default: break;
                }
            }
            b.g111_records[b.g111_count++] = r;
            break;
        }
        case 113: {
            b.present |= kCpfHasGroup113;
            if (b.g113_count >= kCpfGroup113Records) {
                CPF_TRACE_ERROR("settings: group 113 beyond %u records left out", static_cast<unsigned>(kCpfGroup113Records));
                break;
            }
            CpfGroup113Record r = {};
            for (uint32_t c = 0; c < list.count; ++c) {
                const CpfSettingsEntry& e = list.entries[c];
                switch (e.key) {
                case 30: r.key30 = e.value; break;
                case 31: r.key31 = e.value; break;
                case 12: r.key12 = e.value; break;
                case 13: r.key13 = e.value; break;
                case 32:
                    if (e.value <= kCpfGroup113Key32Max)
                        r.key32 = e.value;
                    else
                        CPF_TRACE_ERROR("settings: group 113 key 32 of %u is above %u", static_cast<unsigned>(e.value),
                                        static_cast<unsigned>(kCpfGroup113Key32Max));
                    break;
                default: break;
                }
            }
            b.g113_records[b.g113_count++] = r;
            break;
        }
        default:
            // Groups whose children are raw values; 107 has no field, and other numbers are
            // not settings of this block.
            for (const RawGroup& g : kRawGroups) {
                if (g.group != group.key)
                    continue;
                for (uint32_t c = 0; c < list.count; ++c) {
                    const CpfSettingsEntry& e = list.entries[c];
                    for (const RawField& f : g.fields) {
                        if (f.field != nullptr && e.key == f.key) {
                            b.*f.field = e.value;
                            b.present |= g.flag;
                        }
                    }
                }
            }
            break;
        }
    }
    has_settings = true;
    CPF_TRACE("settings block: flags 0x%x", static_cast<unsigned>(b.present));
    return 0;
}

void CpfStore::FreePairLists()
{
    std::free(pairs.head);
    std::free(pairs.tail);
    pairs = {};
}

int32_t CpfStore::BuildPairLists()
{
    if (driver_container == nullptr)
        return -1;
    const uint8_t* payload = nullptr;
    uint32_t payload_size = 0;
    if (!NestedPayload(driver_container, kCpfPairRecordId, &payload, &payload_size)) {
        CPF_TRACE_ERROR("pairs: no pair record");
        return CPF_E_FAIL;
    }
    if (payload_size < kPairHeaderBytes) {
        CPF_TRACE_ERROR("pairs: record of %u bytes has no header", static_cast<unsigned>(payload_size));
        return CPF_E_FAIL;
    }
    const uint32_t offset = qv_load_u16le(payload + 4);
    const uint32_t length = qv_load_u16le(payload + 6);
    if (uint64_t{offset} + length > payload_size) {
        CPF_TRACE_ERROR("pairs: %u bytes at %u run past the record", static_cast<unsigned>(length),
                        static_cast<unsigned>(offset));
        return CPF_E_FAIL;
    }
    pair_data = payload + offset;
    pair_bytes = length;

    const uint32_t count = pair_bytes / 8;  // a partial pair at the end is ignored
    auto pair_at = [this](uint32_t i) {
        return CpfPair{qv_load_u32le(pair_data + 8 * i), qv_load_u32le(pair_data + 8 * i + 4)};
    };
    uint32_t head_count = count, tail_start = count;
    for (uint32_t i = count; i-- > 0;) {
        const CpfPair p = pair_at(i);
        if (p.first == kSeparator && p.second == kSeparator) {
            head_count = i;
            tail_start = i + 1;
            break;
        }
    }
    const uint32_t tail_count = count - tail_start;
    CpfPair* head = head_count != 0 ? static_cast<CpfPair*>(std::calloc(head_count, sizeof(CpfPair))) : nullptr;
    CpfPair* tail = tail_count != 0 ? static_cast<CpfPair*>(std::calloc(tail_count, sizeof(CpfPair))) : nullptr;
    if ((head_count != 0 && head == nullptr) || (tail_count != 0 && tail == nullptr)) {
        std::free(head);
        std::free(tail);
        CPF_TRACE_ERROR("pairs: no memory");
        return CPF_E_OUTOFMEMORY;
    }
    for (uint32_t i = 0; i < head_count; ++i)
        head[i] = pair_at(i);
    for (uint32_t i = 0; i < tail_count; ++i)
        tail[i] = pair_at(tail_start + i);
    if (has_pairs)
        FreePairLists();
    pairs.head = head;
    pairs.head_count = head_count;
    pairs.tail = tail;
    pairs.tail_count = tail_count;
    has_pairs = true;
    CPF_TRACE("pairs: %u before the separator, %u after", static_cast<unsigned>(head_count),
              static_cast<unsigned>(tail_count));
    return CPF_S_OK;
}
