// Digital video stabilisation of one camera: the corner motion-statistics converter and one
// stabiliser per output pipe (main and second), made with the library instances and released
// before them. At each video format both stabilisers and the converter are set up at half the
// stream size, and the converter's statistics configuration goes into the ISP parameter
// buffer. Each frame the driver's corner statistics are converted once and handed to both
// stabilisers, one step of each runs (convert, set statistics, execute, take the table, as the
// library's calling order has it), and the main pipe's new morph table goes to the driver.
//
// The second (still) pipe sees the same sensor frames as the main pipe and the engine learns
// one output size, the sensor mode's: its stabiliser takes the main pipe's configuration, so a
// still taken from the video is framed as the video is. Its table reaches the driver inside
// the second pipe's own parameter buffer (the runtime record of that pipe points at it): the
// 56-byte table payload of the driver method names no pipe, and a second table sent there
// would be taken for the video pipe's.
//
// Driver protocol of this stretch (KSMETHODSETID_3AData, flags 1): id 3 fills the 3180-byte
// corner statistics buffer; id 4 takes the 56-byte morph table. The ISP parameter buffer holds
// the 58-byte statistics configuration at 287,098 with its flag at 287,156, the one place of
// that size the block table leaves free.
//
// On the modules that zoom by region (platform DVK1) each stabiliser, once configured, is put
// in zoom mode 1 and given its region before anything else, and each zoom change sets the
// region again beside the magnitude. The region is the window the output covers at the zoom
// in the other modules' mode (centred, the input less envelope and margin, over the
// magnitude), so the framing does not depend on the module; it always lies inside the
// envelope, also with no zoom. A new configuration keeps the zoom in force.
//
// The runtime record of each pipe carries what the ISP-configuration library may read of the
// frame: `dvs_output` and `dvs_table` the pipe's morph table (the stabiliser's output, which
// the library writes into the pipe's warp block), `dvs_grid` the statistics configuration (the
// corner search grid). All null while stabilisation is off.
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

// The library calls of the configuration and zoom stretch, in one table so that a test can see
// their order; Library() is the stabilisation library itself.
struct StabiliserCalls {
    int32_t (*config)(qv_dvs_handle*, const qv_dvs_configuration*, float zoomFactor);
    int32_t (*setZoomMode)(qv_dvs_handle*, uint32_t mode);
    int32_t (*setZoomRegion)(qv_dvs_handle*, const qv_dvs_zoom_region*);
    int32_t (*setNonBlankRatio)(qv_dvs_handle*, float ratio);
    int32_t (*allocateMorphTable)(qv_dvs_handle*, qv_dvs_morph_table**);
    int32_t (*setZoomMagnitude)(qv_dvs_handle*, float magnitude);
    static const StabiliserCalls& Library();
};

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
    // The zoom region of a configuration at a zoom magnitude (1 or more).
    static qv_dvs_zoom_region ZoomRegionFor(const qv_dvs_configuration& c, float magnitude);

    // Sets both pipes up for a video stream (mode: the configured motion mode, 0 none) and,
    // with `ispBuffer` (qv::IspBuffer::kBytes), places the statistics configuration there. True
    // when stabilisation runs for the stream; a configuration the main pipe's stabiliser
    // refuses leaves it off, one only the second refuses leaves the second pipe without.
    // `zoomByRegion`: the module zooms by region (zoom mode 1).
    bool Configure(uint32_t width, uint32_t height, uint32_t fps, uint32_t mode, uint8_t* ispBuffer,
                   bool zoomByRegion = false);
    bool Active() const { return active_; }
    bool PipeActive(Pipe pipe) const { return active_ && tables_[pipe] != nullptr; }

    // One frame: corner statistics from the driver, conversion, then for each pipe statistics,
    // step and table; the main pipe's table, when its new-table flag is set, goes to the
    // driver. `main` and `second` (may be null) are the pipes' runtime records. A failed read
    // or conversion runs the steps without vectors.
    HRESULT Run(IKsControl* driver, uint16_t lensPosition, NPX3WEXRuntimeParams* main,
                NPX3WEXRuntimeParams* second = nullptr);

    // A zoom change (magnitude = 1 / the field's factor) on every stabiliser; with zoom by
    // region also the region. Kept for the next configuration.
    void SetZoom(float magnitude);
    float ZoomMagnitude() const { return magnitude_; }
    void UseCalls(const StabiliserCalls& calls) { calls_ = &calls; }

    const qv_dvs_morph_table* Table(Pipe pipe = kMain) const { return tables_[pipe]; }
    qv_dvs_handle* Handle(Pipe pipe) const { return dvs_[pipe]; }
    // This frame's converted motion vectors; null when the driver gave none.
    const qv_dvs_statistics* Vectors() const { return vectors_; }
    uint32_t TablesSent() const { return tablesSent_; }

private:
    void FreeTables();
    // One pipe's step on this frame's vectors; its record takes the frame's pointers.
    bool Step(Pipe pipe, uint16_t lensPosition, NPX3WEXRuntimeParams* params);

    qv_me_corner* corner_ = nullptr;
    qv_me_corner_statistics* statistics_ = nullptr;
    qv_dvs_handle* dvs_[kPipes] = {};
    qv_dvs_morph_table* tables_[kPipes] = {};
    qv_me_corner_statistics_config config_ = {};
    qv_dvs_statistics* vectors_ = nullptr;
    const StabiliserCalls* calls_ = &StabiliserCalls::Library();
    qv_dvs_configuration dvsConfig_ = {};
    bool configured_ = false;  // dvsConfig_ is the stabilisers' configuration
    bool zoomByRegion_ = false;
    float magnitude_ = 1.0f;
    bool active_ = false;
    uint32_t tablesSent_ = 0;
};

// The stabilisation-enable test at a new sensor mode: a configured motion mode (registry
// DvsNumAxis) and the driver's stabilisation feature on, a running capture mode, and a stream
// the stabiliser takes. The stream size is the sensor mode's output size (u32 at 668 and 672).
// Configures `stabilisation` when the test passes, zooming by region on platform DVK1; false
// leaves it off.
bool PrepareStabilisation(Stabilisation* stabilisation, const EngineConfig* config, const uint8_t* sensorMode,
                          size_t sensorModeBytes, uint32_t fps, int32_t captureMode, uint8_t* ispBuffer);

}  // namespace Engine
