// Contents of the blocks the ISP-configuration library stand-in writes, and their one reader.
// The engine copies each block verbatim into the driver's parameter buffer
// (engine/isp/parameter_buffer.h places them); the simulated ISP decodes them here, so the
// camera applies exactly what 3A decided. All values little-endian; a block the library had
// nothing for is absent (its valid flag 0) and the ISP keeps what it had.
//
// | block | size    | contents                                                                |
// |-------|---------|-------------------------------------------------------------------------|
// | 2     | 128     | frame record: u32 magic "WEXB", u32 layout version 1, u32 frame kind,    |
// |       |         | i32 exposure time us, f32 analog gain, f32 digital gain, i32 total       |
// |       |         | exposure, i32 ISO, u32 sensor mode word, u8 brightness, contrast, hue,   |
// |       |         | u8 exposure index; rest 0                                                |
// | 4     | 8       | white-balance gains, u16 x 4096 each, order Gr, R, B, Gb                 |
// | 6     | 68      | colour matrix: f32 x 9 row-major on (R, G, B), f32 saturation; rest 0    |
// | 10    | 118,284 | AE weight grid: u16 width, u16 height, width x height u8 weights          |
// | 11    | 18      | black level: u16 0, f32 x 4 as the parameter adaptor gives them, order  |
// |       |         | Gr, R, B, Gb                                                             |
// | 1     | 128,500 | shading: u16 width, u16 height, then four planes in the sensor's Bayer   |
// |       |         | order, each width x height u16 gains in 1/1024, row-major (at most       |
// |       |         | 16,062 cells a plane)                                                    |
// | 7     | 1,252   | tone curve: u16 count n (2 to 625), n u16 outputs in 1/65535 at evenly   |
// |       |         | spaced inputs 0..1; a longer curve is resampled to 625 points            |
// | 14    | 48      | stabilisation, from the stabiliser's morph table: u16 luma points across |
// |       |         | and down, u16 chroma points across and down, then i32 x, y of the first  |
// |       |         | and of the last luma point (input positions in 24.8 fixed point: the     |
// |       |         | corners of the window the warp samples), u8 1 when the table is new;     |
// |       |         | bytes 37 and 46 belong to the pipe (a count of 10 and a second flag)     |
// Blocks come from the first runtime record of a run. Blocks 0, 3, 5, 8, 9, 12, 13 and 15 to 17
// are not written; block 14 only while the record points at a morph table.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace WexBlocks {

constexpr uint32_t kMagic = 0x42584557;  // "WEXB"
constexpr uint32_t kVersion = 1;

constexpr int kFrameBlock = 2, kWbBlock = 4, kMatrixBlock = 6, kWeightBlock = 10, kBlackBlock = 11;
constexpr int kShadingBlock = 1, kToneBlock = 7, kStabilisationBlock = 14;
constexpr size_t kFrameBytes = 128, kWbBytes = 8, kMatrixBytes = 68, kWeightBytes = 118284, kBlackBytes = 18;
constexpr size_t kShadingBytes = 128500, kToneBytes = 1252, kStabilisationBytes = 48;
// The bytes of block 14 that the configuration pipe writes over; the layout keeps clear of them.
constexpr size_t kStabilisationPipeBytes[2] = {37, 46};
constexpr float kWbUnit = 4096.0f, kShadingUnit = 1024.0f, kToneUnit = 65535.0f;
constexpr size_t kMaxWeights = kWeightBytes - 4;
constexpr size_t kMaxShadingCells = (kShadingBytes - 4) / 8;  // per plane
constexpr size_t kMaxTonePoints = (kToneBytes - 2) / 2;

struct FrameRecord {
    uint32_t frameKind = 0;
    int32_t exposureTimeUs = 0;
    float analogGain = 1, digitalGain = 1;
    int32_t totalExposure = 0, iso = 0;
    uint32_t sensorModeWord = 0;
    uint8_t procamp[3] = {};
    uint8_t exposureIndex = 0;
};

// What the blocks of one buffer say; `has*` false where the block was absent.
struct Settings {
    bool hasFrame = false, hasWb = false, hasMatrix = false, hasBlack = false, hasWeights = false;
    bool hasShading = false, hasTone = false, hasStabilisation = false;
    FrameRecord frame;
    float wbGains[4] = {1, 1, 1, 1};  // Gr, R, B, Gb
    float colorMatrix[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    float saturation = 1;
    float blackLevel[4] = {};         // Gr, R, B, Gb
    uint16_t weightWidth = 0, weightHeight = 0;
    const uint8_t* weights = nullptr;  // into the decoded buffer
    uint16_t shadingWidth = 0, shadingHeight = 0;
    const uint8_t* shading = nullptr;  // the four planes' codes, into the decoded buffer
    uint16_t toneCount = 0;
    const uint8_t* tone = nullptr;     // the curve's codes, into the decoded buffer
    uint16_t warpPoints[4] = {};       // luma across, down; chroma across, down
    int32_t warpWindow[4] = {};        // first point x, y; last point x, y (24.8)
    bool warpTableNew = false;
};

inline void Put32(uint8_t* p, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<uint8_t>(v >> (8 * i));
}
inline uint32_t Get32(const uint8_t* p)
{
    return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}
inline void PutF(uint8_t* p, float f)
{
    uint32_t v;
    std::memcpy(&v, &f, 4);
    Put32(p, v);
}
inline float GetF(const uint8_t* p)
{
    const uint32_t v = Get32(p);
    float f;
    std::memcpy(&f, &v, 4);
    return f;
}
inline void Put16(uint8_t* p, uint16_t v)
{
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}
inline uint16_t Get16(const uint8_t* p)
{
    return static_cast<uint16_t>(p[0] | p[1] << 8);
}

// A value in units of 1/unit as u16: outside the range saturates, a NaN gives nanCode.
inline uint16_t Code(float value, float unit, uint16_t nanCode)
{
    if (!(value == value))
        return nanCode;
    const float code = value * unit + 0.5f;
    return code <= 0 ? 0 : code >= 65535.0f ? 65535 : static_cast<uint16_t>(code);
}

// A NaN gain is unity.
inline uint16_t WbCode(float gain)
{
    return Code(gain, kWbUnit, static_cast<uint16_t>(kWbUnit));
}

inline void EncodeFrame(uint8_t (&b)[kFrameBytes], const FrameRecord& f)
{
    std::memset(b, 0, sizeof(b));
    Put32(b + 0, kMagic);
    Put32(b + 4, kVersion);
    Put32(b + 8, f.frameKind);
    Put32(b + 12, static_cast<uint32_t>(f.exposureTimeUs));
    PutF(b + 16, f.analogGain);
    PutF(b + 20, f.digitalGain);
    Put32(b + 24, static_cast<uint32_t>(f.totalExposure));
    Put32(b + 28, static_cast<uint32_t>(f.iso));
    Put32(b + 32, f.sensorModeWord);
    std::memcpy(b + 36, f.procamp, 3);
    b[39] = f.exposureIndex;
}

inline void EncodeWb(uint8_t (&b)[kWbBytes], const float (&gains)[4])
{
    for (int i = 0; i < 4; ++i)
        Put16(b + 2 * i, WbCode(gains[i]));
}

inline void EncodeMatrix(uint8_t (&b)[kMatrixBytes], const float (&m)[9], float saturation)
{
    std::memset(b, 0, sizeof(b));
    for (int i = 0; i < 9; ++i)
        PutF(b + 4 * i, m[i]);
    PutF(b + 36, saturation);
}

inline void EncodeBlack(uint8_t (&b)[kBlackBytes], const float (&levels)[4])
{
    Put16(b, 0);
    for (int i = 0; i < 4; ++i)
        PutF(b + 2 + 4 * i, levels[i]);
}

// False when the grid does not fit the block (nothing written).
inline bool EncodeWeights(uint8_t* b, uint16_t width, uint16_t height, const uint8_t* weights)
{
    const size_t n = size_t{width} * height;
    if (n > kMaxWeights || (n && !weights))
        return false;
    Put16(b, width);
    Put16(b + 2, height);
    if (n)
        std::memcpy(b + 4, weights, n);
    return true;
}

// False when there are no planes or they do not fit the block (nothing written). A NaN gain is
// unity.
inline bool EncodeShading(uint8_t* b, uint16_t width, uint16_t height, const float* const* planes)
{
    const size_t n = size_t{width} * height;
    if (n == 0 || n > kMaxShadingCells || !planes || !planes[0] || !planes[1] || !planes[2] || !planes[3])
        return false;
    Put16(b, width);
    Put16(b + 2, height);
    uint8_t* out = b + 4;
    for (int p = 0; p < 4; ++p)
        for (size_t i = 0; i < n; ++i, out += 2)
            Put16(out, Code(planes[p][i], kShadingUnit, static_cast<uint16_t>(kShadingUnit)));
    return true;
}

// False for a curve of fewer than two points (nothing written). A curve longer than the block
// holds is resampled linearly at kMaxTonePoints evenly spaced inputs; a NaN output is 0.
inline bool EncodeTone(uint8_t* b, const float* curve, uint32_t size)
{
    if (!curve || size < 2)
        return false;
    const size_t n = size <= kMaxTonePoints ? size : kMaxTonePoints;
    Put16(b, static_cast<uint16_t>(n));
    for (size_t j = 0; j < n; ++j) {
        float v = curve[j];
        if (n != size) {
            const double x = static_cast<double>(j) * (size - 1) / (n - 1);
            const size_t i = static_cast<size_t>(x);
            const double t = x - static_cast<double>(i);
            v = i + 1 < size ? static_cast<float>(curve[i] + (curve[i + 1] - curve[i]) * t) : curve[size - 1];
        }
        Put16(b + 2 + 2 * j, Code(v, kToneUnit, 0));
    }
    return true;
}

// False for a table without luma points or grids, or with more points than a u16 counts
// (nothing written).
inline bool EncodeStabilisation(uint8_t (&b)[kStabilisationBytes], uint32_t lumaWidth, uint32_t lumaHeight,
                                uint32_t chromaWidth, uint32_t chromaHeight, const int32_t* lumaX,
                                const int32_t* lumaY, bool newTable)
{
    if (!lumaX || !lumaY || lumaWidth == 0 || lumaHeight == 0 || lumaWidth > 65535 || lumaHeight > 65535 ||
        chromaWidth > 65535 || chromaHeight > 65535)
        return false;
    std::memset(b, 0, sizeof(b));
    Put16(b, static_cast<uint16_t>(lumaWidth));
    Put16(b + 2, static_cast<uint16_t>(lumaHeight));
    Put16(b + 4, static_cast<uint16_t>(chromaWidth));
    Put16(b + 6, static_cast<uint16_t>(chromaHeight));
    const size_t last = size_t{lumaWidth} * lumaHeight - 1;
    Put32(b + 8, static_cast<uint32_t>(lumaX[0]));
    Put32(b + 12, static_cast<uint32_t>(lumaY[0]));
    Put32(b + 16, static_cast<uint32_t>(lumaX[last]));
    Put32(b + 20, static_cast<uint32_t>(lumaY[last]));
    b[24] = newTable ? 1 : 0;
    return true;
}

// The reader: `block(i)` gives block i's bytes or null when it is absent (for a parameter
// buffer, qv::IspBuffer::FindBlock).
template <typename BlockOf>
Settings Decode(BlockOf block)
{
    Settings s;
    if (const uint8_t* b = block(kFrameBlock); b && Get32(b) == kMagic && Get32(b + 4) == kVersion) {
        s.hasFrame = true;
        s.frame.frameKind = Get32(b + 8);
        s.frame.exposureTimeUs = static_cast<int32_t>(Get32(b + 12));
        s.frame.analogGain = GetF(b + 16);
        s.frame.digitalGain = GetF(b + 20);
        s.frame.totalExposure = static_cast<int32_t>(Get32(b + 24));
        s.frame.iso = static_cast<int32_t>(Get32(b + 28));
        s.frame.sensorModeWord = Get32(b + 32);
        std::memcpy(s.frame.procamp, b + 36, 3);
        s.frame.exposureIndex = b[39];
    }
    if (const uint8_t* b = block(kWbBlock)) {
        s.hasWb = true;
        for (int i = 0; i < 4; ++i)
            s.wbGains[i] = Get16(b + 2 * i) / kWbUnit;
    }
    if (const uint8_t* b = block(kMatrixBlock)) {
        s.hasMatrix = true;
        for (int i = 0; i < 9; ++i)
            s.colorMatrix[i] = GetF(b + 4 * i);
        s.saturation = GetF(b + 36);
    }
    if (const uint8_t* b = block(kBlackBlock)) {
        s.hasBlack = true;
        for (int i = 0; i < 4; ++i)
            s.blackLevel[i] = GetF(b + 2 + 4 * i);
    }
    if (const uint8_t* b = block(kWeightBlock)) {
        const uint16_t w = Get16(b), h = Get16(b + 2);
        if (size_t{w} * h <= kMaxWeights) {
            s.hasWeights = true;
            s.weightWidth = w;
            s.weightHeight = h;
            s.weights = b + 4;
        }
    }
    if (const uint8_t* b = block(kShadingBlock)) {
        const uint16_t w = Get16(b), h = Get16(b + 2);
        const size_t n = size_t{w} * h;
        if (n != 0 && n <= kMaxShadingCells) {
            s.hasShading = true;
            s.shadingWidth = w;
            s.shadingHeight = h;
            s.shading = b + 4;
        }
    }
    if (const uint8_t* b = block(kToneBlock)) {
        const uint16_t n = Get16(b);
        if (n >= 2 && n <= kMaxTonePoints) {
            s.hasTone = true;
            s.toneCount = n;
            s.tone = b + 2;
        }
    }
    if (const uint8_t* b = block(kStabilisationBlock)) {
        const uint16_t across = Get16(b), down = Get16(b + 2);
        if (across != 0 && down != 0) {
            s.hasStabilisation = true;
            for (int i = 0; i < 4; ++i) {
                s.warpPoints[i] = Get16(b + 2 * i);
                s.warpWindow[i] = static_cast<int32_t>(Get32(b + 8 + 4 * i));
            }
            s.warpTableNew = b[24] == 1;
        }
    }
    return s;
}

// Gain i (row-major) of shading plane p of a decoded buffer; the block was checked by Decode.
inline float ShadingGain(const Settings& s, int plane, size_t i)
{
    const size_t n = size_t{s.shadingWidth} * s.shadingHeight;
    return Get16(s.shading + 2 * (plane * n + i)) / kShadingUnit;
}

// Output i of the decoded tone curve.
inline float TonePoint(const Settings& s, size_t i)
{
    return Get16(s.tone + 2 * i) / kToneUnit;
}

}  // namespace WexBlocks
