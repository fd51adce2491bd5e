// One 3A iteration per statistics event, and the intake of the driver's statistics: fetch
// (with one re-read after a sensor-mode change), conversion into the library's grids, the
// frame-parameter list of the exposure that made the frame, and the hand-over.
#include <cstring>
#include <new>

#include "base/trace.h"
#include "engine/converter/statistics_converter.h"
#include "engine/driver_protocol.h"
#include "engine/engine_services.h"
#include "engine/frame_metadata_ring.h"
#include "engine/isp/parameter_buffer.h"
#include "engine/loop/driver_records.h"
#include "engine/loop/frame_loop.h"
#include "engine/setup/engine_defs.h"
#include "engine/setup/engine_state.h"
#include "engine/stabilisation/stabilisation.h"

namespace Engine {

namespace DS = qv::DriverStatistics;

namespace {

// Copying bytes avoids an unaligned read, as the fields lie at arbitrary offsets in a byte buffer.
// The value is taken in the machine's byte order.
uint32_t ReadU32(const uint8_t* p)
{
    uint32_t v;
    std::memcpy(&v, p, sizeof(v));
    return v;
}

uint64_t ReadU64(const uint8_t* p)
{
    uint64_t v;
    std::memcpy(&v, p, sizeof(v));
    return v;
}

}  // namespace

// SetFrameParameters reinterprets the ring's exposure array as frame-parameter entries. Equal size
// keeps entry i on exposure i; the field layout must be kept in step by hand.
static_assert(sizeof(qv_oxa_ae_exposure_result) == sizeof(qv_oxa_frame_parameter_entry),
              "a planned exposure is handed back as a frame-parameter entry");
// The buffer is allocated by the first constant and read at the offsets that belong to the second.
static_assert(kStatisticsBufferBytes == DS::kBufferBytes, "statistics buffer");

// Sets the start values of the module inputs and links them to storage inside this object. A
// member-wise copy of a FrameLoop would therefore still point into the original.
FrameLoop::FrameLoop()
{
    context_.api = &LibraryOxaApi();
    wbCopy_.cct = 6500;
    aeInput_.exposure_count = 1;
    aeInput_.flicker_mode = 3;
    aeInput_.damping_time = -1.0f;
    // Focus at start: continuous auto focus over the default region, the assist light never, and
    // a manual record that holds the lens.
    afInput_.mode = 0;
    afInput_.range_word = 2;
    afInput_.metering_word = 0;
    afInput_.assist_mode = 2;
    afManual_.lens_position = 100;
    afManual_.kind = 0;
    afInput_.manual = &afManual_;
    // StepAwb rewrites this array in place, and the library sees the new range without the input
    // being set again.
    awbInput_.manual_cct_range = manualCctRange_;
    awbInput_.damping_time = -1.0f;
    gbceInput_.gbce_mode = 0xFFFFFFFFu;
    gbceInput_.tone_map_mode = 0xFFFFFFFFu;
    // The scene detector's default request: close-up portrait, portrait, low-light portrait, low
    // light, backlight, document, barcode.
    dsdInput_.scene_modes_requested = 2223u;
    accelerometer_.values[4] = 1.0f;
    sensorEvents_.lists[0].events = &accelerometer_;
    sensorEvents_.lists[0].count = 1;
    // One statistics record is reused for all frames; its grid arrays have a place for each
    // exposure of a set.
    statistics_.frame_parameters = &frameParameters_;
    statistics_.rgbs_grids = rgbsGrids_;
    statistics_.af_grids = afGrids_;
    frameKinds_[0].code = 1;
    frameParameters_.kinds = frameKinds_;
    frameParameters_.kind_count = 1;
    InitBracketSlots();
}

// Takes over a new context and can be called again. The library comparison needs the old context,
// so it must come before the assignment. Allocation failures come back as E_OUTOFMEMORY and not as
// exceptions.
HRESULT FrameLoop::Bind(const LoopContext& context)
{
    // Results point into the memory of the library they came from: a new (or no) library
    // leaves none of them behind.
    if (context.oxa != context_.oxa || context.isp != context_.isp)
        ForgetLibraryResults();
    context_ = context;
    if (context_.api == nullptr)
        context_.api = &LibraryOxaApi();
    // Depths other than 3 and 4 fall back to 3, so 2 and 5 both become 3.
    if (context_.ringDepth < 3 || context_.ringDepth > 4)
        context_.ringDepth = 3;
    mainParams_.characterisation = context_.cmc;
    secondParams_.characterisation = context_.cmc;
    if (context_.controls != nullptr) {
        aeInput_.flicker_mode = context_.controls->flickerMode;
        for (NPX3WEXRuntimeParams* p : {&mainParams_, &secondParams_}) {
            p->procamp_bytes[0] = context_.controls->brightness;
            p->procamp_bytes[1] = context_.controls->contrast;
            p->procamp_bytes[2] = context_.controls->hue;
        }
    }
    if (context_.config != nullptr)
        skipInterval_ = context_.config->skipInterval;
    try {
        if (engineBuffer_.empty())
            engineBuffer_.assign(qv::IspBuffer::kBytes, 0);
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    // The statistics buffer is allocated on the first successful call; a later Bind finds it
    // present and keeps it.
    return statisticsBuffer_.empty() ? ReallocateStatisticsBuffer() : S_OK;
}

// Clears the pointers into library memory in all four runtime records and in the loop's own state.
// The white-balance pointers may stay, because they lead to wbCopy_, a member.
void FrameLoop::ForgetLibraryResults()
{
    for (NPX3WEXRuntimeParams* p : {&mainParams_, &secondParams_, &multiParams_[0], &multiParams_[1]}) {
        p->gbce_results = nullptr;
        p->pa_results = nullptr;
        p->sa_results = nullptr;
        p->dvs_output = p->dvs_table = p->dvs_grid = nullptr;
    }
    currentPa_ = nullptr;
    currentSa_ = nullptr;
    lastGbce_ = nullptr;
    dsdInput_.af_results = nullptr;
    // Without this flag the next single-exposure frame passes the current ring slot through again.
    aeResultPresent_ = false;
}

ResultSlot* FrameLoop::CurrentResultSlot()
{
    return context_.results != nullptr ? context_.results->Slot(context_.results->Index(), Depth()) : nullptr;
}

// A combined device counts as infrared only while its configuration flag is set; without a
// configuration the answer is false.
bool FrameLoop::InfraredKind() const
{
    if (context_.config == nullptr)
        return false;
    const DeviceKind kind = context_.config->deviceKind;
    return kind == DeviceKind::Infrared || (kind == DeviceKind::MainAndInfrared && context_.config->infraredFlag != 0);
}

void FrameLoop::SetCaptureMode(int32_t mode)
{
    // Results planned for one mode must not be applied in another. Setting the same mode again
    // keeps the slots.
    if (mode != captureMode_ && context_.results != nullptr)
        context_.results->ClearSlots();
    captureMode_ = mode;
}

void FrameLoop::SetMultiExposure(uint16_t count)
{
    // The count is held between 1 and kPaExposures, the size of the per-exposure arrays: 0 becomes
    // 1, and larger counts are cut.
    exposureCount_ = count == 0 ? 1 : (count > kPaExposures ? static_cast<uint16_t>(kPaExposures) : count);
    multiExposure_ = exposureCount_ > 1;
    // Lets StepMultiExposureCleanUp restart the new set once.
    exposuresValid_ = multiExposure_;
    exposureIndex_ = 0;
    aeInput_.exposure_count = exposureCount_;
}

// Decides whether the event gets an iteration, takes in the statistics, prepares the metadata
// slot, runs the capture step or the 3A steps, and publishes the slot. The checks stand before the
// driver fetch, so an event turned away here costs no read.
void FrameLoop::OnStatisticsEvent()
{
    Trace::Write(Trace::kVerbose, 0, "3A iteration %u", iterations_);
    ++iterations_;
    eventPending_ = 0;

    // Mode 5 makes no 3A run and merely counts frames. The count also rises while the latch is
    // off, so it may have reached four already when the latch is raised.
    if (captureMode_ == 5) {
        if (context_.config != nullptr) {
            ++mode5Frames_;
            if (mode5Latch_ && mode5Frames_ >= 4) {
                mode5Latch_ = false;
                mode5Frames_ = 0;
                if (context_.config->PlatformTag() == kPlatformBRN1)
                    SendZeroLensRecord(context_.driver);
            }
        }
        return;
    }

    if (skipInterval_ != 0) {
        // With an interval of 3 and the counter at 1, two events are skipped while it rises to 3;
        // the third finds 3 % 3 == 0, sets it back to 1 and runs. An interval of 1 skips nothing.
        if (skipCounter_ % skipInterval_ != 0) {
            ++skipCounter_;
            // Infrared frames take part in the count but go on to the iteration.
            if (!InfraredKind()) {
                if (ResultSlot* slot = CurrentResultSlot())
                    PassThrough(slot->result.exposure_count, &slot->result);
                // A skipped frame still belongs to its place in a set, so the index has to move
                // with it.
                AdvanceExposureIndex();
                return;
            }
        } else {
            skipCounter_ = 1;
        }
    }
    if (statisticsPaused_) {
        Trace::Write(Trace::kVerbose, 0, "3A iteration: statistics paused");
        return;
    }
    if (captureMode_ == -1 || captureMode_ == 1) {
        Trace::Write(Trace::kVerbose, 0, "3A iteration: capture mode %d", captureMode_);
        return;
    }
    if (context_.steps != nullptr && context_.steps->SkipIteration()) {
        Trace::Write(Trace::kVerbose, 0, "3A iteration: configuration invalid");
        return;
    }
    // The white-balance lock of the property requests acts here once those requests are
    // handled; nothing sets it yet.
    notifications_ = 0;

    const HRESULT processed = ProcessStatistics();
    if (FAILED(processed)) {
        Trace::Write(Trace::kWarning, 0, "3A iteration: statistics 0x%08lx", static_cast<unsigned long>(processed));
        // Statistics that cannot be used still name their frame: a stream waiting for it gets
        // its slot with the exposure known so far instead of waiting out its time.
        if (frameKeyRead_ && context_.results != nullptr) {
            // ProcessStatistics may have failed before it set the frame parameters, and
            // PrepareMetadataSlot refuses to work without their entries.
            SetFrameParameters(context_.results->Slot(context_.results->Index() + 1, Depth()));
            PublishIfPrepared(PrepareMetadataSlot());
        }
        AdvanceExposureIndex();
        return;
    }

    // The slot has to be prepared before the run, because the 3A steps write into the current
    // metadata slot, and is published after it, when it is complete.
    const HRESULT prepared = PrepareMetadataSlot();
    // Serves one event. The metadata slot is still published and the exposure index still moves.
    if (skip3AOnce_) {
        Trace::Write(Trace::kVerbose, 0, "3A iteration: 3A skipped once");
        skip3AOnce_ = false;
    } else {
        ran3A_ = true;
        // A capture step that returns true has done this frame's work, so the normal run,
        // stabilisation and zoom are left out.
        if (context_.steps == nullptr || !context_.steps->CaptureStep()) {
            Run3AAndWex(0);
            // Placed after the run because lastLens_ is the value StepAf has just stored.
            if (switches_.stabilisation && context_.stabilisation != nullptr)
                context_.stabilisation->Run(context_.driver, static_cast<uint16_t>(lastLens_), &mainParams_,
                                            &secondParams_);
            // Step returning true means a new factor to report; the engine then reads it from
            // zoom_.current.
            if (zoom_.Step(captureMode_ == 2)) {
                zoomRequest_ = true;
                if (context_.steps != nullptr)
                    context_.steps->ZoomMoved(zoom_.current);
            }
        }
        if (switches_.stabilisation && zoomRequest_)
            zoomRequest_ = false;
        if (context_.steps != nullptr)
            context_.steps->TimerSteps();
    }
    PublishIfPrepared(prepared);
    AdvanceExposureIndex();
}

// With three exposures the index goes 0, 1, 2, 0. A single exposure leaves it untouched.
void FrameLoop::AdvanceExposureIndex()
{
    // A set restarts at index 0 when the run's clean-up takes a new set; between, the index
    // walks the set frame by frame.
    if (multiExposure_ && exposureCount_ != 0)
        exposureIndex_ = static_cast<uint16_t>((exposureIndex_ + 1u) % exposureCount_);
}

// Fills the metadata slot's key and exposure from the raw buffer and the frame parameters, so it
// must follow SetFrameParameters. It fails when there is no ring or no entry list, and the caller
// then publishes nothing.
HRESULT FrameLoop::PrepareMetadataSlot()
{
    if (context_.metadata == nullptr || statistics_.frame_parameters == nullptr ||
        frameParameters_.entries == nullptr)
        return E_FAIL;
    FrameSlotUpdate update;
    const uint8_t* buffer = statisticsBuffer_.data();
    // The key is read as two 32-bit words at neighbouring offsets, and keyValue repeats the first.
    update.keyWord0 = ReadU32(buffer + DS::kFrameNumber);
    update.keyWord1 = ReadU32(buffer + DS::kFrameNumber + 4);
    update.keyValue = update.keyWord0;
    // An index beyond the list falls back to entry 0.
    const uint32_t entry = exposureIndex_ < frameParameters_.entry_count ? exposureIndex_ : 0;
    if (const qv_oxa_exposure_record* e = frameParameters_.entries[entry].exposure) {
        update.exposureTime = e->exposure_time_us;
        update.analogGain = e->analog_gain;
        update.digitalGain = e->digital_gain;
    }
    update.sensorName = context_.config != nullptr ? context_.config->descriptor.sensorName : "";
    return context_.metadata->PrepareSlot(update);
}

void FrameLoop::PublishIfPrepared(HRESULT prepared)
{
    // Publishing without a freshly prepared slot would put out a frame under an older key.
    if (SUCCEEDED(prepared) && context_.metadata != nullptr)
        context_.metadata->Publish();
}

// Points the statistics at the exposures that made the frame. Nothing is copied, so a later change
// to the ring slot shows through. A null slot leaves the former list in place.
void FrameLoop::SetFrameParameters(ResultSlot* slot)
{
    if (slot == nullptr)
        return;
    frameParameters_.entries = reinterpret_cast<const qv_oxa_frame_parameter_entry*>(slot->result.exposures);
    frameParameters_.entry_count = slot->result.exposure_count;
    frameParameters_.weight_grid = slot->result.weight_grid;
    statistics_.frame_parameters = &frameParameters_;
}

// Fetches the buffer, converts it into the grids of the current exposure, attaches timestamp,
// faces, ISP values and frame parameters, and gives the whole to the library. Success can also
// mean that the frame was held back; statisticsHandedOver_ tells the two apart.
HRESULT FrameLoop::ProcessStatistics()
{
    HRESULT hr = FetchStatistics();
    if (FAILED(hr)) {
        Trace::Write(Trace::kWarning, 0, "statistics fetch 0x%08lx", static_cast<unsigned long>(hr));
        return hr;
    }
    if (InfraredKind()) {
        // The infrared test comes with the infrared engine; until then every frame is a colour
        // frame.
        if (ResultSlot* slot = CurrentResultSlot())
            PassThrough(slot->result.exposure_count, &slot->result);
    }
    const uint8_t* buffer = statisticsBuffer_.data();
    // A grid without width or height has no cells to convert, so the frame is refused before the
    // converter sees it.
    if (buffer[DS::kAfWidth] == 0 || buffer[DS::kAfHeight] == 0) {
        Trace::Write(Trace::kWarning, 0, "statistics: AF grid %ux%u", buffer[DS::kAfWidth], buffer[DS::kAfHeight]);
        return E_FAIL;
    }
    if (context_.converter == nullptr)
        return E_FAIL;
    const qv::DriverStatisticsRecord record = {buffer + DS::kHeaderOffset, buffer + DS::kGridOffset};
    // Each exposure of a set has its own grid, so the grids gather until the last frame hands them
    // over together. An index of 3 or more uses grid 0.
    const uint32_t index = exposureIndex_ < 3 ? exposureIndex_ : 0;
    hr = MapOxaError(context_.converter->Convert(&record, index, &rgbsGrids_[index], &afGrids_[index], nullptr));
    // Without the white-balance state the frame would still go on; the engine always has it.
    if (FAILED(hr))
        return hr;
    statistics_.rgbs_grids = rgbsGrids_;
    statistics_.af_grids = afGrids_;
    statistics_.rgbs_grid_count = exposureCount_;
    statistics_.af_grid_count = exposureCount_;
    statistics_.timestamp = ReadU64(buffer + DS::kTimestamp) / 10;
    statistics_.roi_list = faces_.count != 0 ? &faces_ : nullptr;
    // The values StepPaSa kept from its last good run; null until there has been one.
    statistics_.isp_parameters = hasIspInForce_ ? &ispInForce_ : nullptr;

    AeResultRing* results = context_.results;
    if (results == nullptr)
        return E_FAIL;
    // StepAe produced nothing for the previous frame, so the current exposure is passed on again
    // for this one. Sets are left out, as most of their frames have no AE result by design.
    if (!aeResultPresent_ && !MultiExposure()) {
        Trace::Write(Trace::kVerbose, 0, "statistics: no AE result last frame");
        if (ResultSlot* slot = CurrentResultSlot())
            PassThrough(slot->result.exposure_count, &slot->result);
    }
    // A set is described by the slot ApplyAeResults stored it in. Otherwise the slot after the
    // current index describes the frame.
    ResultSlot* list = MultiExposure() && storedSetSlot_ != nullptr ? storedSetSlot_
                                                                     : results->Slot(results->Index() + 1, Depth());
    SetFrameParameters(list);
    // Cleared after the test above and raised again by StepAe, so the flag speaks of one frame at
    // a time.
    aeResultPresent_ = false;

    const uint32_t kind = ReadU32(buffer + DS::kCaptureKind);
    // Capture kinds 1 to 3 pass unchanged; any other value becomes 0.
    frameKinds_[0].code = kind >= 1 && kind <= 3 ? kind : 0;

    statisticsHandedOver_ = false;
    // Held-back statistics are no error: the iteration goes on with the results the library
    // already has.
    if (context_.steps != nullptr && !context_.steps->StatisticsWanted())
        return hr;
    if (MultiExposure() && !LastExposureOfSet())
        return hr;
    // Counted just before the hand-over, so frames held back above leave no gap in the numbering.
    ++statistics_.frame_id;
    hr = MapOxaError(Api().statisticsSet(context_.oxa, &statistics_));
    if (SUCCEEDED(hr))
        statisticsHandedOver_ = true;
    return hr;
}

// Hands over a buffer supplied by the caller instead of one fetched from the driver. It fills grid
// 0 and renews the timestamp; faces, frame parameters and grid counts stay as ProcessStatistics
// last left them.
HRESULT FrameLoop::HandOverStatisticsCopy(const uint8_t* buffer, size_t size)
{
    if (buffer == nullptr || size < kStatisticsBufferBytes)
        return E_INVALIDARG;
    // The same conditions the driver path checks: a grid with cells and a non-zero timestamp.
    if (buffer[DS::kAfWidth] == 0 || buffer[DS::kAfHeight] == 0 || ReadU64(buffer + DS::kTimestamp) == 0)
        return E_FAIL;
    if (context_.converter == nullptr || context_.oxa == nullptr)
        return E_FAIL;
    const qv::DriverStatisticsRecord record = {buffer + DS::kHeaderOffset, buffer + DS::kGridOffset};
    HRESULT hr = MapOxaError(context_.converter->Convert(&record, 0, &rgbsGrids_[0], &afGrids_[0], nullptr));
    if (FAILED(hr))
        return hr;
    statistics_.rgbs_grids = rgbsGrids_;
    statistics_.af_grids = afGrids_;
    statistics_.timestamp = ReadU64(buffer + DS::kTimestamp) / 10;
    ++statistics_.frame_id;
    hr = MapOxaError(Api().statisticsSet(context_.oxa, &statistics_));
    if (SUCCEEDED(hr))
        statisticsHandedOver_ = true;
    return hr;
}

// Reads one statistics buffer. If the driver reports a new sensor mode instead, it takes in the
// mode, renews the buffer and reads once more; the second answer is final.
HRESULT FrameLoop::FetchStatistics()
{
    // Cleared first, so that a failed fetch is not published under the key of the frame before.
    frameKeyRead_ = false;
    if (statisticsBuffer_.empty())
        return E_OUTOFMEMORY;
    ULONG bytes = 0;
    HRESULT hr = Driver::SendMethod(context_.driver, Driver::KSMETHODSETID_3AData, Driver::k3ADataStatistics,
                                    statisticsBuffer_.data(), static_cast<ULONG>(statisticsBuffer_.size()), &bytes);
    if (hr == Driver::kMoreData) {
        Trace::Write(Trace::kInfo, 0, "statistics: the sensor mode changed");
        uint8_t mode[kSensorModeBytes] = {};
        ULONG modeBytes = 0;
        const HRESULT read =
            Driver::SendMethod(context_.driver, Driver::KSMETHODSETID_3AData, Driver::k3ADataSensorMode, mode, sizeof(mode),
                               &modeBytes);
        if (FAILED(read)) {
            Trace::Write(Trace::kWarning, 0, "sensor mode 0x%08lx", static_cast<unsigned long>(read));
            return read;
        }
        // The member changes after a successful read alone, and before the two calls below, which
        // both read the new mode from it.
        std::memcpy(sensorMode_, mode, sizeof(sensorMode_));
        TakeSensorMode();
        hr = ReallocateStatisticsBuffer();
        if (FAILED(hr))
            return hr;
        bytes = 0;
        hr = Driver::SendMethod(context_.driver, Driver::KSMETHODSETID_3AData, Driver::k3ADataStatistics,
                                statisticsBuffer_.data(), static_cast<ULONG>(statisticsBuffer_.size()), &bytes);
    }
    if (FAILED(hr))
        return hr;
    // The header is enough to name the frame. OnStatisticsEvent can therefore publish a slot even
    // when the grids behind it are cut off and the fetch fails below.
    frameKeyRead_ = bytes >= DS::kGridOffset && bytes <= statisticsBuffer_.size();
    // A short read leaves the rest of the buffer from an older frame.
    if (bytes < statisticsBuffer_.size())
        return Driver::kBadDriverData;
    if (ReadU64(statisticsBuffer_.data() + DS::kTimestamp) == 0)
        return E_UNEXPECTED;
    return hr;
}

// Takes two things from the sensor-mode record: the timing for the exposure module, and the start
// exposure as the seed of the result ring. Each is checked by itself, so a bad timing does not
// cost the start exposure.
void FrameLoop::TakeSensorMode()
{
    Driver::SensorModeTiming timing;
    std::memcpy(&timing, sensorMode_ + Driver::kSensorModeTimingOffset, sizeof(timing));
    // A mode without a usable timing leaves the exposure module without sensor units.
    const bool timed = timing.pixelClock > 0.0f && timing.pixelClock < 1.0e6f && timing.lineLength != 0;
    if (timed) {
        sensorTiming_.pixel_clock = timing.pixelClock;
        sensorTiming_.line_length = timing.lineLength;
        sensorTiming_.frame_length_lines = timing.frameLengthLines;
        sensorTiming_.blanking_lines = timing.blankingLines;
        sensorTiming_.fine_integration_min = timing.fineIntegrationMin;
        sensorTiming_.fine_integration_margin = timing.fineIntegrationMargin;
        sensorTiming_.coarse_integration_min = timing.coarseIntegrationMin;
        sensorTiming_.coarse_integration_margin = timing.coarseIntegrationMargin;
    }
    // The null pointer makes the old timing unreachable, although sensorTiming_ still holds it.
    aeInput_.sensor_descriptor = timed ? &sensorTiming_ : nullptr;

    Driver::SensorModeStartExposure start;
    std::memcpy(&start, sensorMode_ + Driver::kSensorModeStartExposureOffset, sizeof(start));
    // Gains count from 1 up to, but not including, 10000. A NaN fails these comparisons too, so it
    // cannot reach the product below.
    const bool usable = start.exposureTimeUs > 0 && start.analogGain >= 1.0f && start.analogGain < 1.0e4f &&
                        start.digitalGain >= 1.0f && start.digitalGain < 1.0e4f;
    if (!usable || context_.results == nullptr)
        return;
    qv_oxa_exposure_parameters exposure = {};
    exposure.exposure_time_us = start.exposureTimeUs;
    exposure.analog_gain = start.analogGain;
    exposure.digital_gain = start.digitalGain;
    exposure.aperture_fn = -1.0f;
    // The product is formed in double and rounded by the added half: 10000 us at gains 2.0 and 1.5
    // gives 30000.5, stored as 30000. It is capped at the largest int32_t, since converting a
    // larger double would be undefined.
    const double total = static_cast<double>(start.exposureTimeUs) * start.analogGain * start.digitalGain + 0.5;
    exposure.total_target_exposure = total < 2147483647.0 ? static_cast<int32_t>(total) : 2147483647;
    const qv_oxa_sensor_exposure sensor = {start.fineIntegration, start.coarseIntegration, start.analogGainCode,
                                           start.digitalGainCode, start.lineLength,        start.frameLength};
    // The ring then has the sensor's real start exposure to describe frames with before AE has
    // planned one.
    context_.results->SeedExposure(exposure, sensor);
}

// Renews the statistics buffer and what depends on the sensor mode: the mode word in the main
// record and the stabilisation. sensorMode_ must be up to date before the call.
HRESULT FrameLoop::ReallocateStatisticsBuffer()
{
    // Swapping with an empty vector releases the old memory before the new is requested. If that
    // request fails the buffer stays empty, and FetchStatistics answers E_OUTOFMEMORY.
    std::vector<uint8_t>().swap(statisticsBuffer_);
    try {
        statisticsBuffer_.assign(kStatisticsBufferBytes, 0);
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    uint32_t word = 0;
    std::memcpy(&word, sensorMode_ + kSensorModeWordOffset, sizeof(word));
    mainParams_.sensor_mode_word = word;
    // Stabilisation set up again frees the tables the records point at.
    for (NPX3WEXRuntimeParams* p : {&mainParams_, &secondParams_})
        p->dvs_output = p->dvs_table = p->dvs_grid = nullptr;
    // The switch follows the outcome of the set-up, so OnStatisticsEvent runs stabilisation only
    // where it could be prepared.
    switches_.stabilisation =
        PrepareStabilisation(context_.stabilisation, context_.config, sensorMode_, sizeof(sensorMode_), frameRate_,
                             captureMode_, context_.isp != nullptr ? context_.isp->Buffer(WexInstance::kMain) : nullptr);
    return S_OK;
}

// Gives one frame kind to the module inputs and the main record. captureMode_ must be set before,
// because it decides the white-balance part.
void FrameLoop::SetFrameKind(int32_t kind)
{
    const uint32_t k = static_cast<uint32_t>(kind);
    aeInput_.frame_kind = k;
    afInput_.trigger = k;
    awbInput_.frame_kind = k;
    saInput_.frame_use = k;
    gbceInput_.frame_use = k;
    // TRN_WEX gets kind 2 as 0, while the AE, AF, SA and GBCE inputs keep the 2.
    mainParams_.frame_kind = kind == 2 ? 0 : k;
    if (captureMode_ == 1) {
        awbInput_.frame_kind = 0;
        // In mode 1 white balance stops once the parameter adaptor has a result to work with;
        // until then it may still run to supply the first.
        if (paInput_.awb_results != nullptr)
            awbRunOn_ = false;
    } else {
        awbRunOn_ = true;
    }
}

}  // namespace Engine
