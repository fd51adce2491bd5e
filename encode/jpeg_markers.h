#ifndef QV_ENCODE_JPEG_MARKERS_H
#define QV_ENCODE_JPEG_MARKERS_H

// Marker-level access to JPEG streams (ITU T.81 B.1): finding where a segment ends and placing
// segments right after the start-of-image marker.

#include <cstddef>
#include <cstdint>

constexpr uint8_t kJpegMarkerSoi = 0xD8;
constexpr uint8_t kJpegMarkerEoi = 0xD9;
constexpr uint8_t kJpegMarkerSos = 0xDA;
constexpr uint8_t kJpegMarkerApp1 = 0xE1;
constexpr uint8_t kJpegMarkerApp2 = 0xE2;

// Offset just past the first segment with this marker (FF xx) in the stream's header, i.e.
// before the first start of scan; when there is none, the offset of the first marker after the
// start of image (2 for a plain stream). -1 for null bytes, a length below 1, a marker that has
// no segment (standalone markers, SOI, EOI), a stream that does not begin with SOI, and a
// truncated or malformed header: every segment length is checked against the buffer.
int32_t FindJpegMarkerEnd(const uint8_t* bytes, size_t length, uint8_t marker);

// Moves the stream from byte 2 on behind the block and copies the block right after SOI, in
// place. 0 (QV_ERR_NONE); 32 (QV_ERR_ARGUMENT) for null pointers or a capacity below length +
// block_length; 8 (QV_ERR_CORRUPTED) when the stream does not begin with SOI.
int32_t InsertAfterSoi(uint8_t* jpeg, uint32_t length, uint32_t capacity, const uint8_t* block,
                       uint32_t block_length, uint32_t* new_length);

#endif
