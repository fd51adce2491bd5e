// Digital video stabilisation of one camera: the corner motion-statistics converter and one
// stabiliser per output pipe (main and second), made with the library instances and released
// before them. At each video format the main pipe's stabiliser and the converter are set up at
// half the stream size, and the converter's statistics configuration goes into the ISP
// parameter buffer. Each frame the driver's corner statistics are converted and handed to the
// stabiliser, one step runs, and a new morph table goes to the driver.
//
// Driver protocol of this stretch (KSMETHODSETID_3AData, flags 1): id 3 fills the 3180-byte
// corner statistics buffer; id 4 takes the 56-byte morph table. The ISP parameter buffer holds
// the 58-byte statistics configuration at 287,098 with its flag at 287,156, the one place of
// that size the block table leaves free.
//
// The runtime record carries what the ISP-configuration library may read of the frame:
// `dvs_output` the converted motion vectors, `dvs_table` the morph table, `dvs_grid` the
// statistics configuration (the corner search grid). All null while stabilisation is off.
//
// Callers hold the engine's 3A lock.
#pragma once

#include <windows.h>

#include <cstddef>
#include <cstdint>

#include "platform/wex/trn_wex.h"
#include "qv/qv_dvs.h"

struct IKsControl;

namespace Engine {

struct EngineConfig;

class Stabilisation {
public:
    static constexpr uint32_t k3ADataCornerStatistics = 3;
    static constexpr uint32_t k3ADataMorphTable = 4;
    static constexpr size_t kStatisticsConfigOffset = 287098;
    static constexpr size_t kStatisticsConfigFlag = 287156;
    enum Pipe { kMain = 0, kSecond = 1, kPipes = 2 };

    Stabilisation() = default;
    ~Stabilisation() { Release(); }
    Stabilisation(const Stabilisation&) = delete;
    Stabilisation& operator=(const Stabilisation&) = delete;

    // The converter, its statistics buffer and both stabilisers; the DVS tuning record is read
    // from `tuning` (may be null) and the lens records from `characterisation` (may be null).
    // E_OUTOFMEMORY, and nothing kept, when any of them cannot be made.
    HRESULT Create(const qv_binary_data* tuning, const qv_cmc_t* characterisation);
    void Release();
    bool Made() const { return corner_ != nullptr; }

    // The configuration the engine gives a pipe's stabiliser for a stream of width x height at
    // fps frames per second: input and output half the stream, an eighth of it kept as the
    // stabilisation margin, envelope 4 x 4, luma cells 64 x 32, chroma cells 64 x 16, field 68
    // = 2, distortion correction on over the whole input.
    static qv_dvs_configuration ConfigurationFor(uint32_t width, uint32_t height, uint32_t fps, uint32_t mode);

    // Sets the main pipe up for a video stream (mode: the configured motion mode, 0 none) and,
    // with `ispBuffer` (qv::IspBuffer::kBytes), places the statistics configuration there. True
    // when stabilisation runs for the stream; a refused configuration leaves it off.
    bool Configure(uint32_t width, uint32_t height, uint32_t fps, uint32_t mode, uint8_t* ispBuffer);
    bool Active() const { return active_; }

    // One frame: corner statistics from the driver, conversion, statistics, step, table; a
    // table with its new-table flag set goes to the driver. `params` (may be null) takes the
    // frame's pointers. A failed read or conversion runs the step without vectors.
    HRESULT Run(IKsControl* driver, uint16_t lensPosition, NPX3WEXRuntimeParams* params);

    const qv_dvs_morph_table* Table() const { return table_; }
    qv_dvs_handle* Handle(Pipe pipe) const { return dvs_[pipe]; }
    uint32_t TablesSent() const { return tablesSent_; }

private:
    qv_me_corner* corner_ = nullptr;
    qv_me_corner_statistics* statistics_ = nullptr;
    qv_dvs_handle* dvs_[kPipes] = {};
    qv_dvs_morph_table* table_ = nullptr;
    qv_me_corner_statistics_config config_ = {};
    qv_dvs_statistics* vectors_ = nullptr;
    bool active_ = false;
    uint32_t tablesSent_ = 0;
};

// The stabilisation-enable test at a new sensor mode: a configured motion mode (registry
// DvsNumAxis) and the driver's stabilisation feature on, a running capture mode, and a stream
// the stabiliser takes. The stream size is the sensor mode's output size (u32 at 668 and 672).
// Configures `stabilisation` when the test passes; false leaves it off.
bool PrepareStabilisation(Stabilisation* stabilisation, const EngineConfig* config, const uint8_t* sensorMode,
                          size_t sensorModeBytes, uint32_t fps, int32_t captureMode, uint8_t* ispBuffer);

}  // namespace Engine
