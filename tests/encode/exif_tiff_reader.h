/*
 * Turns a big-endian TIFF block into plain structs that a test can query. ReadTiff checks the
 * header and calls ReadDirectory for each directory, following the Exif pointer tag in IFD0 and
 * then IFD0's next link. The first failure stops the walk with a message in error and ok left
 * false, though directories read before it stay filled. Values are copied out, and Numbers and
 * Text decode them later.
 */
#ifndef QV_TESTS_ENCODE_EXIF_TIFF_READER_H
#define QV_TESTS_ENCODE_EXIF_TIFF_READER_H

// A small big-endian TIFF reader for the tests: it walks IFD0, the Exif IFD and IFD1 of a block
// the way a reader of the file would, independently of the writer's own layout code.

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace exiftest {

struct TiffEntry {
    uint32_t tag = 0;
    uint32_t type = 0;
    uint32_t count = 0;
    std::vector<uint8_t> value;  // count x element size bytes, big-endian as stored
};

struct TiffDirectory {
    bool present = false;
    uint32_t offset = 0;
    uint32_t next = 0;
    std::vector<TiffEntry> entries;

    // Returns the first match. The pointer goes into entries, so it is valid only while that
    // vector is unchanged.
    const TiffEntry* find(uint32_t tag) const
    {
        for (const TiffEntry& e : entries)
            if (e.tag == tag)
                return &e;
        return nullptr;
    }
    // Exposes duplicate tags, which find would hide.
    int count_of(uint32_t tag) const
    {
        int n = 0;
        for (const TiffEntry& e : entries)
            n += e.tag == tag ? 1 : 0;
        return n;
    }
};

struct Tiff {
    bool ok = false;
    std::string error;
    TiffDirectory ifd0, exif, ifd1;
};

inline uint32_t Be16(const uint8_t* p)
{
    return (uint32_t{p[0]} << 8) | p[1];
}

inline uint32_t Be32(const uint8_t* p)
{
    // Each byte is widened before the shift: as a promoted int, 0x80 << 24 would not fit.
    return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}

inline uint32_t TypeSize(uint32_t type)
{
    switch (type) {
    case 1: case 2: case 6: case 7: return 1;
    case 3: case 8: return 2;
    case 4: case 9: return 4;
    case 5: case 10: return 8;
    // An unknown type gets size 0, so its entry is kept with an empty value instead of failing the
    // read.
    default: return 0;
    }
}

inline bool ReadDirectory(const uint8_t* t, uint64_t size, uint32_t offset, TiffDirectory& dir, std::string& error)
{
    if (offset % 2 != 0 || uint64_t{offset} + 2 > size) {
        error = "IFD offset out of range or odd";
        return false;
    }
    const uint32_t n = Be16(t + offset);
    // The count, n entries of 12 bytes and the 4-byte next link must all fit: three entries take 2
    // + 36 + 4 = 42 bytes. The sum is done in 64 bits so that a large offset cannot wrap.
    if (uint64_t{offset} + 2 + 12ull * n + 4 > size) {
        error = "IFD past the end";
        return false;
    }
    dir.present = true;
    dir.offset = offset;
    for (uint32_t i = 0; i < n; ++i) {
        const uint8_t* e = t + offset + 2 + 12 * i;
        TiffEntry entry;
        entry.tag = Be16(e);
        entry.type = Be16(e + 2);
        entry.count = Be32(e + 4);
        const uint64_t bytes = uint64_t{entry.count} * TypeSize(entry.type);
        // Up to four bytes sit in the entry itself: two SHORTs fit, while three need 6 bytes and
        // are stored at an offset from the TIFF header.
        if (bytes <= 4) {
            entry.value.assign(e + 8, e + 8 + bytes);
        } else {
            const uint32_t at = Be32(e + 8);
            if (at % 2 != 0 || at + bytes > size) {
                error = "value offset out of range or odd";
                return false;
            }
            entry.value.assign(t + at, t + at + bytes);
        }
        dir.entries.push_back(entry);
    }
    dir.next = Be32(t + offset + 2 + 12 * n);
    return true;
}

// t points at the TIFF header ("MM").
inline Tiff ReadTiff(const uint8_t* t, uint64_t size)
{
    Tiff tiff;
    if (size < 8 || std::memcmp(t, "MM\0\x2A", 4) != 0) {
        tiff.error = "no big-endian TIFF header";
        return tiff;
    }
    if (!ReadDirectory(t, size, Be32(t + 4), tiff.ifd0, tiff.error))
        return tiff;
    const TiffEntry* exif_pointer = tiff.ifd0.find(0x8769);
    // Type LONG with count 1 ensures the four value bytes that Be32 reads below.
    if (exif_pointer == nullptr || exif_pointer->type != 4 || exif_pointer->count != 1) {
        tiff.error = "no Exif IFD pointer";
        return tiff;
    }
    if (!ReadDirectory(t, size, Be32(exif_pointer->value.data()), tiff.exif, tiff.error))
        return tiff;
    // A next link of 0 means there is no IFD1, which is not an error; ifd1.present stays false.
    if (tiff.ifd0.next != 0 && !ReadDirectory(t, size, tiff.ifd0.next, tiff.ifd1, tiff.error))
        return tiff;
    tiff.ok = true;
    return tiff;
}

// Values of an entry, decoded: SHORT/LONG as numbers, (S)RATIONAL as numerator, denominator.
inline std::vector<int64_t> Numbers(const TiffEntry& e)
{
    std::vector<int64_t> out;
    const uint8_t* p = e.value.data();
    switch (e.type) {
    case 3:
        for (uint32_t i = 0; i < e.count; ++i)
            out.push_back(Be16(p + 2 * i));
        break;
    case 4:
        for (uint32_t i = 0; i < e.count; ++i)
            out.push_back(Be32(p + 4 * i));
        break;
    case 5:
        for (uint32_t i = 0; i < 2 * e.count; ++i)
            out.push_back(Be32(p + 4 * i));
        break;
    case 10:
        // The cast restores the sign: 0xFFFFFFFF becomes -1.
        for (uint32_t i = 0; i < 2 * e.count; ++i)
            out.push_back(static_cast<int32_t>(Be32(p + 4 * i)));
        break;
    default:
        for (uint8_t b : e.value)
            out.push_back(b);
        break;
    }
    return out;
}

inline std::string Text(const TiffEntry& e)
{
    // Keeps every stored byte, so a terminating NUL counted by the entry is part of the string.
    return std::string(e.value.begin(), e.value.end());
}

}  // namespace exiftest

#endif
