// The key that ties a frame from the driver to its slot of the metadata ring, and the
// reader of the driver's per-frame metadata items that carries it.
#pragma once

#include <windows.h>

#include <cstddef>
#include <cstdint>

struct FrameKey {
    uint32_t word0;  // the two words that identify the frame
    uint32_t word1;
    uint64_t value;  // third part: the driver's frame field
    uint64_t time;   // the sample time when a stream claims a slot; 0 from the engine
};
static_assert(sizeof(FrameKey) == 24, "ring key");
static_assert(offsetof(FrameKey, value) == 8, "ring key");
static_assert(offsetof(FrameKey, time) == 16, "ring key");

// The driver's private metadata item and the least size that holds the key.
constexpr uint32_t kPrivateMetadataItemId = 0x80000000u;
constexpr uint32_t kPrivateMetadataItemMinSize = 32;

// Walks the raw metadata of one frame (items of {u32 id, u32 size including these 8 bytes})
// for the first private item, and takes from it the key words at item offsets 8 and 12 and the
// frame field at 16. The driver writes the sizes: every item must lie inside the data.
//   S_OK: key filled (word0, word1, value; time left 0).
//   E_POINTER: null argument. E_UNEXPECTED: fewer than 8 bytes of data.
//   E_FAIL: no such item, an item of size 0 or below 8, an item that runs past the data, or a
//           private item shorter than 32 bytes.
HRESULT ReadFrameKeyFromMetadata(const uint8_t* data, size_t length, FrameKey* key);
