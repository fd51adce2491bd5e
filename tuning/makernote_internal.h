#ifndef QV_TUNING_MAKERNOTE_INTERNAL_H
#define QV_TUNING_MAKERNOTE_INTERNAL_H

/* The makernote handle, shared by the container and the tools that take blobs over and merge. */

#include <cstdint>
#include <mutex>

#include "qv/qv_mkn.h"

struct qv_mkn {
    uint32_t used1;   // end of section 1's records, as a data offset
    uint32_t used2;   // end of section 2's records (section 2 starts at size1)
    uint32_t count1;
    uint32_t count2;
    uint32_t size1;   // capacity of section 1
    uint32_t end2;    // data offset at which section 2 ends
    uint8_t enabled;
    // Bytes by which a joined prepare moved section 2 down to close a gap too small for a filler
    // record; moved back before the next change.
    uint32_t shift2;
    // Exclusive for readers too: their copies are short, and the reader-writer lock of the Windows
    // build's thread library let two writers in at once under load.
    std::mutex lock;
    // The 24-byte header followed directly by the data area, so that they form the blob.
    uint8_t* blob;

    // Lookup aids of add; neither changes which record an add finds.
    // Ids that may be present in each section: a clear bit proves a record absent.
    uint64_t present[2][65536 / 64];
    // Where each section's next search starts: the modules add their records in the same order
    // every frame, so the record wanted is usually the one behind the last one found.
    uint32_t cursor[2];
    // No two records of a section share format and id (true unless taken over from a blob),
    // so a search may start anywhere.
    bool unique;

    uint8_t* data() { return blob + 24; }
    const uint8_t* data() const { return blob + 24; }
};

namespace qv_mkn_internal {

// One allocation holding the handle, the header and a data area of data_size bytes; the data
// area is zeroed. Null when the size does not fit 32 bits or the allocation fails.
qv_mkn* allocate(uint64_t data_size);

// Add under the caller's exclusive lock.
void add_locked(qv_mkn* mkn, uint8_t format, uint32_t name, const void* data, uint32_t count, const char* key);

// Undoes the move of a joined prepare; under the exclusive lock.
void restore_section2(qv_mkn* mkn);

// Marks an id as possibly present in a section (0 or 1).
void mark_present(qv_mkn* mkn, int section, uint16_t id);

}  // namespace qv_mkn_internal

#endif
