/*
 * Runs the 3A loop of the infrared camera over a single ISP pipe. Init makes the libraries and
 * enables the driver's event, Start resets the run state, and each statistics event then leads to
 * one iteration: fetch, convert, hand to the 3A library, run the algorithms, send the exposure and
 * ISP parameters, and publish the frame's metadata. The run state is guarded by the infrared lock.
 * Exposure values meant for the colour engine are collected under that lock and delivered after it
 * is released, because the colour engine's 3A lock must be taken first.
 */
#include "engine/variants/engine_infrared.h"

#include <cstring>
#include <new>

#include "base/trace.h"
#include "engine/driver_protocol.h"
#include "engine/frame_metadata_ring.h"
#include "engine/isp/parameter_buffer.h"
#include "engine/setup/engine_3a.h"
#include "engine/setup/engine_defs.h"
#include "engine/setup/engine_environment.h"
#include "engine/setup/sensor_nvm.h"
#include "qv/qv_cmc.h"
#include "qv/qv_mkn.h"
#include "tuning/cpf_store.h"

namespace Engine {

namespace {

constexpr uint32_t kGridMax = 150;
constexpr uint32_t kInputs = 1;
constexpr uint32_t kMakernoteType = 1, kMakernoteSection1 = 56000, kMakernoteSection2End = 0x1B000;
constexpr ULONG kEventId = 0;
// Stabilisation steps of a start run at the lens position the infrared module has no lens for.
constexpr uint16_t kStabilisationLens = 100;

// Copies the bytes, so the offset in the record need not be aligned.
int64_t ReadI64(const uint8_t* p)
{
    int64_t v;
    std::memcpy(&v, p, sizeof(v));
    return v;
}

// The single pipe of the infrared channel.
class InfraredIspStage final : public IspStage {
public:
    // Both pointers are borrowed; DeinitLibraries therefore destroys the stage before the two
    // objects.
    InfraredIspStage(TRN_WEX* wex, ConfigurationPipe* pipe) : wex_(wex), pipe_(pipe) {}
    // Presence depends on the ISP library object, while Buffer and Send look only at the pipe.
    bool Present(WexInstance instance) const override { return instance == WexInstance::kMain && wex_ != nullptr; }
    int32_t Run(WexInstance instance, NPX3WEXRuntimeParams* params, int32_t count) override
    {
        return Present(instance) ? wex_->Run(params, count) : -1;
    }
    uint8_t* Buffer(WexInstance instance) override
    {
        return instance == WexInstance::kMain && pipe_ != nullptr ? pipe_->Buffer() : nullptr;
    }
    void Send(WexInstance instance, uint32_t frameKind) override
    {
        if (instance == WexInstance::kMain && pipe_ != nullptr)
            pipe_->Send(frameKind);
    }

private:
    TRN_WEX* wex_;
    ConfigurationPipe* pipe_;
};

}  // namespace

// Comparing the terminator makes the sensor name an exact match: a longer name that starts the
// same way is refused. The hardware id comparison is bounded by its field, so an id that fills it
// without a terminator is not read past the end.
bool IsIrSensor(const SensorDescriptor& descriptor)
{
    // Seven bytes: the name and its terminator.
    return std::memcmp(descriptor.sensorName, "OV7251", 7) == 0 &&
           std::strncmp(descriptor.acpiId, "ZNRT0072", sizeof(descriptor.acpiId)) == 0;
}

CAdvCI3AIR::CAdvCI3AIR(CAdvCI3A* engine, CAdvCIExtControl* owner) : CAdvCI3ABase(owner), engine_(engine)
{
    aeInput_.exposure_count = 1;
    aeInput_.flicker_mode = 3;
    aeInput_.damping_time = -1.0f;
    awbInput_.manual_cct_range = manualCctRange_;
    awbInput_.damping_time = -1.0f;
    gbceInput_.gbce_mode = 0xFFFFFFFFu;
    gbceInput_.tone_map_mode = 0xFFFFFFFFu;
    dsdInput_.scene_modes_requested = 2223u;
    wbCopy_.cct = 6500;
    // The statistics record points at members of this object from here on, so later code only has
    // to fill those members.
    statistics_.frame_parameters = &frameParameters_;
    statistics_.rgbs_grids = rgbsGrids_;
    statistics_.af_grids = afGrids_;
    params_.sensor_frame = &SensorFrame(0);
    results_.InitSlots();
}

CAdvCI3AIR::~CAdvCI3AIR()
{
    Uninit();
}

// The driver alone is not enough to set this engine up, so this form always fails; the one with
// the sensor memory and descriptor does the work.
HRESULT CAdvCI3AIR::Init(IKsControl* driver)
{
    return driver == nullptr ? E_POINTER : E_INVALIDARG;
}

HRESULT CAdvCI3AIR::InitForDriver(IKsControl* driver)
{
    if (driver == nullptr)
        return E_POINTER;
    driver_ = driver;
    config_.deviceKind = DeviceKind::MainAndInfrared;
    GetRingDepth();
    // A ring that is already initialised is kept, so repeating the call is harmless to it.
    return ring_.IsInitialised() ? S_OK : ring_.Init(driver_);
}

// Builds in order of need: driver and ring, descriptor, event handle, tuning, libraries. The
// driver's event is enabled last, when all that an iteration uses exists. A failure withdraws only
// the event; what was already made stays until Uninit or the next Init.
HRESULT CAdvCI3AIR::Init(IKsControl* driver, SensorNvmHolder* nvm, const SensorDescriptor* descriptor)
{
    if (driver == nullptr || nvm == nullptr || descriptor == nullptr)
        return E_POINTER;
    HRESULT hr = InitForDriver(driver);
    if (FAILED(hr))
        return hr;
    nvm_ = nvm;
    config_.descriptor = *descriptor;
    // The names are read with %s: terminated whatever the driver sent.
    config_.descriptor.sensorName[sizeof(config_.descriptor.sensorName) - 1] = '\0';
    config_.descriptor.acpiId[sizeof(config_.descriptor.acpiId) - 1] = '\0';
    config_.descriptor.moduleName[sizeof(config_.descriptor.moduleName) - 1] = '\0';
    QueryModuleInfo();

    // The event is manual-reset and starts unsignalled. A repeated Init keeps the handle.
    if (event_ == nullptr)
        event_ = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (event_ == nullptr)
        return HRESULT_FROM_WIN32(GetLastError());
    hr = LoadTuning(&tuning_, false, true, nvm_->SideLetter());
    if (SUCCEEDED(hr))
        hr = InitLibraries();
    if (SUCCEEDED(hr))
        hr = EnableEvent();
    if (FAILED(hr)) {
        Trace::Write(Trace::kError, 0, "infrared engine init 0x%08lx", static_cast<unsigned long>(hr));
        DisableEvent();
    }
    return hr;
}

// The event record is a member because it has to outlive the call: the driver signals through it,
// and DisableEvent passes the same record to withdraw it.
HRESULT CAdvCI3AIR::EnableEvent()
{
    if (event_ == nullptr || driver_ == nullptr)
        return E_HANDLE;
    eventData_ = {};
    eventData_.notificationType = Driver::kEventNotifySignal;
    eventData_.eventHandle = reinterpret_cast<uint64_t>(event_);
    Driver::KsIdentifier identifier = {};
    identifier.set = Driver::KSEVENTSETID_IrStatistics;
    identifier.id = kEventId;
    identifier.flags = Driver::kEventEnable;
    ULONG bytes = 0;
    const HRESULT hr = driver_->KsEvent(reinterpret_cast<PKSEVENT>(&identifier), sizeof(identifier), &eventData_,
                                        sizeof(eventData_), &bytes);
    eventEnabled_ = SUCCEEDED(hr);
    return hr;
}

void CAdvCI3AIR::DisableEvent()
{
    if (!eventEnabled_ || driver_ == nullptr)
        return;
    ULONG bytes = 0;
    // A null event together with the record used for enabling is how KsEvent disables it.
    driver_->KsEvent(nullptr, 0, &eventData_, sizeof(eventData_), &bytes);
    // Cleared whatever the driver answers, so a second call does nothing.
    eventEnabled_ = false;
}

// Starts from a clean state and binds the libraries only at the end. After a failure libraries_ is
// still empty, so Run3A finds no 3A handle and returns; the parts already made are freed by the
// next DeinitLibraries.
HRESULT CAdvCI3AIR::InitLibraries()
{
    DeinitLibraries();
    try {
        // Sized before the pipe is made, because the pipe keeps a pointer to this storage.
        // Resizing it later would leave that pointer dangling.
        parameterBuffer_.assign(qv::IspBuffer::kBytes, 0);
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    const qv_binary_data* blob = tuning_ ? tuning_->GetTuningData() : nullptr;
    if (blob == nullptr || blob->data == nullptr)
        return E_FAIL;
    // The parsed characterisation is made first because the ISP, 3A and stabilisation libraries
    // and the embedded-data decoder all take it.
    cmc_ = qv_cmc_parser_init(blob);
    if (cmc_ == nullptr)
        return E_FAIL;
    try {
        pipe_.reset(new ConfigurationPipe(driver_, parameterBuffer_.data()));
        uint32_t dumpCount = 0;
        ReadCameraSetting(L"WexDumpsCount", &dumpCount);
        ISPPipe* pipes[1] = {pipe_.get()};
        // Set before the ISP library object is made, since its constructor is given params_.
        params_.characterisation = cmc_;
        wex_.reset(new TRN_WEX(pipes, 1, cmc_, blob, params_, dumpCount, 0));
        ispStage_.reset(new InfraredIspStage(wex_.get(), pipe_.get()));
        // DeinitLibraries leaves the converter alone, so it is made once and serves until Uninit.
        // One that fails its own init is dropped, so that the next attempt makes a new one.
        if (!converter_) {
            converter_.reset(new qv::Hemvo2500_StatisticsConverter());
            if (converter_->Init() != 0) {
                converter_.reset();
                return E_FAIL;
            }
        }
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    const qv_binary_data nvm = nvm_ != nullptr ? nvm_->View() : qv_binary_data{};
    // Made before the 3A library, which is given it. A null result is not checked here;
    // PublishMakernote then stores a size of zero.
    makernote_ = qv_mkn_init(kMakernoteType, kMakernoteSection1, kMakernoteSection2End);
    oxa_ = qv_oxa_init(blob, nvm.size != 0 ? &nvm : nullptr, nullptr, kGridMax, kGridMax, kInputs, cmc_, makernote_);
    if (oxa_ == nullptr)
        return E_FAIL;
    if (qv_dvs_init(&dvs_, blob, cmc_) != 0) {
        // Nulled so that DeinitLibraries does not release a handle that was never made.
        dvs_ = nullptr;
        return E_FAIL;
    }
    embedded_.InitDecoder(cmc_);
    InfraredLibraries own;
    own.oxa = oxa_;
    own.isp = ispStage_.get();
    own.converter = converter_.get();
    BindLibraries(own);
    return S_OK;
}

// Holds the lock throughout, so an iteration cannot use a library while it is being freed. Calling
// it with nothing made is allowed.
void CAdvCI3AIR::DeinitLibraries()
{
    ScopedLock guard(lock_);
    libraries_ = InfraredLibraries();
    // The tone, shading and table pointers lead into memory the libraries own, so they are dropped
    // before the owners go.
    params_.gbce_results = nullptr;
    params_.pa_results = nullptr;
    params_.sa_results = nullptr;
    params_.dvs_table = nullptr;
    paInput_.awb_results = nullptr;
    saInput_.awb_results = nullptr;
    // Users go before what they use: the stage, then the ISP library, then the pipe. The
    // characterisation is freed last because the others were given it.
    ispStage_.reset();
    wex_.reset();
    pipe_.reset();
    if (morph_ != nullptr)
        qv_dvs_free_morph_table(morph_);
    morph_ = nullptr;
    stabilisationActive_ = false;
    if (dvs_ != nullptr)
        qv_dvs_deinit(dvs_);
    dvs_ = nullptr;
    embedded_.DeinitDecoder();
    if (oxa_ != nullptr)
        qv_oxa_deinit(oxa_);
    oxa_ = nullptr;
    if (makernote_ != nullptr)
        qv_mkn_uninit(makernote_);
    makernote_ = nullptr;
    if (cmc_ != nullptr)
        qv_cmc_parser_deinit(cmc_);
    cmc_ = nullptr;
    params_.characterisation = nullptr;
}

// The set is replaced as a whole under the lock, so an iteration sees either the old or the new
// one. The pointers are borrowed: clearing libraries_ frees nothing.
void CAdvCI3AIR::BindLibraries(const InfraredLibraries& libraries)
{
    ScopedLock guard(lock_);
    libraries_ = libraries;
}

void CAdvCI3AIR::Stop()
{
    if (callback_ != nullptr) {
        callback_->Stop();
        callback_->Release();
        callback_ = nullptr;
    }
}

// Iterations are stopped first, then the event is withdrawn before its handle is closed. The
// driver pointer goes last because DisableEvent needs it. The destructor calls this again after an
// explicit Uninit, so each step must bear being repeated.
void CAdvCI3AIR::Uninit()
{
    Stop();
    DisableEvent();
    DeinitLibraries();
    tuning_.reset();
    converter_.reset();
    results_.FreeSlots();
    // Puts the slots back into their constructed state, so that Init can follow.
    results_.InitSlots();
    if (ring_.IsInitialised())
        ring_.Deinit();
    if (event_ != nullptr)
        CloseHandle(event_);
    event_ = nullptr;
    driver_ = nullptr;
}

// Does nothing when a callback already exists. If starting the new one fails, Stop releases it, so
// a later call can try again.
HRESULT CAdvCI3AIR::Start(DWORD workQueue, LONG priority)
{
    HRESULT hr = S_OK;
    if (callback_ == nullptr) {
        hr = C3AWorkQueueAsyncCallback::Create(workQueue, priority, &callback_);
        if (SUCCEEDED(hr))
            hr = callback_->Start(this);
        if (FAILED(hr))
            Stop();
    }
    return hr;
}

HRESULT CAdvCI3AIR::QueryControlInterface(REFIID, void** out)
{
    if (out == nullptr)
        return E_POINTER;
    *out = nullptr;
    return E_NOINTERFACE;
}

// Index 2 is the infrared statistics event; other indexes have no handle here.
HANDLE CAdvCI3AIR::GetEvent(int index)
{
    return index == 2 ? event_ : nullptr;
}

// ---- run state

HRESULT CAdvCI3AIR::Start()
{
    ScopedLock guard(lock_);
    if (ring_.IsInitialised())
        ring_.Reset(false);
    results_.ClearSlots();
    // The old sensor mode is forgotten; FetchStatistics reads the new one when the driver answers
    // kMoreData.
    std::memset(sensorMode_, 0, sizeof(sensorMode_));
    params_.sensor_mode_word = 0;
    // The swap gives the old memory back before the new buffer is requested, so the two are never
    // held together.
    std::vector<uint8_t>().swap(statisticsBuffer_);
    try {
        statisticsBuffer_.assign(Driver::kStatisticsBufferSize, 0);
    } catch (const std::bad_alloc&) {
        // Iterate works only in kRunning, so without a buffer events are ignored until a Start
        // succeeds.
        runState_ = kStarting;
        return E_OUTOFMEMORY;
    }
    const bool stabilise = streamState_ != -1;
    runState_ = kRunning;
    if (stabilise) {
        stabilisationActive_ = PrepareStabilisation();
        // One step is run at once, so a new table can reach the driver before the first statistics
        // arrive. Its result does not affect the start.
        if (stabilisationActive_)
            RunStabilisation();
    } else {
        stabilisationActive_ = false;
    }
    // Must come before the run below, which passes this geometry to the ISP library through
    // params_.
    FillWexGeometry();
    // A forced run sends the exposure even when unchanged and gives the colour engine nothing.
    Run3A(true, nullptr);
    return S_OK;
}

void CAdvCI3AIR::Pause()
{
    {
        ScopedLock guard(lock_);
        runState_ = kPaused;
    }
    // The values of -1 overwrite the last exposure handed to the colour engine, so it does not
    // keep following a paused infrared camera. They are given after the guard above has been
    // released.
    HandOver clear;
    clear.manual = true;
    clear.iso = -1;
    clear.exposureTimeUs = -1;
    GiveColourEngine(clear);
}

// Stores the mode and restarts a paused engine, unless the mode is -1 or 1, the two in which
// Iterate does nothing.
void CAdvCI3AIR::SetStreamState(int32_t mode)
{
    bool restart = false;
    {
        ScopedLock guard(lock_);
        streamState_ = mode;
        restart = runState_ == kPaused && mode != -1 && mode != 1;
    }
    // Start takes the same lock and is therefore called after the guard has ended.
    if (restart)
        Start();
}

int32_t CAdvCI3AIR::StreamState()
{
    ScopedLock guard(lock_);
    return streamState_;
}

HRESULT CAdvCI3AIR::SetStreamGeometry(const uint8_t (&stream)[Infrared::kStreamRecordBytes],
                                      const Infrared::CropRecord& crop,
                                      const uint8_t (&extra)[Infrared::kExtraRecordBytes])
{
    // The geometry is only stored here; it takes effect at the next Start or, for stabilisation,
    // at the next sensor mode change.
    ScopedLock guard(lock_);
    return Infrared::ApplyStreamGeometry(&geometry_, stream, crop, extra) ? S_OK : E_INVALIDARG;
}

void CAdvCI3AIR::GiveColourEngine(const HandOver& handOver)
{
    // Called without the infrared lock: the 3A lock comes first in the lock order.
    if (!handOver.manual || engine_ == nullptr)
        return;
    ScopedLock guard(engine_->Lock3A());
    qv_oxa_ae_input& input = engine_->Loop().AeInput();
    input.manual_iso = handOver.iso;
    input.manual_exposure_time_us = handOver.exposureTimeUs;
}

// ---- one iteration

void CAdvCI3AIR::OnStatisticsEvent()
{
    HandOver handOver;
    {
        ScopedLock guard(lock_);
        Iterate(&handOver);
    }
    GiveColourEngine(handOver);
}

void CAdvCI3AIR::Iterate(HandOver* handOver)
{
    if (runState_ != kRunning)
        return;
    if (streamState_ == -1 || streamState_ == 1)
        return;
    ++iterations_;
    // Embedded data is optional: a failed read or decode does not stop the iteration, and the
    // flag, once set, stays set.
    if (embedded_.Enabled()) {
        if (SUCCEEDED(embedded_.Read(driver_, GetRingDepth())) && SUCCEEDED(embedded_.Decode(nullptr)))
            embeddedPresent_ = true;
    }
    HRESULT hr = FetchStatistics();
    if (SUCCEEDED(hr))
        hr = IntakeStatistics(hr);
    if (FAILED(hr)) {
        Trace::Write(Trace::kVerbose, 0, "infrared statistics 0x%08lx", static_cast<unsigned long>(hr));
        return;
    }
    // Statistics marked invalid are no error: IntakeStatistics has passed the old result on and
    // returned the fetch's success. The iteration ends here without a 3A run or a published slot.
    if (statisticsBuffer_[kValidFlag] == 0)
        return;
    statisticsPresent_ = true;
    HRESULT prepared = E_FAIL;
    if (ring_.IsInitialised()) {
        FrameSlotUpdate update;
        uint32_t key = 0;
        std::memcpy(&key, statisticsBuffer_.data() + qv::DriverStatistics::kFrameNumber, sizeof(key));
        update.keyWord0 = key;
        update.keyValue = key;
        if (ResultSlot* slot = GetResultSlot(results_.Index() + 1)) {
            // Without an exposure record the ring slot is still prepared, with the update's
            // initial exposure values.
            if (const qv_oxa_exposure_record* e = slot->result.exposures[0].exposure) {
                update.exposureTime = e->exposure_time_us;
                update.analogGain = e->analog_gain;
                update.digitalGain = e->digital_gain;
            }
        }
        update.sensorName = config_.descriptor.sensorName;
        prepared = ring_.PrepareSlot(update);
    }
    Run3A(false, handOver);
    // The makernote is read after the 3A run, which shares the makernote object, and before the
    // slot is published. If the slot could not be prepared, the 3A run has still taken place.
    if (SUCCEEDED(prepared)) {
        PublishMakernote();
        ring_.Publish();
    }
}

HRESULT CAdvCI3AIR::FetchStatistics()
{
    // A failed reallocation leaves the buffer empty while the engine goes on running; later
    // iterations then stop here until Start makes a new buffer.
    if (statisticsBuffer_.size() != Driver::kStatisticsBufferSize)
        return E_OUTOFMEMORY;
    ULONG bytes = 0;
    HRESULT hr = Driver::SendMethod(driver_, Driver::KSMETHODSETID_3AData, k3ADataInfraredStatistics,
                                    statisticsBuffer_.data(), static_cast<ULONG>(statisticsBuffer_.size()), &bytes);
    // On this answer the sensor mode is read again, everything that depends on it is renewed, and
    // the statistics are requested once more. There is no second retry.
    if (hr == Driver::kMoreData) {
        uint8_t mode[Infrared::kSensorModeBytes] = {};
        ULONG modeBytes = 0;
        const HRESULT read = Driver::SendMethod(driver_, Driver::KSMETHODSETID_3AData, Driver::k3ADataSensorMode, mode,
                                                sizeof(mode), &modeBytes);
        if (FAILED(read))
            return read;
        // Read into a local first, so a failed read leaves the stored mode as it was.
        std::memcpy(sensorMode_, mode, sizeof(sensorMode_));
        hr = ReallocateStatisticsBuffer();
        if (FAILED(hr))
            return hr;
        bytes = 0;
        hr = Driver::SendMethod(driver_, Driver::KSMETHODSETID_3AData, k3ADataInfraredStatistics,
                                statisticsBuffer_.data(), static_cast<ULONG>(statisticsBuffer_.size()), &bytes);
    }
    // A successful call with a timestamp of zero or less still counts as a failure.
    if (SUCCEEDED(hr) && ReadI64(statisticsBuffer_.data() + kTimestamp) > 0)
        return hr;
    return FAILED(hr) ? hr : E_UNEXPECTED;
}

// Expects sensorMode_ to hold the new mode already: the mode word and the stabilisation set-up are
// both taken from it. Stabilisation stays off when the stream state is -1.
HRESULT CAdvCI3AIR::ReallocateStatisticsBuffer()
{
    std::vector<uint8_t>().swap(statisticsBuffer_);
    try {
        statisticsBuffer_.assign(Driver::kStatisticsBufferSize, 0);
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    std::memcpy(&params_.sensor_mode_word, sensorMode_ + Infrared::kModeWord, sizeof(params_.sensor_mode_word));
    stabilisationActive_ = streamState_ == -1 ? false : PrepareStabilisation();
    return S_OK;
}

// Feeds the current slot's own result back to PassThrough, where ApplyAeResult feeds it a new one.
// Nothing happens without a current slot.
void CAdvCI3AIR::PassThroughCurrent()
{
    if (ResultSlot* slot = GetResultSlot(results_.Index()))
        PassThrough(slot->result.exposure_count, &slot->result);
}

HRESULT CAdvCI3AIR::IntakeStatistics(HRESULT fetched)
{
    const uint8_t* record = statisticsBuffer_.data();
    if (record[kValidFlag] == 0) {
        PassThroughCurrent();
        // Iterate stops before Run3A in this case, so ApplyAeResult will not make its PassThrough
        // call; the second call here takes its place.
        PassThroughCurrent();
        return fetched;
    }
    PassThroughCurrent();
    if (record[kGridWidth] == 0 || record[kGridHeight] == 0)
        return E_FAIL;
    if (libraries_.converter == nullptr)
        return E_FAIL;
    // Both inputs point into the statistics buffer, which must stay unchanged until the conversion
    // returns.
    const qv::DriverStatisticsRecord input = {record + kFirstInput, record + kSecondInput};
    const int32_t converted = libraries_.converter->Convert(&input, 0, &rgbsGrids_[0], &afGrids_[0], nullptr);
    if (converted != 0 && tuning_)
        return MapOxaError(converted);
    statistics_.rgbs_grids = rgbsGrids_;
    statistics_.af_grids = afGrids_;
    statistics_.rgbs_grid_count = 1;
    statistics_.af_grid_count = 1;
    // A driver value of 330,000 becomes 33,000. FetchStatistics has refused values that are not
    // above zero, so the unsigned cast changes nothing.
    statistics_.timestamp = static_cast<uint64_t>(ReadI64(record + kTimestamp)) / 10;

    const uint32_t depth = GetRingDepth();
    // The index wraps at the ring's depth: with a depth of 4, index 3 is followed by 0.
    const int32_t next = static_cast<int32_t>((static_cast<uint32_t>(results_.Index()) + 1) % depth);
    const qv_emd_decoder* decoder = embedded_.Decoder();
    // Without decoded embedded data the current result is repeated, unless ApplyAeResult has
    // supplied a new one since the last intake. With it, the values decoded from the frame replace
    // those stored in the next slot.
    if (FAILED(embedded_.Decode(nullptr)) || decoder == nullptr) {
        if (!freshResult_)
            PassThroughCurrent();
    } else if (ResultSlot* slot = GetResultSlot(next)) {
        std::memcpy(&slot->sensorStorage[0], &decoder->sensor_units, sizeof(slot->sensorStorage[0]));
        std::memcpy(&slot->exposureStorage[0], &decoder->exposure, sizeof(slot->exposureStorage[0]));
    }
    freshResult_ = false;
    if (ResultSlot* slot = GetResultSlot(next)) {
        // These pointers lead into the slot, so the 3A library reads the statistics together with
        // the exposure held there, including values just decoded.
        frameParameters_.entries = reinterpret_cast<const qv_oxa_frame_parameter_entry*>(slot->result.exposures);
        frameParameters_.entry_count = slot->result.exposure_count;
        frameParameters_.weight_grid = slot->result.weight_grid;
    }
    ++statistics_.frame_id;
    return MapOxaError(Api().statisticsSet(libraries_.oxa, &statistics_));
}

// ---- the 3A run: the colour engine's run over one pipe, without focus, flash, bracketing or
// capture states.

void CAdvCI3AIR::Run3A(bool forced, HandOver* handOver)
{
    // Exposure runs first and white balance second because the later steps take their results
    // through paInput_, saInput_ and params_. A step that fails does not stop those after it.
    if (libraries_.oxa == nullptr)
        return;
    ++runs3A_;
    const OxaApi& api = Api();
    qv_oxa_handle* oxa = libraries_.oxa;
    if (switches_.ae) {
        qv_oxa_ae_results* result = nullptr;
        // ApplyAeResult reads the first exposure without checking, so empty results are filtered
        // out here.
        if (api.aeRun(oxa, &aeInput_, &result) == 0 && result != nullptr && result->exposures != nullptr &&
            result->exposure_count != 0)
            ApplyAeResult(result, forced, handOver);
    }
    if (switches_.awb && tuning_) {
        qv_oxa_awb_results* result = nullptr;
        if (api.awbRun(oxa, &awbInput_, &result) == 0 && result != nullptr) {
            // The later steps keep a pointer to this copy, not to the library's result. When a run
            // fails, the last good balance stays in use.
            wbCopy_ = *result;
            paInput_.awb_results = &wbCopy_;
            saInput_.awb_results = &wbCopy_;
        }
    }
    if (switches_.gbce) {
        qv_oxa_gbce_results* result = nullptr;
        // A failed run keeps the previous tone curves, whereas the two steps after the scene
        // detection fall back to null.
        if (api.gbceRun(oxa, &gbceInput_, &result) == 0 && result != nullptr)
            params_.gbce_results = result;
    }
    if (switches_.dsd && statisticsPresent_) {
        uint32_t scene = 0;
        api.dsdRun(oxa, &dsdInput_, &scene);
    }
    if (switches_.pa) {
        qv_oxa_pa_results* result = nullptr;
        params_.pa_results = api.paRun(oxa, &paInput_, &result) == 0 ? result : nullptr;
    }
    if (switches_.sa) {
        qv_oxa_sa_results* result = nullptr;
        params_.sa_results = api.saRun(oxa, &saInput_, &result) == 0 ? result : nullptr;
    }
    IspStage* isp = libraries_.isp;
    if (isp != nullptr && isp->Present(WexInstance::kMain)) {
        // A table can still exist while stabilisation is off, so the flag decides whether the ISP
        // library sees it.
        params_.dvs_table = stabilisationActive_ ? morph_ : nullptr;
        const int32_t status = isp->Run(WexInstance::kMain, &params_, 1);
        if (status != 0)
            Trace::Write(Trace::kVerbose, 0, "infrared TRN_WEX run %d", status);
        isp->Send(WexInstance::kMain, params_.frame_kind);
    }
}

void CAdvCI3AIR::ApplyAeResult(const qv_oxa_ae_results* result, bool forced, HandOver* handOver)
{
    // The exposure is sent before PassThrough, because it is compared with the current slot, which
    // must still hold the previous result.
    SendSensorExposure(result, forced, handOver);
    PassThrough(result->exposure_count, result);
    // The current slot is looked up again after PassThrough, so the inputs point at the slot's
    // records and not at the library's result.
    if (ResultSlot* slot = GetResultSlot(results_.Index())) {
        paInput_.exposure = slot->result.exposures[0].exposure;
        params_.exposure = slot->result.exposures[0].exposure;
        params_.weight_grid = slot->result.weight_grid;
    }
    freshResult_ = true;
}

// Returns true when an exposure was put to the driver, even if the driver refused it; false when a
// record is missing or nothing has changed.
bool CAdvCI3AIR::SendSensorExposure(const qv_oxa_ae_results* result, bool forced, HandOver* handOver)
{
    const qv_oxa_ae_exposure_result& entry = result->exposures[0];
    if (entry.sensor_exposure == nullptr || entry.exposure == nullptr)
        return false;
    const uint8_t* sensor = reinterpret_cast<const uint8_t*>(entry.sensor_exposure);
    // {four u16 codes, the u32 after them, the time in 100-ns units}.
    uint8_t payload[20] = {};
    // The payload is 12 bytes of sensor codes followed by 8 bytes of time, 20 in all. An exposure
    // of 10,000 microseconds is written as 100,000.
    std::memcpy(payload, sensor, 12);
    const uint64_t time = static_cast<uint64_t>(static_cast<int64_t>(entry.exposure->exposure_time_us)) * 10u;
    std::memcpy(payload + 12, &time, sizeof(time));
    const ResultSlot* current = GetResultSlot(results_.Index());
    // Only the 12 sensor bytes are compared, so a change in the exposure time alone sends nothing.
    // A forced run skips the test.
    if (!forced && current != nullptr && current->result.exposures[0].sensor_exposure != nullptr &&
        std::memcmp(current->result.exposures[0].sensor_exposure, sensor, 12) == 0)
        return false;
    const HRESULT hr = Driver::SetProperty(driver_, Driver::KSPROPSETID_SensorControl,
                                           Driver::kSensorControlExposureSet, payload, sizeof(payload));
    if (FAILED(hr))
        Trace::Write(Trace::kWarning, 0, "infrared exposure 0x%08lx", static_cast<unsigned long>(hr));
    ++exposuresSent_;
    if (!forced && handOver != nullptr && engine_ != nullptr) {
        handOver->manual = true;
        handOver->iso = static_cast<int16_t>(static_cast<uint16_t>(entry.exposure->iso));
        handOver->exposureTimeUs = entry.exposure->exposure_time_us;
    }
    return true;
}

void CAdvCI3AIR::PublishMakernote()
{
    FrameMetadataSlot* slot = ring_.CurrentSlot();
    if (slot == nullptr)
        return;
    uint32_t size = 0;
    if (makernote_ != nullptr && slot->makernote != nullptr) {
        const qv_binary_data blob = qv_mkn_prepare(makernote_, static_cast<int32_t>(QV_MKN_SECTION2));
        if (blob.data != nullptr && blob.size != 0) {
            // A makernote larger than the slot's storage is cut to its capacity, and the stored
            // size is the shortened one.
            size = blob.size < kFrameMakernoteCapacity ? blob.size : kFrameMakernoteCapacity;
            std::memcpy(slot->makernote, blob.data, size);
        }
    }
    // Written even when there is no makernote, so the slot does not keep the size of an earlier
    // frame.
    slot->makernoteSize = size;
}

// ---- stabilisation and geometry

bool CAdvCI3AIR::ConfigureStabilisation(qv_dvs_configuration* used)
{
    qv_dvs_configuration configuration;
    Infrared::FillStabilisationConfiguration(sensorMode_, geometry_, &configuration);
    // Filled before the stabiliser is asked, so the caller gets the configuration even when it is
    // refused.
    if (used != nullptr)
        *used = configuration;
    if (dvs_ == nullptr || qv_dvs_config(dvs_, &configuration, 1.0f) != 0)
        return false;
    float ratio = 0.0f;
    // A missing ratio is only logged, and the configuration still counts as accepted.
    if (Infrared::NonBlankRatio(sensorMode_, geometry_, &ratio))
        qv_dvs_set_non_blank_ratio(dvs_, ratio);
    else
        Trace::Write(Trace::kWarning, 0, "infrared stabilisation: no non-blank ratio from a zero divisor");
    return true;
}

// The stabiliser is configured before the table is allocated from it, and the old table is freed
// only once the configuration is accepted. After a refusal the old table remains, but the false
// result keeps it from the ISP library.
bool CAdvCI3AIR::PrepareStabilisation()
{
    if (!ConfigureStabilisation(nullptr))
        return false;
    if (morph_ != nullptr)
        qv_dvs_free_morph_table(morph_);
    morph_ = nullptr;
    if (qv_dvs_allocate_morph_table(dvs_, &morph_) != 0)
        morph_ = nullptr;
    return morph_ != nullptr;
}

// A missing stabiliser or failed step gives E_FAIL, a missing or unreadable table S_FALSE, and an
// unchanged table S_OK without a send. Otherwise the driver's answer is returned.
HRESULT CAdvCI3AIR::RunStabilisation()
{
    if (dvs_ == nullptr || qv_dvs_execute(dvs_, kStabilisationLens) != 0)
        return E_FAIL;
    if (morph_ == nullptr || qv_dvs_get_morph_table(dvs_, morph_) != 0)
        return S_FALSE;
    if (morph_->new_table == 0)
        return S_OK;
    static_assert(sizeof(qv_dvs_morph_table) == kMorphPayloadBytes, "the morph payload is the table record");
    uint8_t payload[kMorphPayloadBytes];
    std::memcpy(payload, morph_, sizeof(payload));
    ULONG bytes = 0;
    return Driver::SendMethod(driver_, Driver::KSMETHODSETID_3AData, k3ADataMorphTable, payload, sizeof(payload),
                              &bytes);
}

bool CAdvCI3AIR::FillWexGeometry()
{
    // Writes the record that params_.sensor_frame has pointed at since construction, so the next
    // ISP run picks it up without further binding.
    return Infrared::FillWexGeometry(&SensorFrame(0), sensorMode_, geometry_);
}

}  // namespace Engine
