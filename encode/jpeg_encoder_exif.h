// Placing an EXIF block right after a JPEG's start-of-image marker.
#pragma once

#include <cstdint>

#include "encode/exif_writer.h"
#include "platform/vmq/vmq_sdk.h"

// bytes holds a JPEG of *length bytes in a malloc'd buffer of *capacity bytes. The block goes
// after FF D8, in place when the buffer has room, else into a new buffer of the exact length
// (the old one is freed; *bytes, *length and *capacity follow). -2 null arguments; -12 a
// stream that does not begin with FF D8 or a length beyond the capacity; -4 no memory.
vmqStatus InsertExifAfterSoi(uint8_t** bytes, const ExifBlock* block, uint32_t* length, uint32_t* capacity);
