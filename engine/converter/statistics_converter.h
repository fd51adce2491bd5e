// The driver's statistics buffer turned into the grid records of the 3A library's statistics
// input: the RGBS grid and the AF grid of each exposure of a set. Portable: the engine and the
// native closed-loop runner share it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "qv/qv_err.h"
#include "qv/qv_oxa_statistics.h"

namespace qv {

// The driver's wire layout (little-endian).
namespace DriverStatistics {
constexpr size_t kBufferBytes = 136520;
constexpr size_t kHeaderOffset = 24;  // the header record starts here
constexpr size_t kGridOffset = 64;    // RGBS cells, 8 bytes each, row-major
constexpr size_t kRgbsCellBytes = 8;
constexpr size_t kAfOffset = 126528;  // AF cells, two u16 each, row-major
constexpr size_t kAfCellBytes = 4;
// Buffer offsets of the header fields.
constexpr size_t kCaptureKind = 0;  // u32
constexpr size_t kTimestamp = 8;    // u64, 100-ns units
constexpr size_t kFrameNumber = 16; // u32
constexpr size_t kRgbsWidth = 34, kRgbsHeight = 35, kRgbsWidthExp = 36, kRgbsHeightExp = 37;
constexpr size_t kRgbsOriginX = 38, kRgbsOriginY = 40;
constexpr size_t kAfWidth = 42, kAfHeight = 43, kAfWidthExp = 44, kAfHeightExp = 45;
constexpr size_t kAfOriginX = 46, kAfOriginY = 48;
// AF cells the buffer holds after its AF offset.
constexpr size_t kAfCellsMax = (kBufferBytes - kAfOffset) / kAfCellBytes;
}  // namespace DriverStatistics

// {pointer to the buffer header (buffer + 24), pointer to the grid data (buffer + 64)}; both
// must lie in one buffer of DriverStatistics::kBufferBytes.
struct DriverStatisticsRecord {
    const uint8_t* header;
    const uint8_t* gridData;
};

class StatisticsConverter {
public:
    virtual ~StatisticsConverter() = default;
    virtual int32_t Init() { return 0; }
    virtual void Deinit() {}
    // 8 for a null record or a header whose grids do not fit the records or the buffer (then
    // nothing is written); QV_ERR_ARGUMENT for an exposure index past the set. Else the current
    // index is set, each non-null out takes that exposure's record, and the result is 0.
    virtual int32_t Convert(const DriverStatisticsRecord* record, uint32_t exposureIndex, qv_oxa_rgbs_grid** rgbsOut,
                            qv_oxa_af_grid** afOut, void** thirdOut);
    // The packing has a plain reference and a faster kernel for the processor; true forces the
    // reference (for comparing the two).
    static void UseReferenceKernels(bool reference);

protected:
    // Checked before either conversion runs.
    virtual bool RgbsFits(const DriverStatisticsRecord& record, uint32_t exposureIndex) = 0;
    virtual bool AfFits(const DriverStatisticsRecord& record, uint32_t exposureIndex) = 0;
    virtual void ConvertRgbs(const DriverStatisticsRecord& record, uint32_t exposureIndex) = 0;
    virtual void ConvertAf(const DriverStatisticsRecord& record, uint32_t exposureIndex) = 0;
    virtual void* Third(uint32_t exposureIndex) = 0;
    virtual qv_oxa_rgbs_grid* RgbsRecord(uint32_t exposureIndex) = 0;
    virtual qv_oxa_af_grid* AfRecord(uint32_t exposureIndex) = 0;
    uint32_t currentIndex_ = 0;
};

class Hemvo2500_StatisticsConverter final : public StatisticsConverter {
public:
    static constexpr uint32_t kExposures = 3;
    static constexpr uint16_t kMaxWidth = 80, kMaxHeight = 60;
    static constexpr uint32_t kAfCoverageThreshold = 90;  // percent

    Hemvo2500_StatisticsConverter() = default;
    ~Hemvo2500_StatisticsConverter() override;
    Hemvo2500_StatisticsConverter(const Hemvo2500_StatisticsConverter&) = delete;
    Hemvo2500_StatisticsConverter& operator=(const Hemvo2500_StatisticsConverter&) = delete;

    // Allocates the cells and planes of the three exposures (zeroed); 0, or QV_ERR_NO_MEMORY.
    int32_t Init() override;
    void Deinit() override;

protected:
    bool RgbsFits(const DriverStatisticsRecord& record, uint32_t exposureIndex) override;
    bool AfFits(const DriverStatisticsRecord& record, uint32_t exposureIndex) override;
    void ConvertRgbs(const DriverStatisticsRecord& record, uint32_t exposureIndex) override;
    void ConvertAf(const DriverStatisticsRecord& record, uint32_t exposureIndex) override;
    void* Third(uint32_t exposureIndex) override;
    qv_oxa_rgbs_grid* RgbsRecord(uint32_t exposureIndex) override;
    qv_oxa_af_grid* AfRecord(uint32_t exposureIndex) override;

private:
    struct Geometry;
    static Geometry ReadGeometry(const DriverStatisticsRecord& record);
    static bool Place(Geometry* geometry);

    qv_oxa_rgbs_grid rgbs_[kExposures] = {};
    qv_oxa_af_grid af_[kExposures] = {};
    uint8_t third_[80] = {};
};

}  // namespace qv
