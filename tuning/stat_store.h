#ifndef QV_TUNING_STAT_STORE_H
#define QV_TUNING_STAT_STORE_H

#include <cstdint>

#include "common/wide_path.h"

// A camera parameter file's fingerprint: its status record with the access time zeroed, since
// reading the file changes it. Compared whole, byte for byte.
using StatFingerprint = qv_file_status;
static_assert(sizeof(StatFingerprint) == 88, "fingerprints are compared byte for byte: no padding");

// The process-wide cache of the fingerprints of camera parameter files that validated, so
// that loading the same unchanged file again skips its checksum walk. Unguarded: tuning
// stores are loaded one at a time, during engine set-up.
class StatStore {
public:
    constexpr StatStore() noexcept {}
    virtual ~StatStore();

    StatStore(const StatStore&) = delete;
    StatStore& operator=(const StatStore&) = delete;

    // Frees the entries; the count becomes 0.
    void Clear() noexcept;
    // Searches from the newest entry to the oldest.
    bool Contains(const StatFingerprint& fingerprint) const noexcept;

    int32_t count = 0;
    StatFingerprint* entries = nullptr;
};

// The one instance, built before anything else of the module (constant initialisation) and
// destroyed at unload.
extern StatStore g_stat_store;

// Appends a fingerprint; above 10 entries the cache starts over, so it holds 1 to 11. A
// failed allocation leaves the cache as it was and answers false.
bool cpf_stat_cache_add(StatStore& store, const StatFingerprint& fingerprint);

#endif
