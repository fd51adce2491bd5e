// The ISP program images the library may ask for by name, served from BINARY resources of this
// module and cached per kind (nine kinds, one blob each). A blob is one allocation: a 40-byte
// header, then the resource's bytes. No resource id is assigned to any kind, so every lookup
// is answered with null; the table keeps the names the library uses.
#pragma once

#include <cstdint>

namespace Features {

constexpr uint32_t kFirmwareKinds = 9;

struct FirmwareBlobHeader {
    uint64_t reserved0;
    uint64_t reserved8;
    uint32_t size;  // bytes of the data that follows
    uint32_t padding;
    uint64_t data;  // address of the data that follows
    uint64_t reserved32;
};
static_assert(sizeof(FirmwareBlobHeader) == 40, "firmware blob header");

// The kind of a firmware name ("<stem>_hemvo21_<revision>", exact and case-sensitive), or -1.
int32_t FirmwareKindOfName(const char* name);
// The blob of the named kind, replacing one cached for it; null for a null argument, a name
// outside the table (the table is then untouched) or a kind without its resource.
void* LoadFirmwareByName(const char* name, uint32_t* size);
// *size = data size + 40 for a blob that loaded.
void* LoadFirmwareBlob(uint32_t kind, uint32_t* size);
void FreeFirmwareBlobs();
// The blob cached for a kind (tests).
const void* CachedFirmwareBlob(uint32_t kind);

}  // namespace Features
