#include "tuning/stat_store.h"

#include <cstdlib>
#include <cstring>

// The first static object of the module and the last one destroyed: every other static object
// may load tuning files while it lives.
#if defined(__GNUC__)
__attribute__((init_priority(101)))
#endif
StatStore g_stat_store;

StatStore::~StatStore()
{
    Clear();
}

void StatStore::Clear() noexcept
{
    std::free(entries);
    entries = nullptr;
    count = 0;
}

bool StatStore::Contains(const StatFingerprint& fingerprint) const noexcept
{
    for (int32_t i = count - 1; i >= 0; --i) {
        if (std::memcmp(&entries[i], &fingerprint, sizeof(fingerprint)) == 0)
            return true;
    }
    return false;
}

bool cpf_stat_cache_add(StatStore& store, const StatFingerprint& fingerprint)
{
    if (store.count > 10)
        store.Clear();
    const size_t n = static_cast<size_t>(store.count) + 1;
    auto* grown = static_cast<StatFingerprint*>(std::calloc(n, sizeof(StatFingerprint)));
    if (grown == nullptr)
        return false;
    if (store.count > 0)
        std::memcpy(grown, store.entries, (n - 1) * sizeof(StatFingerprint));
    grown[n - 1] = fingerprint;
    std::free(store.entries);
    store.entries = grown;
    store.count = static_cast<int32_t>(n);
    return true;
}
