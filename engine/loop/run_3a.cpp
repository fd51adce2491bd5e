// One run of every 3A algorithm for a frame, in the order the ISP needs them (focus before
// scene detection, white balance before the parameter and shading adaptors), then the ISP
// configuration and the hand-over of the parameter buffer. Each step is one function of the
// table below; a module that is absent answers with no result, and its step then leaves the
// runtime records as the absent result asks.
#include <cstring>

#include "base/trace.h"
#include "engine/frame_metadata_ring.h"
#include "engine/isp/parameter_buffer.h"
#include "engine/loop/driver_records.h"
#include "engine/loop/frame_loop.h"
#include "qv/qv_mkn.h"

namespace Engine {

// The order carries data as well: StepAe sets the exposures that the adaptors and TRN_WEX read,
// StepPaSa puts its results into the runtime records before they are run, and StepMakernote may
// apply an AE result that StepAe held back. The clean-up stays last because it resets
// exposureIndex_, which earlier steps still use.
const FrameLoop::NamedStep FrameLoop::kRunSteps[] = {
    {"sensor events", &FrameLoop::StepSensorEvents},
    {"AF", &FrameLoop::StepAf},
    {"AE", &FrameLoop::StepAe},
    {"ring values", &FrameLoop::StepRingValues},
    {"AWB", &FrameLoop::StepAwb},
    {"GBCE", &FrameLoop::StepGbce},
    {"DSD", &FrameLoop::StepDsd},
    {"PA and SA", &FrameLoop::StepPaSa},
    {"ISP configuration", &FrameLoop::StepIspConfiguration},
    {"second pipe", &FrameLoop::StepSecondPipe},
    {"makernote", &FrameLoop::StepMakernote},
    {"multi-exposure clean-up", &FrameLoop::StepMultiExposureCleanUp},
};

// One RunFrame travels through the table, so a step finds what the steps before it left there. A
// non-zero stillPipe makes StepAe run even with the AE switch off.
void FrameLoop::Run3AAndWex(uint32_t stillPipe)
{
    RunFrame frame;
    frame.stillPipe = stillPipe;
    for (const NamedStep& s : kRunSteps)
        (this->*s.step)(frame);
}

void FrameLoop::StepSensorEvents(RunFrame&)
{
    // Events are handed over once. The flag is cleared whatever the library answers, so a refused
    // set is not offered again.
    if (!sensorEventsPending_)
        return;
    // sensorEvents_ points at accelerometer_, so stamping the sample here is enough to give the
    // library the time of the current statistics.
    accelerometer_.timestamp = statistics_.timestamp;
    Api().sensorEventsSet(context_.oxa, &sensorEvents_);
    sensorEventsPending_ = false;
}

void FrameLoop::SendLensForResult(const qv_oxa_af_results* result)
{
    // The lens moves only when the search asks for it; a repeated target is not sent again.
    if (result->lens_move == 0 || result->lens_position == lastLensSent_)
        return;
    if (SUCCEEDED(SendLensPosition(context_.driver, result->lens_position))) {
        // Position and time are remembered after a successful send alone; after a failed one the
        // comparison above still sees the old target, and the next result asking for this position
        // sends it again.
        lastLensSent_ = result->lens_position;
        lastLensSentTime_ = statistics_.timestamp;
    }
}

void FrameLoop::TakeLensPosition()
{
    // The search judges each frame at the lens position its statistics were taken with, and waits
    // for the lens to settle after a move. A driver without the lens record leaves the last
    // position sent, moved at the time it was sent.
    int32_t position = 0;
    uint64_t moved = 0;
    if (SUCCEEDED(ReadLensRecord(context_.driver, &position, &moved))) {
        afInput_.lens_position = position;
        // Dividing by ten turns 100-nanosecond units into microseconds: 330000 becomes 33000.
        afInput_.lens_timestamp = moved / 10;  // the statistics' microseconds
    } else if (lastLensSent_ >= 0) {
        // If the record cannot be read and no position of zero or more was sent, afInput_ keeps
        // the lens values it had.
        afInput_.lens_position = lastLensSent_;
        afInput_.lens_timestamp = lastLensSentTime_;
    }
}

// Turns the focus result into a lens move, a focus state for the driver and the lens value kept in
// the frame's metadata. The search runs only while AF is switched on and not locked; otherwise the
// driver gets no new state.
void FrameLoop::StepAf(RunFrame& frame)
{
    // Stands for a frame without a search. The first such frame raises afChanged_ if lastLens_
    // held something else; the following ones compare equal and do not.
    uint32_t lens = kLensValueWithoutAf;
    if (switches_.af && !afLocked_) {
        qv_oxa_af_results* result = nullptr;
        TakeLensPosition();
        Api().afRun(context_.oxa, &afInput_, &result);
        // A reset request serves one run and must not restart the search on the next frame.
        afInput_.reset = 0;
        frame.af = result;
        if (result != nullptr) {
            // While a focus capture is pending the result is still copied and judged, but it must
            // not move the lens.
            if (!focusCapturePending_)
                SendLensForResult(result);
            // Kept by value, because the result itself is library memory.
            afCopy_ = *result;
            // A focus request is answered once, at the first converged result outside the capture
            // states, and may lock AF from the next frame on.
            if (focusNotifyRequest_ && !captureStatesActive_ && result->converged != 0) {
                focusNotifyRequest_ = false;
                notifications_ |= kNotifyFocus;
                if (focusLockAfterConvergence_)
                    afLocked_ = true;
            }
        }
        uint32_t state;
        // No result and a failed search are treated alike: the lens value stays at the last one,
        // so afChanged_ is not raised, and an open request is still answered so that its waiter is
        // released.
        if (result == nullptr || result->status == QV_OXA_AF_STATUS_FAILED) {
            state = kFocusFailed;
            lens = lastLens_;
            if (focusNotifyRequest_) {
                focusNotifyRequest_ = false;
                notifications_ |= kNotifyFocus;
            }
        } else {
            lens = static_cast<uint32_t>(result->lens_position);
            state = result->converged != 0 ? kFocusFocused : kFocusSearching;
        }
        // The driver hears of a state when it changes, not on each frame.
        if (state != lastFocusState_) {
            SendFocusState(context_.driver, state);
            lastFocusState_ = state;
        }
        // Positions passed during a search do not count as a change; a focused result counts if
        // its position differs from the previous frame's.
        if (state != kFocusSearching && lens != lastLens_)
            afChanged_ = true;
    } else if (lens != lastLens_) {
        afChanged_ = true;
    }
    lastLens_ = lens;
    if (FrameMetadataSlot* slot = context_.metadata != nullptr ? context_.metadata->CurrentSlot() : nullptr) {
        slot->lensPosition = lastLens_;
        slot->focusState = lastFocusState_;
    }
}

// Obtains an AE result from the bracket or the library, applies it or leaves it for StepMakernote,
// and then handles what waits for convergence. Without a usable result it returns early and
// aeResultPresent_ stays false, which ProcessStatistics reads on the next frame.
void FrameLoop::StepAe(RunFrame& frame)
{
    if (!switches_.ae && frame.stillPipe == 0)
        return;
    // The frame time bounds the exposure in video and above 30 frames per second.
    const bool frameBound = captureMode_ == 2 || frameRate_ > 30;
    // A set duration limit wins over the frame rate. Without one, 60 frames per second give
    // 1000000 / 60 = 16666 us, while 30 outside mode 2 gives -1. The zero test guards the
    // division.
    if (durationLimitSet_)
        manualLimits_.max_exposure_time_by_frame_us = durationLimitUs_;
    else
        manualLimits_.max_exposure_time_by_frame_us =
            frameBound && frameRate_ != 0 ? static_cast<int32_t>(1000000u / frameRate_) : -1;
    aeInput_.manual_limits = &manualLimits_;

    const bool bracket = bracket_.requested && bracket_.running;
    const qv_oxa_ae_results* result = nullptr;
    // A running bracket supplies its own result. Otherwise the library runs at the last exposure
    // of a set, so the earlier frames of a multi-exposure set leave result null.
    if (bracket) {
        result = RunBracketAe();
    } else if (LastExposureOfSet()) {
        qv_oxa_ae_results* out = nullptr;
        if (Api().aeRun(context_.oxa, &aeInput_, &out) == 0)
            result = out;
        if (result != nullptr && result->exposures != nullptr) {
            for (uint32_t e = 0; e < result->exposure_count; ++e) {
                const qv_oxa_exposure_parameters* x = result->exposures[e].exposure;
                if (x != nullptr)
                    Trace::Write(Trace::kVerbose, 0, "AE %u: %d us, gain %.3f x %.3f", e, x->exposure_time_us,
                                 static_cast<double>(x->analog_gain), static_cast<double>(x->digital_gain));
            }
        }
    }
    if (result == nullptr || result->exposures == nullptr || result->exposure_count == 0)
        return;

    aeStatusFlags_ = result->status_flags;
    // The flicker mode the library reports is passed to the driver under request 3 alone, and then
    // on a change.
    if (aeInput_.flicker_mode == 3 && result->flicker_mode_used != lastFlicker_) {
        flickerChanged_ = true;
        lastFlicker_ = result->flicker_mode_used;
        SendFlicker(context_.driver, lastFlicker_);
    }
    // With late application aeApplied stays false, and StepMakernote applies the result after the
    // ISP buffer has been sent.
    if (!applyAeLate_) {
        if (bracket_.requested && bracket_.running)
            ApplyBracketAe();
        else
            ApplyAeResults(result);
        frame.aeApplied = true;
    }
    aeResultPresent_ = true;
    frame.ae = result;

    bool converged;
    // A set has converged when each of its exposures has. A single frame is judged by the entry at
    // exposureIndex_, or by entry 0 if the result holds fewer.
    if (MultiExposure()) {
        converged = true;
        for (uint32_t e = 0; e < result->exposure_count; ++e)
            converged = converged && result->exposures[e].converged != 0;
    } else {
        const uint32_t e = exposureIndex_ < result->exposure_count ? exposureIndex_ : 0;
        converged = result->exposures[e].converged != 0;
    }
    if (!converged)
        return;
    // The capture states run AE for their own ends, so convergence there must not lock it; they
    // are told through aeConvergedInCapture_ instead.
    if (!aeLocked_ && lockAeOnConvergence_ && !captureStatesActive_)
        aeLocked_ = true;
    if (exposureRequest_) {
        exposureRequest_ = false;
        notifications_ |= kNotifyExposure;
    }
    if (captureStatesActive_)
        aeConvergedInCapture_ = true;
}

// Copies exposure values from the result slot after the ring's current index into the frame's
// metadata; without either slot nothing is written. The frame rate is stored as a ratio over one:
// 30 becomes 0x0000001E00000001.
void FrameLoop::StepRingValues(RunFrame&)
{
    FrameMetadataSlot* slot = context_.metadata != nullptr ? context_.metadata->CurrentSlot() : nullptr;
    AeResultRing* results = context_.results;
    if (slot == nullptr || results == nullptr)
        return;
    const ResultSlot* next = results->Slot(results->Index() + 1, Depth());
    if (next == nullptr)
        return;
    // MF_CAPTURE_METADATA_SENSORFRAMERATE: numerator in the high half, denominator in the low.
    slot->sensorFrameRate = (uint64_t{frameRate_} << 32) | 1u;
    slot->exposureCompensationSteps = next->tail.signedWord;
    slot->exposureCompensationEv = next->tail.values[0];
    const uint32_t e = exposureIndex_ < next->result.exposure_count ? exposureIndex_ : 0;
    if (const qv_oxa_exposure_parameters* x = next->result.exposures[e].exposure) {
        slot->isoSpeed = x->iso;
        slot->brightness = x->total_target_exposure;
    }
    // Other words than 1 and 2 leave the slot's exposure mode as it was.
    if (next->tail.word0 == 1 || next->tail.word0 == 2)
        slot->exposureMode = next->tail.word0;
}

// Runs white balance and publishes it to the adaptors, the notifications and the metadata, all
// through wbCopy_. The returned pointer alone decides success; on null the previous white balance
// stays in use.
void FrameLoop::StepAwb(RunFrame&)
{
    if (!switches_.awb || !awbRunOn_ || awbLocked_)
        return;
    qv_oxa_awb_results* result = nullptr;
    Api().awbRun(context_.oxa, &awbInput_, &result);
    if (result == nullptr)
        return;
    // With copying off, everything below except the convergence test keeps working on the values
    // already in wbCopy_.
    if (copyWhiteBalance_)
        wbCopy_ = *result;
    // The adaptors get the address of the member copy, which stays valid when the library
    // overwrites its own result.
    paInput_.awb_results = &wbCopy_;
    saInput_.awb_results = &wbCopy_;
    for (qv_oxa_pa_input& input : paInputs_)
        input.awb_results = &wbCopy_;
    currentWb_ = &wbCopy_;
    // Outside mode 5 the manual range follows the measured temperature, so 5000 K makes it 5000 to
    // 5000. In mode 5 the range belongs to the request and must not be overwritten; awbInput_
    // points straight at it.
    if (manualWbMode_ != 5) {
        if (wbCopy_.cct != lastCct_) {
            notifications_ |= kNotifyColourTemperature;
            lastCct_ = wbCopy_.cct;
        }
        manualCctRange_[0] = wbCopy_.cct;
        manualCctRange_[1] = wbCopy_.cct;
    }
    // The test is strict: a distance of 0.015 counts as converged, 0.02 does not. A lock taken
    // here makes the next StepAwb return at its top.
    if (result->distance_from_convergence < 0.02f) {
        if (lockAwbOnConvergence_)
            awbLocked_ = true;
        if (whiteBalanceRequest_) {
            whiteBalanceRequest_ = false;
            notifications_ |= kNotifyWhiteBalance;
        }
    }
    if (FrameMetadataSlot* slot = context_.metadata != nullptr ? context_.metadata->CurrentSlot() : nullptr) {
        slot->whiteBalance = wbCopy_.cct;
        slot->whiteBalanceGains[0] = wbCopy_.accurate_r_per_g;
        slot->whiteBalanceGains[1] = 1.0f;
        slot->whiteBalanceGains[2] = wbCopy_.accurate_b_per_g;
    }
}

void FrameLoop::StepGbce(RunFrame& frame)
{
    if (!switches_.gbce)
        return;
    qv_oxa_gbce_results* result = nullptr;
    // A failed run leaves lastGbce_ and the records on the last good result, so the tone mapping
    // does not drop out for a frame.
    if (Api().gbceRun(context_.oxa, &gbceInput_, &result) == 0 && result != nullptr) {
        mainParams_.gbce_results = result;
        secondParams_.gbce_results = result;
        lastGbce_ = result;
    }
    frame.gbce = result;
}

void FrameLoop::StepDsd(RunFrame& frame)
{
    // ran3A_ is raised by OnStatisticsEvent before its first run. The focus result passed below is
    // null when AF was off or gave nothing.
    if (!switches_.dsd || !ran3A_)
        return;
    dsdInput_.af_results = frame.af;
    uint32_t scene = 0;
    // After a failure lastScene_ stands, and StepMakernote writes that scene into the metadata.
    if (Api().dsdRun(context_.oxa, &dsdInput_, &scene) != 0)
        return;
    if (scene != lastScene_) {
        lastScene_ = scene;
        Trace::Write(Trace::kInfo, 0, "scene 0x%x", scene);
        SendScene(context_.driver, scene);
    }
}

// Runs the parameter adaptor once for a single exposure, or once per exposure at the end of a set,
// and then the shading adaptor. Their results go into the runtime records that the next steps give
// to TRN_WEX.
void FrameLoop::StepPaSa(RunFrame& frame)
{
    if (!switches_.paSa)
        return;
    if (!MultiExposure()) {
        qv_oxa_pa_results* result = nullptr;
        if (Api().paRun(context_.oxa, &paInput_, &result) == 0 && result != nullptr) {
            currentPa_ = result;
            KeepIspInForce(*result);
            mainParams_.pa_results = result;
            secondParams_.pa_results = result;
        } else {
            // A failed run clears the pointers, so TRN_WEX does not configure this frame from an
            // earlier frame's result.
            mainParams_.pa_results = nullptr;
            secondParams_.pa_results = nullptr;
        }
    } else if (LastExposureOfSet()) {
        // The bound keeps the loop inside paInputs_ and paCopies_.
        const uint32_t count = exposureCount_ < kPaExposures ? exposureCount_ : kPaExposures;
        for (uint32_t i = 0; i < count; ++i) {
            qv_oxa_pa_results* result = nullptr;
            // Each result is copied at once, since StepIspConfiguration needs them side by side
            // after the loop. A failed run leaves the copy from an earlier set.
            if (Api().paRun(context_.oxa, &paInputs_[i], &result) == 0 && result != nullptr)
                paCopies_[i] = *result;
        }
    }
    qv_oxa_sa_results* sa = nullptr;
    if (Api().saRun(context_.oxa, &saInput_, &sa) == 0 && sa != nullptr) {
        currentSa_ = sa;
        mainParams_.sa_results = sa;
        secondParams_.sa_results = sa;
    } else {
        currentSa_ = nullptr;
        mainParams_.sa_results = nullptr;
        secondParams_.sa_results = nullptr;
    }
    frame.sa = sa;
    // Set again on each frame, so the records carry the last good tone result even when StepGbce
    // was switched off or failed.
    mainParams_.gbce_results = lastGbce_;
    secondParams_.gbce_results = lastGbce_;
}

// Keeps the colour matrix, black level and white-balance gains in use. ProcessStatistics passes
// them back to the library with the next statistics, which tells it how the ISP was set;
// hasIspInForce_ marks that there is something to pass.
void FrameLoop::KeepIspInForce(const qv_oxa_pa_results& result)
{
    // Only values: the result's tables live in the library until its next run.
    std::memcpy(ispInForce_.color_matrix, result.color_matrix, sizeof(ispInForce_.color_matrix));
    std::memcpy(ispInForce_.black_level, result.black_level, sizeof(ispInForce_.black_level));
    std::memcpy(ispInForce_.wb_gains, result.wb_gains, sizeof(ispInForce_.wb_gains));
    hasIspInForce_ = true;
}

// Runs TRN_WEX on the records the earlier steps filled, keeps a copy of the parameter buffer in
// engineBuffer_ and sends it. A multi-exposure set is configured once, at its last exposure; its
// earlier frames send nothing.
void FrameLoop::StepIspConfiguration(RunFrame& frame)
{
    IspStage* isp = context_.isp;
    if (isp == nullptr)
        return;
    if (MultiExposure()) {
        if (!LastExposureOfSet())
            return;
        ResultSlot* slot = CurrentResultSlot();
        for (uint32_t i = 0; i < 2; ++i) {
            // Both records start as the main one and then differ in parameter result and exposure.
            // The copy must come first, or it would overwrite those two.
            multiParams_[i] = mainParams_;
            multiParams_[i].pa_results = &paCopies_[i];
            if (slot != nullptr) {
                // With one exposure in the slot, both records take entry 0.
                const uint32_t e = i < slot->result.exposure_count ? i : 0;
                multiParams_[i].exposure = slot->result.exposures[e].exposure;
            }
            multiParams_[i].exposure_valid = 1;
        }
        const int32_t status = isp->Run(WexInstance::kMulti, multiParams_, 2);
        Trace::Write(Trace::kVerbose, 0, "TRN_WEX multi-exposure run %d", status);
        if (const uint8_t* buffer = isp->Buffer(WexInstance::kMulti))
            std::memcpy(engineBuffer_.data(), buffer, engineBuffer_.size());
        // The set goes out by this route and not through isp->Send, so the code below must not be
        // reached for it.
        SendMultiExposureConfig(frame.ae);
        return;
    }
    Trace::Write(Trace::kVerbose, 0, "TRN_WEX run");
    const int32_t status = isp->Run(WexInstance::kMain, &mainParams_, 1);
    Trace::Write(Trace::kVerbose, 0, "TRN_WEX run %d", status);
    // The buffer is copied before the send, so engineBuffer_ holds what goes out. Bind sizes
    // engineBuffer_ to the full parameter buffer, and that size governs the copy.
    if (const uint8_t* buffer = isp->Buffer(WexInstance::kMain))
        std::memcpy(engineBuffer_.data(), buffer, engineBuffer_.size());
    isp->Send(WexInstance::kMain, mainParams_.frame_kind);
}

void FrameLoop::StepSecondPipe(RunFrame&)
{
    IspStage* isp = context_.isp;
    // The second instance serves modes 3 and 4, and mode 2 while the still pipe is enabled.
    const bool second = captureMode_ == 3 || captureMode_ == 4 || (captureMode_ == 2 && stillPipeEnabled_);
    if (isp == nullptr || !second)
        return;
    isp->Run(WexInstance::kSecond, &secondParams_, 1);
    uint8_t* buffer = isp->Buffer(WexInstance::kSecond);
    if (buffer != nullptr) {
        // Replaces the main instance's copy made by the step before. It is taken ahead of the mark
        // below, so engineBuffer_ does not carry the still-pipe mark.
        std::memcpy(engineBuffer_.data(), buffer, engineBuffer_.size());
        const uint32_t mark = 1;
        std::memcpy(buffer + qv::IspBuffer::kStillPipe, &mark, sizeof(mark));
    }
    isp->Send(WexInstance::kSecond, secondParams_.frame_kind);
    Trace::Write(Trace::kVerbose, 0, "second pipe sent");
}

void FrameLoop::StepMakernote(RunFrame& frame)
{
    FrameMetadataSlot* slot = context_.metadata != nullptr ? context_.metadata->CurrentSlot() : nullptr;
    if (slot != nullptr) {
        // Zero stays when the container, the slot's buffer or the blob is missing, so a reader
        // does not take an older frame's bytes for this one's.
        uint32_t size = 0;
        if (context_.makernote != nullptr && slot->makernote != nullptr) {
            // The container's finished blob, made under its own lock; the slot's buffer bounds
            // the copy.
            const qv_binary_data blob = qv_mkn_prepare(context_.makernote, static_cast<int32_t>(QV_MKN_SECTION2));
            if (blob.data != nullptr && blob.size != 0) {
                size = blob.size < kFrameMakernoteCapacity ? blob.size : kFrameMakernoteCapacity;
                std::memcpy(slot->makernote, blob.data, size);
            }
        }
        slot->makernoteSize = size;
        slot->sceneMode = lastScene_;
    }
    // Late application takes the result once the frame's buffer is out; it needs no wait.
    if (applyAeLate_ && frame.ae != nullptr && !frame.aeApplied)
        ApplyAeResults(frame.ae);
}

void FrameLoop::StepMultiExposureCleanUp(RunFrame&)
{
    // Once exposuresValid_ is cleared, later runs return here until it is raised again, as
    // SetMultiExposure does for a new set.
    if (!MultiExposure() || !exposuresValid_)
        return;
    Trace::Write(Trace::kVerbose, 0, "multi-exposure set restarts");
    exposuresValid_ = false;
    exposureIndex_ = 0;
    focusCapturePending_ = false;
}

// Sends the slot's first exposure, and only if both its general and its sensor-unit form are
// there; SendSensorExposure takes them by reference.
void FrameLoop::SendExposureToSensor(const ResultSlot* slot)
{
    if (slot == nullptr || slot->result.exposure_count == 0)
        return;
    const qv_oxa_ae_exposure_result& entry = slot->result.exposures[0];
    if (entry.exposure != nullptr && entry.sensor_exposure != nullptr)
        SendSensorExposure(context_.driver, *entry.exposure, *entry.sensor_exposure);
}

// Stores an AE result in the ring and points the adaptor inputs and runtime records at the stored
// exposures. They refer to the ring slot and not to the library's result, so the slot must outlive
// their use.
void FrameLoop::ApplyAeResults(const qv_oxa_ae_results* result)
{
    if (result == nullptr)
        return;
    AeResultRing* results = context_.results;
    if (results == nullptr)
        return;
    if (eventPending_ != 0 || !MultiExposure())
        PassThrough(result->exposure_count, result);
    // Looked up after the pass-through, so that the pointers below refer to the slot that is
    // current from here on.
    ResultSlot* slot = CurrentResultSlot();
    if (slot == nullptr)
        return;
    const qv_oxa_exposure_parameters* current = slot->result.exposures[0].exposure;
    if (!MultiExposure()) {
        paInput_.exposure = current;
    } else {
        // The set stays in the current slot, cut to what a slot holds.
        AeResultRing::SetExposureCount(slot, result->exposure_count);
        for (uint32_t e = 0; e < slot->result.exposure_count; ++e)
            results->CopyAeResults(result, slot, e, e, currentTail_, Depth());
        // ProcessStatistics takes this slot as the frame-parameter list for the frames of the set.
        storedSetSlot_ = slot;
        // Inputs beyond the stored exposures repeat the last one: with two stored, inputs 0 and 1
        // take their own and any further input takes exposure 1.
        for (uint32_t i = 0; i < kPaExposures; ++i) {
            const uint32_t e = i < slot->result.exposure_count ? i : slot->result.exposure_count - 1;
            paInputs_[i].exposure = slot->result.exposures[e].exposure;
            if (i < 2)
                multiParams_[i].exposure = slot->result.exposures[e].exposure;
        }
        const uint32_t e = exposureIndex_ < slot->result.exposure_count ? exposureIndex_ : 0;
        current = slot->result.exposures[e].exposure;
    }
    mainParams_.exposure = current;
    mainParams_.weight_grid = slot->result.weight_grid;
    // The second pipe uses the first exposure, whichever exposure of a set the main record
    // follows.
    secondParams_.exposure = slot->result.exposures[0].exposure;
    secondParams_.weight_grid = slot->result.weight_grid;
    // The sensor keeps its exposure while a focus capture is pending; the records above are
    // updated all the same.
    if (!focusCapturePending_)
        SendExposureToSensor(slot);
}

}  // namespace Engine
