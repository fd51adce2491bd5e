#include "engine/converter/statistics_converter.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

namespace qv {

namespace {

namespace DS = DriverStatistics;

uint16_t ReadU16(const uint8_t* p)
{
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}

// A header field at its buffer offset.
uint8_t HeaderU8(const DriverStatisticsRecord& r, size_t offset)
{
    return r.header[offset - DS::kHeaderOffset];
}

uint16_t HeaderU16(const DriverStatisticsRecord& r, size_t offset)
{
    return ReadU16(r.header + (offset - DS::kHeaderOffset));
}

// Block exponents above 16 would shift past the 32-bit arithmetic below; the driver's are small.
constexpr uint8_t kMaxExponent = 16;

// The packing below reads cells as little-endian words, as the driver writes them.
static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "the cell packing assumes a little-endian host");

uint64_t Load64(const uint8_t* p)
{
    uint64_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

void Store64(uint8_t* p, uint64_t v)
{
    std::memcpy(p, &v, sizeof v);
}

// The first five bytes of each 8-byte driver cell, packed five to a record. Eight cells make five
// whole 64-bit words, which keeps the stores few and aligned with the records; the last cells of
// a grid that is not a multiple of eight go one by one. This is the reference of the kernels below.
void PackCellsReference(uint8_t* __restrict out, const uint8_t* __restrict in, size_t n)
{
    static_assert(QV_OXA_RGBS_CELL_BYTES == 5 && DS::kRgbsCellBytes == 8, "five of eight bytes");
    constexpr uint64_t kCell = 0xFFFFFFFFFFull;  // the five bytes kept
    size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        const uint8_t* s = in + i * DS::kRgbsCellBytes;
        uint8_t* d = out + i * QV_OXA_RGBS_CELL_BYTES;
        const uint64_t c0 = Load64(s), c1 = Load64(s + 8), c2 = Load64(s + 16), c3 = Load64(s + 24);
        const uint64_t c4 = Load64(s + 32), c5 = Load64(s + 40), c6 = Load64(s + 48), c7 = Load64(s + 56);
        Store64(d, (c0 & kCell) | c1 << 40);
        Store64(d + 8, (c1 & kCell) >> 24 | (c2 & kCell) << 16 | c3 << 56);
        Store64(d + 16, (c3 & kCell) >> 8 | c4 << 32);
        Store64(d + 24, (c4 & kCell) >> 32 | (c5 & kCell) << 8 | c6 << 48);
        Store64(d + 32, (c6 & kCell) >> 16 | c7 << 24);
    }
    for (; i < n; ++i)
        std::memcpy(out + i * QV_OXA_RGBS_CELL_BYTES, in + i * DS::kRgbsCellBytes, QV_OXA_RGBS_CELL_BYTES);
}

#if defined(__x86_64__) || defined(__i386__)
// Sixteen cells (eight 16-byte loads of two cells each) make five 16-byte records. Load k's ten
// kept bytes land at record bytes 10k .. 10k + 9; each of the five stores is the OR of the byte
// shuffles of the two or three loads that reach it. Twelve shuffles in all.
struct PackShuffles {
    alignas(16) int8_t mask[12][16];
};

constexpr PackShuffles MakePackShuffles()
{
    PackShuffles s = {};
    int entry = 0;
    for (int store = 0; store < 5; ++store)
        for (int load = 0; load < 8; ++load) {
            bool reaches = false;
            for (int b = 0; b < 16; ++b) {
                const int kept = 16 * store + b - 10 * load;  // 0..9: that load's kept byte
                if (kept >= 0 && kept < 10) {
                    s.mask[entry][b] = static_cast<int8_t>(kept < 5 ? kept : kept + 3);
                    reaches = true;
                } else {
                    s.mask[entry][b] = -128;  // a zero byte
                }
            }
            if (reaches)
                ++entry;
        }
    return s;
}
constexpr PackShuffles kPackShuffles = MakePackShuffles();

__attribute__((target("ssse3"))) void PackCellsSsse3(uint8_t* __restrict out, const uint8_t* __restrict in, size_t n)
{
    const __m128i* m = reinterpret_cast<const __m128i*>(kPackShuffles.mask);
    const __m128i m0 = _mm_load_si128(m + 0), m1 = _mm_load_si128(m + 1), m2 = _mm_load_si128(m + 2);
    const __m128i m3 = _mm_load_si128(m + 3), m4 = _mm_load_si128(m + 4), m5 = _mm_load_si128(m + 5);
    const __m128i m6 = _mm_load_si128(m + 6), m7 = _mm_load_si128(m + 7), m8 = _mm_load_si128(m + 8);
    const __m128i m9 = _mm_load_si128(m + 9), m10 = _mm_load_si128(m + 10), m11 = _mm_load_si128(m + 11);
    size_t i = 0;
    for (; i + 16 <= n; i += 16) {
        const __m128i* s = reinterpret_cast<const __m128i*>(in + i * DS::kRgbsCellBytes);
        __m128i* d = reinterpret_cast<__m128i*>(out + i * QV_OXA_RGBS_CELL_BYTES);
        const __m128i x0 = _mm_loadu_si128(s), x1 = _mm_loadu_si128(s + 1), x2 = _mm_loadu_si128(s + 2);
        const __m128i x3 = _mm_loadu_si128(s + 3), x4 = _mm_loadu_si128(s + 4), x5 = _mm_loadu_si128(s + 5);
        const __m128i x6 = _mm_loadu_si128(s + 6), x7 = _mm_loadu_si128(s + 7);
        _mm_storeu_si128(d, _mm_or_si128(_mm_shuffle_epi8(x0, m0), _mm_shuffle_epi8(x1, m1)));
        _mm_storeu_si128(d + 1, _mm_or_si128(_mm_or_si128(_mm_shuffle_epi8(x1, m2), _mm_shuffle_epi8(x2, m3)),
                                             _mm_shuffle_epi8(x3, m4)));
        _mm_storeu_si128(d + 2, _mm_or_si128(_mm_shuffle_epi8(x3, m5), _mm_shuffle_epi8(x4, m6)));
        _mm_storeu_si128(d + 3, _mm_or_si128(_mm_or_si128(_mm_shuffle_epi8(x4, m7), _mm_shuffle_epi8(x5, m8)),
                                             _mm_shuffle_epi8(x6, m9)));
        _mm_storeu_si128(d + 4, _mm_or_si128(_mm_shuffle_epi8(x6, m10), _mm_shuffle_epi8(x7, m11)));
    }
    PackCellsReference(out + i * QV_OXA_RGBS_CELL_BYTES, in + i * DS::kRgbsCellBytes, n - i);
}

bool HasSsse3()
{
    __builtin_cpu_init();
    return __builtin_cpu_supports("ssse3");
}
#endif

using PackKernel = void (*)(uint8_t* __restrict, const uint8_t* __restrict, size_t);

// Chosen once, for the processor the process runs on.
PackKernel FastestPack()
{
#if defined(__x86_64__) || defined(__i386__)
    if (HasSsse3())
        return &PackCellsSsse3;
#endif
    return &PackCellsReference;
}

std::atomic<bool> g_referenceKernels{false};

void PackCells(uint8_t* __restrict out, const uint8_t* __restrict in, size_t n)
{
    static const PackKernel fastest = FastestPack();
    (g_referenceKernels.load(std::memory_order_relaxed) ? &PackCellsReference : fastest)(out, in, n);
}

// AF cells {u16 first, u16 second} into the two planes; four cells a step where SSE2 is part of
// the instruction set (every x86-64 processor).
void SplitAfCells(int32_t* __restrict first, int32_t* __restrict second, const uint8_t* __restrict af, size_t n)
{
    size_t i = 0;
#if defined(__SSE2__)
    if (!g_referenceKernels.load(std::memory_order_relaxed)) {
        const __m128i low = _mm_set1_epi32(0xFFFF);
        for (; i + 4 <= n; i += 4) {
            const __m128i cells = _mm_loadu_si128(reinterpret_cast<const __m128i*>(af + i * DS::kAfCellBytes));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(first + i), _mm_and_si128(cells, low));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(second + i), _mm_srli_epi32(cells, 16));
        }
    }
#endif
    for (; i < n; ++i) {
        uint32_t cell;
        std::memcpy(&cell, af + i * DS::kAfCellBytes, sizeof cell);
        first[i] = static_cast<int32_t>(cell & 0xFFFF);
        second[i] = static_cast<int32_t>(cell >> 16);
    }
}

}  // namespace

void StatisticsConverter::UseReferenceKernels(bool reference)
{
    g_referenceKernels.store(reference, std::memory_order_relaxed);
}

int32_t StatisticsConverter::Convert(const DriverStatisticsRecord* record, uint32_t exposureIndex,
                                     qv_oxa_rgbs_grid** rgbsOut, qv_oxa_af_grid** afOut, void** thirdOut)
{
    if (!record || !record->header || !record->gridData)
        return QV_ERR_CORRUPTED;
    if (exposureIndex >= Hemvo2500_StatisticsConverter::kExposures)
        return QV_ERR_ARGUMENT;
    // The whole header is checked before any record changes: a refused buffer writes nothing.
    if ((rgbsOut && !RgbsFits(*record, exposureIndex)) || (afOut && !AfFits(*record, exposureIndex)))
        return QV_ERR_CORRUPTED;
    currentIndex_ = exposureIndex;
    if (rgbsOut) {
        ConvertRgbs(*record, exposureIndex);
        *rgbsOut = RgbsRecord(exposureIndex);
    }
    if (afOut) {
        ConvertAf(*record, exposureIndex);
        *afOut = AfRecord(exposureIndex);
    }
    if (thirdOut)
        *thirdOut = Third(exposureIndex);
    return 0;
}

Hemvo2500_StatisticsConverter::~Hemvo2500_StatisticsConverter()
{
    Deinit();
}

int32_t Hemvo2500_StatisticsConverter::Init()
{
    Deinit();
    const size_t cells = size_t{kMaxWidth} * kMaxHeight;
    for (uint32_t e = 0; e < kExposures; ++e) {
        rgbs_[e].cells = static_cast<uint8_t*>(std::calloc(cells, QV_OXA_RGBS_CELL_BYTES));
        af_[e].planes[0] = static_cast<int32_t*>(std::calloc(cells, sizeof(int32_t)));
        af_[e].planes[1] = static_cast<int32_t*>(std::calloc(cells, sizeof(int32_t)));
        if (!rgbs_[e].cells || !af_[e].planes[0] || !af_[e].planes[1]) {
            Deinit();
            return QV_ERR_NO_MEMORY;
        }
    }
    return 0;
}

void Hemvo2500_StatisticsConverter::Deinit()
{
    for (uint32_t e = 0; e < kExposures; ++e) {
        std::free(const_cast<uint8_t*>(rgbs_[e].cells));
        std::free(af_[e].planes[0]);
        std::free(af_[e].planes[1]);
        rgbs_[e] = {};
        af_[e] = {};
    }
}

// The driver's header as the conversion reads it.
struct Hemvo2500_StatisticsConverter::Geometry {
    uint8_t rw, rh, rwExp, rhExp, aw, ah, awExp, ahExp;
    int32_t rx, ry, ax, ay;
    bool fullCoverage;          // the AF grid is taken as it is
    uint16_t placedWidth, placedHeight;  // else: the grid it is placed in
    int32_t colOffset, rowOffset;
};

Hemvo2500_StatisticsConverter::Geometry Hemvo2500_StatisticsConverter::ReadGeometry(const DriverStatisticsRecord& r)
{
    Geometry g = {};
    g.rw = HeaderU8(r, DS::kRgbsWidth);
    g.rh = HeaderU8(r, DS::kRgbsHeight);
    g.rwExp = HeaderU8(r, DS::kRgbsWidthExp);
    g.rhExp = HeaderU8(r, DS::kRgbsHeightExp);
    g.aw = HeaderU8(r, DS::kAfWidth);
    g.ah = HeaderU8(r, DS::kAfHeight);
    g.awExp = HeaderU8(r, DS::kAfWidthExp);
    g.ahExp = HeaderU8(r, DS::kAfHeightExp);
    g.rx = HeaderU16(r, DS::kRgbsOriginX);
    g.ry = HeaderU16(r, DS::kRgbsOriginY);
    g.ax = HeaderU16(r, DS::kAfOriginX);
    g.ay = HeaderU16(r, DS::kAfOriginY);
    return g;
}

bool Hemvo2500_StatisticsConverter::RgbsFits(const DriverStatisticsRecord& r, uint32_t e)
{
    // 80 x 60 cells of 8 bytes end well before the AF cells, so the grid limit bounds the read.
    static_assert(DS::kGridOffset + size_t{kMaxWidth} * kMaxHeight * DS::kRgbsCellBytes <= DS::kAfOffset,
                  "the largest RGBS grid lies inside the buffer");
    const Geometry g = ReadGeometry(r);
    return rgbs_[e].cells && g.rw <= kMaxWidth && g.rh <= kMaxHeight;
}

bool Hemvo2500_StatisticsConverter::AfFits(const DriverStatisticsRecord& r, uint32_t e)
{
    Geometry g = ReadGeometry(r);
    return af_[e].planes[0] && Place(&g);
}

// Decides where the AF grid goes; false when the header cannot be converted safely: a grid past
// the buffer or the planes, a block exponent of 0 (blocks of 2^(e-1)) or past 16 bits, or a
// window that would land outside the grid it is placed in.
bool Hemvo2500_StatisticsConverter::Place(Geometry* g)
{
    if (size_t{g->aw} * g->ah > DS::kAfCellsMax || g->aw > kMaxWidth || g->ah > kMaxHeight || g->rw > kMaxWidth ||
        g->rh > kMaxHeight)
        return false;
    for (uint8_t exponent : {g->awExp, g->ahExp, g->rwExp, g->rhExp})
        if (exponent < 1 || exponent > kMaxExponent)
            return false;
    const uint64_t afArea = (uint64_t{1} << (g->awExp - 1)) * (uint64_t{1} << (g->ahExp - 1)) * g->aw * g->ah;
    const uint64_t rgbsArea = (uint64_t{1} << (g->rhExp - 1)) * (uint64_t{1} << (g->rwExp - 1)) * g->rw * g->rh;
    // An empty RGBS area has nothing to place into: the AF grid is taken as it is.
    g->fullCoverage = rgbsArea == 0 || afArea * 100 / rgbsArea >= kAfCoverageThreshold;
    if (g->fullCoverage)
        return true;
    const uint64_t width = ((uint64_t{1} << g->rwExp) * g->rw) >> g->awExp;
    const uint64_t height = ((uint64_t{1} << g->rhExp) * g->rh) >> g->ahExp;
    g->colOffset = (g->ax - g->rx) >> g->awExp;
    g->rowOffset = (g->ay - g->ry) >> g->ahExp;
    if (width > kMaxWidth || height > kMaxHeight || g->colOffset < 0 || g->rowOffset < 0 ||
        g->colOffset + g->aw > static_cast<int64_t>(width) || g->rowOffset + g->ah > static_cast<int64_t>(height))
        return false;
    g->placedWidth = static_cast<uint16_t>(width);
    g->placedHeight = static_cast<uint16_t>(height);
    return true;
}

void Hemvo2500_StatisticsConverter::ConvertRgbs(const DriverStatisticsRecord& r, uint32_t e)
{
    const Geometry g = ReadGeometry(r);
    PackCells(const_cast<uint8_t*>(rgbs_[e].cells), r.gridData, size_t{g.rw} * g.rh);
    rgbs_[e].width = g.rw;
    rgbs_[e].height = g.rh;
}

void Hemvo2500_StatisticsConverter::ConvertAf(const DriverStatisticsRecord& r, uint32_t e)
{
    Geometry g = ReadGeometry(r);
    Place(&g);  // checked by AfFits
    qv_oxa_af_grid& grid = af_[e];
    const uint8_t* af = r.header - DS::kHeaderOffset + DS::kAfOffset;
    grid.block_width = static_cast<uint16_t>(1u << (g.awExp - 1));
    grid.block_height = static_cast<uint16_t>(1u << (g.ahExp - 1));
    if (g.fullCoverage) {
        grid.width = g.aw;
        grid.height = g.ah;
        SplitAfCells(grid.planes[0], grid.planes[1], af, size_t{g.aw} * g.ah);
        return;
    }
    // A small AF window: placed inside a grid the size of the RGBS area, the other cells keep
    // their values.
    grid.width = g.placedWidth;
    grid.height = g.placedHeight;
    for (size_t row = 0; row < g.ah; ++row)
        for (size_t col = 0; col < g.aw; ++col) {
            const uint8_t* cell = af + (row * g.aw + col) * DS::kAfCellBytes;
            const size_t index = (static_cast<size_t>(g.rowOffset) + row) * g.placedWidth +
                                 static_cast<size_t>(g.colOffset) + col;
            grid.planes[0][index] = ReadU16(cell);
            grid.planes[1][index] = ReadU16(cell + 2);
        }
}

void* Hemvo2500_StatisticsConverter::Third(uint32_t)
{
    return third_;
}

qv_oxa_rgbs_grid* Hemvo2500_StatisticsConverter::RgbsRecord(uint32_t e)
{
    return &rgbs_[e];
}

qv_oxa_af_grid* Hemvo2500_StatisticsConverter::AfRecord(uint32_t e)
{
    return &af_[e];
}

}  // namespace qv
