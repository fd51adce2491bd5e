// The library instances of one camera, made whole or not at all: the driver buffer, the
// makernote container, the characterisation, the configuration pipes with their TRN_WEX
// instances, the statistics converter and the 3A handle made from the tuning, the NVM and the
// persisted 3A data; for an RGB-IR camera an infrared channel beside it (own characterisation,
// pipe, TRN_WEX and 3A handle). Beside the instances it keeps what they read every frame: the
// four runtime parameter records and the sensor-event record.
//
// Every pointer handed out is null while the set is absent (before Init, after a failed
// creation or a release): a caller checks it before each use. Results the 3A handle hands out
// point into its memory, so Release clears them from the runtime records.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "engine/converter/statistics_converter.h"
#include "engine/driver_protocol.h"
#include "engine/isp/library_factory.h"
#include "engine/isp/wex_instances.h"
#include "engine/stabilisation/stabilisation.h"
#include "qv/qv_oxa_statistics.h"

namespace Engine {

// What one creation is made from.
struct LibrarySources {
    IKsControl* driver = nullptr;    // pipes send on it; the persisted data is read from it
    qv_binary_data tuning = {};      // the tuning blob (data after its size word)
    qv_binary_data nvm = {};         // empty: none
    qv_log_env log = {};
    bool dvk1Platform = false;   // platform tag DVK1
    uint8_t cameraPosition = 0;  // of the sensor descriptor
};

// The accelerometer event handed to the 3A library with each frame's statistics; its
// timestamp is written before every hand-over.
struct SensorEventRecord {
    qv_oxa_sensor_event event;
    qv_oxa_sensor_events events;
};

class LibrarySet {
public:
    // The 3A library's statistics grid limit and inputs per frame.
    static constexpr uint32_t kGridMax = 150;
    static constexpr uint32_t kInputs = 2, kInfraredInputs = 1;
    // The engine's makernote: section 1 of 56000 bytes, section 2 ending at 0x1B000.
    static constexpr uint32_t kMakernoteType = 1, kMakernoteSection1 = 56000, kMakernoteSection2End = 0x1B000;
    // Exposures of a set whose grids the converter keeps.
    static constexpr uint32_t kExposures = qv::Hemvo2500_StatisticsConverter::kExposures;

    enum class Channel { Primary, Infrared };

    LibrarySet();
    ~LibrarySet();
    LibrarySet(const LibrarySet&) = delete;
    LibrarySet& operator=(const LibrarySet&) = delete;

    // The primary set in its stated order; an earlier set is released first. E_OUTOFMEMORY
    // without the driver buffer (or the converter's grids), E_FAIL for any other missing
    // instance; then nothing of the set is left. A missing makernote container is traced and
    // the set goes on without makernotes.
    HRESULT Create(const LibrarySources& sources);
    // The infrared channel beside a made primary set: no persisted data, one statistics input,
    // the main runtime record. A failure leaves the infrared channel absent.
    HRESULT CreateInfrared(const LibrarySources& sources);
    // 3A handles, characterisations, TRN_WEX instances before their pipes, makernote, driver
    // buffer; the converter stays for the next creation.
    void Release();
    void ReleaseInfrared();
    // Release and the converter: nothing is left.
    void ReleaseAll();

    bool Made() const { return oxa_ != nullptr; }
    // Mode 0 or 2 the primary channel, 1 the infrared one (when it was made); false, and
    // nothing changes, otherwise. The choice outlives a release and a new creation.
    bool Select(int32_t mode);
    Channel Selected() const { return selected_; }

    // ---- the selected channel (what the frame loop runs)
    qv_oxa_handle* Selected3A() const;
    TRN_WEX* SelectedWex() const;
    ConfigurationPipe* SelectedPipe() const;

    // ---- the primary channel
    qv_oxa_handle* Handle3A() const { return oxa_; }
    const qv_cmc_t* Characterisation() const { return cmc_; }
    qv_mkn* Makernote() const { return makernote_; }
    WexInstances& Wex() { return wex_; }
    const WexInstances& Wex() const { return wex_; }
    qv::Hemvo2500_StatisticsConverter* Converter() const { return converter_.get(); }
    // The engine's 288,188-byte copy of the buffer last sent; null while absent.
    uint8_t* DriverBuffer() { return driverBuffer_.empty() ? nullptr : driverBuffer_.data(); }
    // Grid records of each exposure of a set as the converter last gave them; cleared at each
    // creation, since they point into the converter.
    qv_oxa_rgbs_grid* rgbsGrids[kExposures] = {};
    qv_oxa_af_grid* afGrids[kExposures] = {};

    // ---- the infrared channel
    qv_oxa_handle* Infrared3A() const { return infraredOxa_; }
    const qv_cmc_t* InfraredCharacterisation() const { return infraredCmc_; }

    // ---- what the instances read
    // The main pipe's record (also the multi-exposure and infrared instances' construction
    // record), the second pipe's, and the two per-exposure records of a multi-exposure run.
    NPX3WEXRuntimeParams mainParams = {};
    NPX3WEXRuntimeParams secondParams = {};
    NPX3WEXRuntimeParams multiParams[2] = {};
    SensorEventRecord sensorEvents = {};
    // The optics record's seventh u16 (0 without the record), and on DVK1 30 for the module at
    // position 5, else 23 (0 on other platforms).
    uint16_t lensValue = 0;
    uint16_t platformLensValue = 0;
    unsigned dumpCount = 0;  // WexDumpsCount
    // Made beside the instances by the engine; released before them.
    Stabilisation stabilisation;

    // The persisted 3A data the handle was made with; empty when the driver's was not usable.
    const std::vector<uint8_t>& PersistedData() const { return persisted_; }

private:
    void ResetSensorEvents();
    void ClearLibraryResults();

    Channel selected_ = Channel::Primary;
    std::vector<uint8_t> driverBuffer_;
    qv_mkn* makernote_ = nullptr;
    qv_cmc_t* cmc_ = nullptr;
    WexInstances wex_;
    std::unique_ptr<qv::Hemvo2500_StatisticsConverter> converter_;
    std::vector<uint8_t> persisted_;
    qv_oxa_handle* oxa_ = nullptr;
    qv_cmc_t* infraredCmc_ = nullptr;
    qv_oxa_handle* infraredOxa_ = nullptr;
};

}  // namespace Engine
