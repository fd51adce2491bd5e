/*
 * Runs the simulated camera and the 3A library against each other, frame by frame. Create opens
 * the library and its helpers from the tuning; each Step takes a frame from the model, turns its
 * statistics and embedded data into the library's input, runs the modules in a fixed order and
 * writes their results back to the model, where they act on what comes after. State holds all that
 * lives between and during steps. Summarise condenses the records of a run into settling, white
 * balance and focus figures.
 */
#include "sim/qvsim/closed_loop.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/converter/statistics_converter.h"
#include "qv/qv_cmc.h"
#include "qv/qv_emd.h"
#include "qv/qv_mkn.h"
#include "qv/qv_oxa_statistics.h"
#include "sim/qvsim/module_results.h"
#include "support/tuning_blob_writer.h"

namespace qvsim {

// Owns the model, the library handles and the buffers the library's input points to. Keeping those
// buffers here rather than on Step's stack means the pointers still lead to live objects after
// Step returns.
struct ClosedLoop::State {
    State(const Scene& scene, const LoopOptions& o) : options(o), model(scene, o.model) {}
    ~State()
    {
        // The library goes first, because it was started with cmc and mkn, and the decoder goes
        // before the cmc it was made from.
        qv_oxa_deinit(oxa);
        qv_emd_decoder_deinit(emd);
        qv_cmc_parser_deinit(cmc);
        qv_mkn_uninit(mkn);
    }

    LoopOptions options;
    CameraModel model;
    // The binary views passed at start-up point into these copies, so they must not be resized
    // while the handles live.
    std::vector<uint8_t> tuning, nvm;
    qv_cmc_t* cmc = nullptr;
    qv_emd_decoder* emd = nullptr;
    qv_mkn* mkn = nullptr;
    qv_oxa_handle* oxa = nullptr;
    qv::Hemvo2500_StatisticsConverter converter;
    qv_exc_sensor_descriptor descriptor = SensorDescriptor();
    ModuleInputs inputs;
    uint32_t manual_cct_range[2] = {6500, 6500};
    uint16_t sensor_crop[6] = {0, 0, Sensor::kWidth, Sensor::kHeight, 0, 0};
    // The last AE verdict; it goes into the next frame's parameters and keeps its value when an AE
    // run gives no result.
    bool ae_converged = false;

    // The statistics input of the frame and what it points to.
    qv_oxa_exposure_record exposure{};
    qv_oxa_sensor_exposure sensor_exposure{};
    qv_oxa_frame_parameter_entry entry{};
    qv_oxa_frame_parameters parameters{};
    qv_oxa_isp_parameters isp{};
    std::vector<qv_oxa_roi> rois;
    qv_oxa_roi_list roi_list{};
    const qv_oxa_rgbs_grid* rgbs[1] = {};
    const qv_oxa_af_grid* af[1] = {};
    qv_oxa_statistics_input input{};
    qv_oxa_sensor_event event{};
    qv_oxa_sensor_events events{};
    // Step returns a reference to this one record and overwrites it on the next call.
    FrameRecord record;
};

namespace {

// Turns a field fraction into the library's region units. Values outside the field stop at its
// edge: 1.2 gives QV_OXA_ROI_SPACE, -0.1 gives 0.
int32_t ToRoiSpace(double v)
{
    return static_cast<int32_t>(std::lround(std::clamp(v, 0.0, 1.0) * QV_OXA_ROI_SPACE));
}

void DefaultInputs(const Scene& scene, ModuleInputs* in)
{
    in->ae.exposure_count = 1;
    in->ae.flash_mode = 2;  // never: the model has no flash
    in->ae.flicker_mode = 3;
    in->ae.damping_time = -1.0f;
    in->awb.damping_time = -1.0f;
    in->gbce.gbce_mode = 0xFFFFFFFFu;
    in->gbce.tone_map_mode = 0xFFFFFFFFu;
    in->focus_region = qv_oxa_rect{ToRoiSpace(scene.focus_x0), ToRoiSpace(scene.focus_y0), ToRoiSpace(scene.focus_x1),
                                   ToRoiSpace(scene.focus_y1)};
    in->af.metering_word = 1;
}

}  // namespace

ClosedLoop::ClosedLoop(std::unique_ptr<State> state) : s_(std::move(state)) {}
ClosedLoop::~ClosedLoop() = default;

// Builds the parts in order of need: the cmc from the tuning, the decoder from the cmc, and the
// library last, from both cmc and mkn. On failure it writes the reason to error, which must point
// to a string, and State's destructor releases what was opened.
std::unique_ptr<ClosedLoop> ClosedLoop::Create(const Scene& scene, const LoopOptions& options, std::string* error)
{
    auto s = std::make_unique<State>(scene, options);
    s->tuning = options.tuning.empty() ? qvtest::DefaultTuningBlob() : options.tuning;
    s->nvm = options.nvm;
    const qv_binary_data tuning{s->tuning.data(), static_cast<uint32_t>(s->tuning.size())};
    const qv_binary_data nvm{s->nvm.data(), static_cast<uint32_t>(s->nvm.size())};
    s->cmc = qv_cmc_parser_init(&tuning);
    if (!s->cmc) {
        *error = "the tuning's camera-module characterisation cannot be parsed";
        return nullptr;
    }
    s->emd = qv_emd_decoder_init(s->cmc);  // without it the loop reads the applied exposure
    s->mkn = qv_mkn_init(1, 56000, 0x1B000);
    if (s->converter.Init() != 0) {
        *error = "out of memory";
        return nullptr;
    }
    s->oxa = qv_oxa_init(&tuning, s->nvm.empty() ? nullptr : &nvm, nullptr, 150, 150, 2, s->cmc, s->mkn);
    if (!s->oxa) {
        *error = "the 3A library refused to start";
        return nullptr;
    }
    DefaultInputs(scene, &s->inputs);
    return std::unique_ptr<ClosedLoop>(new ClosedLoop(std::move(s)));
}

CameraModel& ClosedLoop::Model()
{
    return s_->model;
}

ModuleInputs& ClosedLoop::Inputs()
{
    return s_->inputs;
}

qv_oxa_handle* ClosedLoop::Handle()
{
    return s_->oxa;
}

// Each push_back copies the record, as Step hands out the same object every time.
std::vector<FrameRecord> ClosedLoop::Run(uint32_t frames)
{
    std::vector<FrameRecord> out;
    out.reserve(frames);
    for (uint32_t i = 0; i < frames; ++i)
        out.push_back(Step());
    return out;
}

const FrameRecord& ClosedLoop::Step()
{
    State& s = *s_;
    ModuleInputs& in = s.inputs;
    // The frame is taken before the callback runs, so inputs changed in before_frame reach this
    // frame's module runs but not its picture.
    const Frame& f = s.model.NextFrame();
    if (s.options.before_frame)
        s.options.before_frame(f.index, in);

    FrameRecord& r = s.record;
    // Cleared for every frame, so a module without a result leaves its bit in results unset.
    r = FrameRecord{};
    r.frame = f.index;
    r.exposure_us = f.exposure_us;
    r.analog_gain = f.analog_gain;
    r.digital_gain = f.digital_gain;
    r.total_exposure = f.exposure_us * f.analog_gain * f.digital_gain;
    r.mean_green = f.mean_green;
    r.lens_position = f.lens_position;
    // Copied ahead of the module runs, so these are the gains from before this step's results are
    // applied.
    std::memcpy(r.wb_gains, s.model.Isp().wb_gains, sizeof r.wb_gains);
    r.truth = f.truth;
    // The input pointer is non-null at kStageInput alone, where a callback can still change the
    // input before the library gets it.
    const auto stage_done = [&s](LoopStage stage, qv_oxa_statistics_input* input) {
        if (s.options.after_stage)
            s.options.after_stage(stage, input);
    };
    stage_done(kStageFrame, nullptr);

    // Driver statistics through the converter.
    const qv::DriverStatisticsRecord wire{f.statistics.data() + qv::DriverStatistics::kHeaderOffset,
                                          f.statistics.data() + qv::DriverStatistics::kGridOffset};
    qv_oxa_rgbs_grid* rgbs = nullptr;
    qv_oxa_af_grid* af = nullptr;
    const bool converted = s.converter.Convert(&wire, 0, &rgbs, &af, nullptr) == 0;

    // The frame's exposure as the embedded data tells it.
    const qv_binary_data embedded{const_cast<uint8_t*>(f.embedded.data()), static_cast<uint32_t>(f.embedded.size())};
    const qv_emd_line_geometry geometry{0, Sensor::kEmbeddedLineBytes};
    if (s.emd && qv_emd_decoder_run(&embedded, &geometry, &s.descriptor, s.emd) == 0) {
        s.exposure = s.emd->exposure;
        const qv_emd_sensor_units& u = s.emd->sensor_units;
        s.sensor_exposure = {u.fine_integration, u.coarse_integration, u.analog_gain_code, u.digital_gain_code,
                             Sensor::kLineLength, Sensor::kFrameLengthLines};
    } else {
        // Without decoded data the model's own applied values stand in; the exposure loses its
        // fraction, 9999.7 us becoming 9999.
        s.exposure = qv_oxa_exposure_record{};
        s.exposure.exposure_time_us = static_cast<int32_t>(f.exposure_us);
        s.exposure.analog_gain = static_cast<float>(f.analog_gain);
        s.exposure.digital_gain = static_cast<float>(f.digital_gain);
        s.sensor_exposure = {f.applied.fine, f.applied.coarse, f.applied.analog_code, f.applied.digital_code,
                             Sensor::kLineLength, Sensor::kFrameLengthLines};
    }
    r.decoded_exposure_us = s.exposure.exposure_time_us;
    stage_done(kStageConvert, nullptr);

    s.entry = qv_oxa_frame_parameter_entry{};
    s.entry.exposure = &s.exposure;
    s.entry.sensor_exposure = &s.sensor_exposure;
    // AE has not run yet for this frame, so this is the verdict of an earlier step.
    s.entry.converged = s.ae_converged ? 1 : 0;
    s.parameters = qv_oxa_frame_parameters{};
    s.parameters.entries = &s.entry;
    s.parameters.entry_count = 1;

    const IspSettings& isp = s.model.Isp();
    s.isp = qv_oxa_isp_parameters{};
    std::memcpy(s.isp.color_matrix, isp.color_matrix, sizeof s.isp.color_matrix);
    PlanesToChannels(isp.black_level, s.isp.black_level);
    std::memcpy(s.isp.wb_gains, isp.wb_gains, sizeof s.isp.wb_gains);

    s.rois.clear();
    if (s.options.faces_as_rois) {
        const Scene& scene = s.model.GetScene();
        const SceneState st = SceneAt(scene, f.index, FrameTimeUs() * 1e-6);
        for (const Region& region : scene.regions) {
            if (!region.face || s.rois.size() >= QV_OXA_ROI_MAX)
                continue;
            qv_oxa_roi roi{};
            // Regions are kept in scene positions; taking the offset away gives the place in the
            // picture. A face starting at 0.40 with an offset of 0.05 is seen at 0.35.
            roi.left = ToRoiSpace(region.x0 - st.offset_x);
            roi.top = ToRoiSpace(region.y0 - st.offset_y);
            roi.right = ToRoiSpace(region.x1 - st.offset_x);
            roi.bottom = ToRoiSpace(region.y1 - st.offset_y);
            // A face wholly outside the field is clamped to an empty rectangle and dropped here:
            // 1.1 to 1.3 gives the same edge twice.
            if (roi.right > roi.left && roi.bottom > roi.top)
                s.rois.push_back(roi);
        }
    }
    // Built after the last push_back, which may move the vector's storage.
    s.roi_list = qv_oxa_roi_list{static_cast<uint32_t>(s.rois.size()), 0, s.rois.data()};

    s.rgbs[0] = rgbs;
    s.af[0] = af;
    s.input = qv_oxa_statistics_input{};
    // Frame ids start at 1 for index 0. The timestamp goes from 100 ns units to microseconds:
    // 333330 becomes 33333.
    s.input.frame_id = uint64_t{f.index} + 1;
    s.input.timestamp = f.timestamp_100ns / 10;
    s.input.frame_parameters = &s.parameters;
    // When the conversion fails, the grid counts stay 0 and the modules still run with the rest of
    // the input.
    if (converted) {
        s.input.rgbs_grids = s.rgbs;
        s.input.rgbs_grid_count = 1;
        s.input.af_grids = s.af;
        s.input.af_grid_count = 1;
    }
    s.input.isp_parameters = &s.isp;
    s.input.roi_list = s.rois.empty() ? nullptr : &s.roi_list;
    stage_done(kStageInput, &s.input);
    qv_oxa_statistics_set(s.oxa, &s.input);

    // One accelerometer sample at rest, as the engine hands over.
    s.event = qv_oxa_sensor_event{};
    s.event.timestamp = s.input.timestamp;
    s.event.values[3] = 1.0f;
    s.events = qv_oxa_sensor_events{};
    s.events.lists[0] = qv_oxa_sensor_event_list{&s.event, 1, 0};
    qv_oxa_sensor_events_set(s.oxa, &s.events);
    stage_done(kStageSet, nullptr);

    // The runs, in the engine's order.
    in.af.lens_position = s.model.LensPosition();
    in.af.focus_region = &in.focus_region;
    qv_oxa_af_results* af_results = nullptr;
    qv_oxa_af_run(s.oxa, &in.af, &af_results);
    // A reset asked for through Inputs lasts for one AF run.
    in.af.reset = 0;
    AfApplied af_applied;
    if (ReadAfResults(af_results, &af_applied)) {
        r.results |= kAfResult;
        r.af_lens_target = af_applied.lens_position;
        r.af_focused = af_applied.focused;
        // With status 4 the target is still recorded, but the lens stays where it is.
        if (af_applied.status != 4)
            s.model.SetLensPosition(af_applied.lens_position);
    }
    stage_done(kStageAf, nullptr);

    in.ae.sensor_descriptor = &s.descriptor;
    qv_oxa_ae_results* ae_results = nullptr;
    qv_oxa_ae_run(s.oxa, &in.ae, &ae_results);
    AeApplied ae;
    if (ReadAeResults(ae_results, &ae)) {
        r.results |= kAeResult;
        r.ae_converged = ae.converged;
        r.flicker_mode = ae.flicker_mode_used;
        s.ae_converged = ae.converged;
        // Register values from AE are taken as they are; otherwise SettingsFor derives them from
        // exposure time and gains. The record above keeps the exposure this frame was taken with.
        s.model.SetSensor(ae.has_sensor_units ? ae.sensor
                                              : SettingsFor(ae.exposure_us, ae.analog_gain, ae.digital_gain));
    }
    stage_done(kStageAe, nullptr);

    in.awb.manual_cct_range = s.manual_cct_range;
    qv_oxa_awb_results* awb_results = nullptr;
    qv_oxa_awb_run(s.oxa, &in.awb, &awb_results);
    AwbApplied awb;
    // The values read here are just recorded; the raw results go on to the PA and SA runs, so AWB
    // must come before both.
    if (ReadAwbResults(awb_results, &awb)) {
        r.results |= kAwbResult;
        r.awb_r_per_g = awb.final_r_per_g;
        r.awb_b_per_g = awb.final_b_per_g;
        r.awb_cct = awb.cct;
    }
    stage_done(kStageAwb, nullptr);

    qv_oxa_gbce_results* gbce = nullptr;
    qv_oxa_gbce_run(s.oxa, &in.gbce, &gbce);
    if (ApplyGbceResults(gbce, &s.model.Isp()))
        r.results |= kGbceResult;
    stage_done(kStageGbce, nullptr);

    // DSD takes the AF results of this same step, so it has to follow the AF run.
    in.dsd.af_results = af_results;
    uint32_t scene_mode = 0;
    if (qv_oxa_dsd_run(s.oxa, &in.dsd, &scene_mode) == 0) {
        r.scene_mode = scene_mode;
        if (scene_mode != 0)
            r.results |= kDsdResult;
    }
    stage_done(kStageDsd, nullptr);

    // PA gets the exposure this frame was taken with, not the one AE has just asked for.
    const qv_oxa_pa_input pa_input{awb_results, &s.exposure, nullptr};
    qv_oxa_pa_results* pa = nullptr;
    if (qv_oxa_pa_run(s.oxa, &pa_input, &pa) == 0 && ApplyPaResults(pa, &s.model.Isp()))
        r.results |= kPaResult;
    stage_done(kStagePa, nullptr);

    const qv_oxa_sa_input sa_input{0, s.sensor_crop, awb_results};
    qv_oxa_sa_results* sa = nullptr;
    if (qv_oxa_sa_run(s.oxa, &sa_input, &sa) == 0 && ApplySaResults(sa, &s.model.Isp()))
        r.results |= kSaResult;

    // Reset once per frame, after the last run has been read and applied; a kStageSa callback
    // therefore comes after the reset.
    if (s.mkn)
        qv_mkn_reset(s.mkn);
    stage_done(kStageSa, nullptr);
    return r;
}

// Reduces a run to its end state: most figures come from the last frame, while modules_seen
// gathers the result bits of all frames. An empty run keeps the summary's defaults.
LoopSummary Summarise(const std::vector<FrameRecord>& frames)
{
    LoopSummary s;
    s.frames = static_cast<uint32_t>(frames.size());
    for (const FrameRecord& f : frames)
        s.modules_seen |= f.results;
    if (frames.empty())
        return s;
    const FrameRecord& last = frames.back();
    s.final_total_exposure = last.total_exposure;
    if (last.truth.exposure_reference > 0)
        s.exposure_vs_reference = last.total_exposure / last.truth.exposure_reference;
    if (frames.size() >= 2 && last.total_exposure > 0) {
        // Walks back from the end while the total exposure is within 5 % of the final one. Totals
        // of 50, 80, 97 and 100 stop at 80, so the frame with 97 counts as settled; an earlier
        // frame that came close and drifted off again does not.
        size_t k = frames.size();
        while (k > 0 && std::abs(frames[k - 1].total_exposure / last.total_exposure - 1.0) <= 0.05)
            --k;
        s.exposure_settle_frame = static_cast<int>(frames[k < frames.size() ? k : frames.size() - 1].frame);
    }
    // Gains 0 and 3 are averaged as green. A perfect gain cancels the light's white ratio: with
    // green 1, gains of 2.0 and 1.6 on whites of 0.5 and 0.6 give errors of 0 and 0.04, and the
    // larger is kept.
    const double g = 0.5 * (last.wb_gains[0] + last.wb_gains[3]);
    if (g > 0)
        s.wb_gain_error = std::max(std::abs(last.wb_gains[1] / g * last.truth.white_r_per_g - 1.0),
                                   std::abs(last.wb_gains[2] / g * last.truth.white_b_per_g - 1.0));
    s.focus_error_steps = std::abs(last.lens_position - last.truth.focus_position);
    s.flicker_mode = last.flicker_mode;
    s.flicker_truth_hz = last.truth.flicker_hz;
    return s;
}

}  // namespace qvsim
