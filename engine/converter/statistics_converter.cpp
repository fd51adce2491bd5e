#include "engine/converter/statistics_converter.h"

#include <cstdlib>
#include <cstring>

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

}  // namespace

int32_t StatisticsConverter::Convert(const DriverStatisticsRecord* record, uint32_t exposureIndex,
                                     qv_oxa_rgbs_grid** rgbsOut, qv_oxa_af_grid** afOut, void** thirdOut)
{
    if (!record || !record->header || !record->gridData)
        return QV_ERR_CORRUPTED;
    if (exposureIndex >= Hemvo2500_StatisticsConverter::kExposures)
        return QV_ERR_ARGUMENT;
    currentIndex_ = exposureIndex;
    if (rgbsOut) {
        const int32_t status = ConvertRgbs(*record, exposureIndex);
        if (status != 0)
            return status;
        *rgbsOut = RgbsRecord(exposureIndex);
    }
    if (afOut) {
        const int32_t status = ConvertAf(*record, exposureIndex);
        if (status != 0)
            return status;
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

int32_t Hemvo2500_StatisticsConverter::ConvertRgbs(const DriverStatisticsRecord& r, uint32_t e)
{
    const uint8_t width = HeaderU8(r, DS::kRgbsWidth), height = HeaderU8(r, DS::kRgbsHeight);
    if (!rgbs_[e].cells || width > kMaxWidth || height > kMaxHeight)
        return QV_ERR_ARGUMENT;
    uint8_t* cells = const_cast<uint8_t*>(rgbs_[e].cells);
    const size_t n = size_t{width} * height;
    for (size_t i = 0; i < n; ++i)
        std::memcpy(cells + i * QV_OXA_RGBS_CELL_BYTES, r.gridData + i * DS::kRgbsCellBytes, QV_OXA_RGBS_CELL_BYTES);
    rgbs_[e].width = width;
    rgbs_[e].height = height;
    return 0;
}

int32_t Hemvo2500_StatisticsConverter::ConvertAf(const DriverStatisticsRecord& r, uint32_t e)
{
    const uint8_t aw = HeaderU8(r, DS::kAfWidth), ah = HeaderU8(r, DS::kAfHeight);
    const uint8_t awExp = HeaderU8(r, DS::kAfWidthExp), ahExp = HeaderU8(r, DS::kAfHeightExp);
    const uint8_t rw = HeaderU8(r, DS::kRgbsWidth), rh = HeaderU8(r, DS::kRgbsHeight);
    const uint8_t rwExp = HeaderU8(r, DS::kRgbsWidthExp), rhExp = HeaderU8(r, DS::kRgbsHeightExp);
    qv_oxa_af_grid& grid = af_[e];
    // The AF cells must lie inside the buffer and fit the planes; the exponents count from 1.
    if (!grid.planes[0] || size_t{aw} * ah > DS::kAfCellsMax || aw > kMaxWidth || ah > kMaxHeight || awExp < 1 ||
        ahExp < 1 || rwExp < 1 || rhExp < 1 || awExp > kMaxExponent || ahExp > kMaxExponent ||
        rwExp > kMaxExponent || rhExp > kMaxExponent)
        return QV_ERR_ARGUMENT;
    const uint8_t* af = r.header - DS::kHeaderOffset + DS::kAfOffset;

    const uint64_t afArea = (uint64_t{1} << (awExp - 1)) * (uint64_t{1} << (ahExp - 1)) * aw * ah;
    const uint64_t rgbsArea = (uint64_t{1} << (rhExp - 1)) * (uint64_t{1} << (rwExp - 1)) * rw * rh;
    const uint64_t coverage = rgbsArea ? afArea * 100 / rgbsArea : 0;
    grid.block_width = static_cast<uint16_t>(1u << (awExp - 1));
    grid.block_height = static_cast<uint16_t>(1u << (ahExp - 1));
    if (coverage >= kAfCoverageThreshold) {
        grid.width = aw;
        grid.height = ah;
        const size_t n = size_t{aw} * ah;
        for (size_t i = 0; i < n; ++i) {
            grid.planes[0][i] = ReadU16(af + i * DS::kAfCellBytes);
            grid.planes[1][i] = ReadU16(af + i * DS::kAfCellBytes + 2);
        }
        return 0;
    }
    // A small AF window: placed inside a grid the size of the RGBS area, the other cells keep
    // their values.
    const uint16_t width = static_cast<uint16_t>(((uint32_t{1} << rwExp) * rw) >> awExp);
    const uint16_t height = static_cast<uint16_t>(((uint32_t{1} << rhExp) * rh) >> ahExp);
    if (width > kMaxWidth || height > kMaxHeight)
        return QV_ERR_ARGUMENT;
    const int32_t colOffset = (static_cast<int32_t>(HeaderU16(r, DS::kAfOriginX)) - HeaderU16(r, DS::kRgbsOriginX)) >> awExp;
    const int32_t rowOffset = (static_cast<int32_t>(HeaderU16(r, DS::kAfOriginY)) - HeaderU16(r, DS::kRgbsOriginY)) >> ahExp;
    grid.width = width;
    grid.height = height;
    for (int32_t row = 0; row < ah; ++row)
        for (int32_t col = 0; col < aw; ++col) {
            const int32_t x = colOffset + col, y = rowOffset + row;
            // Cells that would land outside the grid are dropped rather than written past it.
            if (x < 0 || y < 0 || x >= width || y >= height)
                continue;
            const uint8_t* cell = af + (size_t{static_cast<uint32_t>(row)} * aw + static_cast<uint32_t>(col)) * DS::kAfCellBytes;
            const size_t index = size_t{static_cast<uint32_t>(y)} * width + static_cast<uint32_t>(x);
            grid.planes[0][index] = ReadU16(cell);
            grid.planes[1][index] = ReadU16(cell + 2);
        }
    return 0;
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
