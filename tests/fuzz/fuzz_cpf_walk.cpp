// The tuning store's walk of a camera parameter file over arbitrary bytes: the nested
// container extraction (with the file's fingerprint unknown and known), the settings tree and
// the driver pairs. The bytes are also tried with the outer checksum made right, so that
// mutations get past the first test. Every view and list the store hands out must lie inside
// the file and inside the block's arrays, and a file that validates must give the same result
// when it is known (its checksum then skipped).
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "fuzz_harness.h"
#include "qv/qv_log.h"
#include "tuning/cpf_container.h"
#include "tuning/cpf_store.h"

namespace {

bool Inside(const ConfBlob* view, const ConfBlob* file)
{
    if (view == nullptr || view->size == 0)
        return true;
    return view->data >= file->data && view->data + view->size <= file->data + file->size;
}

// What a walk handed out, as offsets into the file, for comparing two walks.
struct Outcome {
    int64_t tuning_at = -1, tuning_size = -1;
    int64_t settings_at = -1, settings_size = -1;
    int64_t driver_at = -1, driver_size = -1;
    bool has_settings = false;
    CpfSettingsBlock settings;  // compared byte for byte: padding zeroed too
    std::vector<uint32_t> pairs;  // head count, head words, tail count, tail words

    Outcome() { std::memset(&settings, 0, sizeof(settings)); }
};

void Where(const ConfBlob* view, const ConfBlob* file, int64_t* at, int64_t* size)
{
    if (view == nullptr)
        return;
    *at = view->size == 0 ? 0 : view->data - file->data;
    *size = static_cast<int64_t>(view->size);
}

Outcome WalkOne(const std::vector<uint8_t>& bytes, bool known)
{
    // The file in a buffer of exactly its size, as the store reads it from disk.
    auto store = std::make_unique<CpfStore>();
    store->file = new ConfBlob(bytes.size());
    if (!bytes.empty())
        std::memcpy(store->file->data, bytes.data(), bytes.size());
    store->ExtractTuning(known);
    store->ExtractSettingsContainer(known);
    store->ExtractDriverContainer(known);
    QV_FUZZ_CHECK(Inside(store->tuning, store->file));
    QV_FUZZ_CHECK(Inside(store->settings_container, store->file));
    QV_FUZZ_CHECK(Inside(store->driver_container, store->file));
    Outcome out;
    Where(store->tuning, store->file, &out.tuning_at, &out.tuning_size);
    Where(store->settings_container, store->file, &out.settings_at, &out.settings_size);
    Where(store->driver_container, store->file, &out.driver_at, &out.driver_size);

    if (store->FillSettingsBlock() == 0) {
        const CpfSettingsBlock* b = store->GetSettingsBlock();
        QV_FUZZ_CHECK(b != nullptr);
        QV_FUZZ_CHECK(b->g111_count <= kCpfGroup111Records && b->g113_count <= kCpfGroup113Records);
        QV_FUZZ_CHECK((b->present & 0x2u) == 0);
        for (uint32_t i = 0; i < b->g113_count; ++i)
            QV_FUZZ_CHECK(b->g113_records[i].key32 <= kCpfGroup113Key32Max);
        // Each list was read from the tree: at most one entry per 8 bytes of its container
        // (lists may overlap, so only each one alone is bounded).
        const uint64_t room = store->settings_container->size;
        QV_FUZZ_CHECK(uint64_t{store->settings_entries.count} * 8 <= room);
        for (uint32_t g = 0; g < store->settings_groups.count; ++g)
            QV_FUZZ_CHECK(uint64_t{store->settings_groups.lists[g].count} * 8 <= room);
        out.has_settings = true;
        std::memcpy(&out.settings, b, sizeof(out.settings));
        // The padding after the 8-bit count is no setting.
        std::memset(reinterpret_cast<uint8_t*>(&out.settings) + offsetof(CpfSettingsBlock, g111_count) + 1, 0,
                    offsetof(CpfSettingsBlock, g111_records) - offsetof(CpfSettingsBlock, g111_count) - 1);
    } else {
        QV_FUZZ_CHECK(store->GetSettingsBlock() == nullptr);
    }

    if (store->BuildPairLists() == 0) {
        const CpfPairLists* p = store->GetPairLists();
        QV_FUZZ_CHECK(p != nullptr);
        QV_FUZZ_CHECK(uint64_t{p->head_count} + p->tail_count <= store->pair_bytes / 8);
        QV_FUZZ_CHECK(store->pair_data >= store->driver_container->data &&
                      store->pair_data + store->pair_bytes <= store->driver_container->data + store->driver_container->size);
        out.pairs.push_back(p->head_count);
        for (uint32_t i = 0; i < p->head_count; ++i)
            out.pairs.insert(out.pairs.end(), {p->head[i].first, p->head[i].second});
        out.pairs.push_back(p->tail_count);
        for (uint32_t i = 0; i < p->tail_count; ++i)
            out.pairs.insert(out.pairs.end(), {p->tail[i].first, p->tail[i].second});
    } else {
        QV_FUZZ_CHECK(store->GetPairLists() == nullptr);
    }
    return out;
}

bool Same(const Outcome& a, const Outcome& b)
{
    return a.tuning_at == b.tuning_at && a.tuning_size == b.tuning_size && a.settings_at == b.settings_at &&
           a.settings_size == b.settings_size && a.driver_at == b.driver_at && a.driver_size == b.driver_size &&
           a.has_settings == b.has_settings &&
           std::memcmp(&a.settings, &b.settings, sizeof(CpfSettingsBlock)) == 0 && a.pairs == b.pairs;
}

// The store fingerprints a file only when it passed one of these tests.
bool Validates(const std::vector<uint8_t>& bytes)
{
    std::vector<uint32_t> aligned((bytes.size() + 3) / 4 + 1);
    if (!bytes.empty())
        std::memcpy(aligned.data(), bytes.data(), bytes.size());
    for (uint32_t magic : {QV_MAGIC_CPFF, QV_MAGIC_OXAB, QV_MAGIC_HALB, QV_MAGIC_DRVB}) {
        if (container_validate(aligned.data(), bytes.size(), magic) == 0)
            return true;
    }
    return false;
}

// The word-rule checksum over the whole words of min(total size, length).
void Reseal(std::vector<uint8_t>& b)
{
    if (b.size() < 24)
        return;
    auto word = [&b](size_t at) {
        return static_cast<uint32_t>(b[at]) | (static_cast<uint32_t>(b[at + 1]) << 8) |
               (static_cast<uint32_t>(b[at + 2]) << 16) | (static_cast<uint32_t>(b[at + 3]) << 24);
    };
    const uint64_t total = word(4);
    const uint64_t end = (total < b.size() ? total : b.size()) / 4 * 4;
    uint32_t sum = 0;
    for (uint64_t at = 0; at < end; at += 4)
        sum += at == 20 ? 0 : word(static_cast<size_t>(at));
    for (int i = 0; i < 4; ++i)
        b[20 + i] = static_cast<uint8_t>(sum >> (8 * i));
}

}  // namespace

QV_FUZZ_TARGET(cpf_walk)
{
    static const bool quiet = [] {
        qv_log_init(nullptr);  // no trace output from millions of broken files
        return true;
    }();
    (void)quiet;
    std::vector<uint8_t> bytes(data, data + size);
    WalkOne(bytes, false);
    WalkOne(bytes, true);
    // A file that validated is read the same way on its later, checksum-free loads.
    Reseal(bytes);
    const Outcome first = WalkOne(bytes, false);
    const Outcome later = WalkOne(bytes, true);
    if (Validates(bytes))
        QV_FUZZ_CHECK(Same(first, later));
    return 0;
}
