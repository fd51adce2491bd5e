#ifndef QV_TUNING_CONF_BLOB_H
#define QV_TUNING_CONF_BLOB_H

#include <cstdint>

// A byte buffer of the tuning store: either owns its bytes or is a view into a parent blob,
// which must outlive it. A constructor that cannot give the blob it was asked for leaves it
// empty (null data, size 0).
class ConfBlob {
public:
    // Owning, n bytes (uninitialised); n = 0 allocates nothing.
    explicit ConfBlob(uint64_t n);
    // A view of length bytes at offset in parent, when they lie inside it.
    ConfBlob(const ConfBlob* parent, uint64_t offset, uint64_t length);
    // A view of length bytes at address, when they lie inside parent.
    ConfBlob(const ConfBlob* parent, const uint8_t* address, uint64_t length);
    virtual ~ConfBlob();

    ConfBlob(const ConfBlob&) = delete;
    ConfBlob& operator=(const ConfBlob&) = delete;

    uint8_t* data = nullptr;
    uint64_t size = 0;
    bool is_view = false;
};

#endif
