// The closed loop of the 3A library on the simulated camera, without the COM layer: each frame
// the model's driver statistics go through the statistics converter and the embedded-data
// decoder into qv_oxa_statistics_set, the seven module runs follow in the engine's order (focus,
// exposure, white balance, tone, scene detection, parameter and shading adaptation), and their
// results go back to the model: exposure and gains to the sensor (with its delay), colour,
// shading and tone to the ISP, the lens position to the lens. A module that is absent answers
// without a result and the loop keeps the last settings.
//
//   qvsim::Scene scene;
//   std::string error;
//   qvsim::LoadSceneFile(QV_SCENE_DIR "/grey_card.json", &scene, &error);
//   qvsim::LoopOptions options;
//   auto loop = qvsim::ClosedLoop::Create(scene, options, &error);
//   std::vector<qvsim::FrameRecord> frames = loop->Run(120);
//   qvsim::LoopSummary s = qvsim::Summarise(frames);
//   EXPECT_LE(s.exposure_settle_frame, 40);
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "qv/qv_oxa.h"
#include "sim/model/camera_model.h"
#include "sim/model/scene.h"

namespace qvsim {

// Bits of FrameRecord::results: the modules that handed out a result this frame.
enum ModuleBit : uint32_t {
    kAeResult = 1u << 0,
    kAfResult = 1u << 1,
    kAwbResult = 1u << 2,
    kGbceResult = 1u << 3,
    kDsdResult = 1u << 4,
    kPaResult = 1u << 5,
    kSaResult = 1u << 6,
};

// The stages of a frame, in order (LoopOptions::after_stage).
enum LoopStage : int {
    kStageFrame,    // the model's frame is ready (not the engine's work)
    kStageConvert,  // driver statistics converted, embedded data decoded
    kStageInput,    // the statistics input built (the scene's faces placed as regions)
    kStageSet,      // qv_oxa_statistics_set and the sensor events
    kStageAf,
    kStageAe,
    kStageAwb,
    kStageGbce,
    kStageDsd,
    kStagePa,
    kStageSa,       // and the frame's makernote reset
    kLoopStageCount
};

// The module inputs, as the engine keeps them; tests may change them before any frame.
struct ModuleInputs {
    qv_oxa_ae_input ae{};
    qv_oxa_af_input af{};
    qv_oxa_awb_input awb{};
    qv_oxa_gbce_input gbce{};
    // The scene detector tests what the engine asks for by default (close-up portrait, portrait,
    // low-light portrait, low light, backlight, document, barcode).
    qv_oxa_dsd_input dsd{nullptr, 2223u};
    qv_oxa_rect focus_region{};  // the scene's focus window in 0..8192
};

struct LoopOptions {
    ModelConfig model;              // seed, sensor delay, mode, statistics geometry, noise
    std::vector<uint8_t> tuning;    // empty: the simulated camera's default tuning
    std::vector<uint8_t> nvm;       // empty: none
    bool faces_as_rois = true;      // the scene's faces go to the library as regions of interest
    // Called before each frame's runs with the frame index and the inputs it may change.
    std::function<void(uint32_t frame, ModuleInputs& inputs)> before_frame;
    // Called at the end of each stage of a frame (a benchmark times them): after kStageInput
    // with the statistics input about to be set, which it may change; else with null.
    std::function<void(LoopStage stage, qv_oxa_statistics_input* input)> after_stage;
};

// One frame: what was applied to it, what the modules answered, and the truth.
struct FrameRecord {
    uint32_t frame = 0;
    // Applied to this frame by the sensor.
    double exposure_us = 0, analog_gain = 1, digital_gain = 1;
    double total_exposure = 0;  // microseconds x gains
    double mean_green = 0;      // mean green statistics, 0..1 of full scale
    int lens_position = 0;
    float wb_gains[4] = {1, 1, 1, 1};  // in force for this frame, Gr R B Gb
    // Decoded from the frame's embedded data.
    double decoded_exposure_us = 0;
    // Module answers on this frame's statistics.
    uint32_t results = 0;  // ModuleBit
    bool ae_converged = false;
    uint32_t flicker_mode = 0;        // the exposure module's flicker mode used (1 50 Hz, 2 60 Hz)
    float awb_r_per_g = 0, awb_b_per_g = 0;  // final white point
    uint32_t awb_cct = 0;
    int af_lens_target = 0;
    bool af_focused = false;
    uint32_t scene_mode = 0;
    GroundTruth truth;
};

struct LoopSummary {
    uint32_t frames = 0;
    // First frame from which the total exposure stays within 5 % of its final value; -1 when
    // it never settles (or there are fewer than two frames).
    int exposure_settle_frame = -1;
    double final_total_exposure = 0;
    double exposure_vs_reference = 0;  // final total exposure / the truth's reference
    // Largest relative error of the final white-balance gain ratios R/G and B/G against the
    // light's inverse white point.
    double wb_gain_error = 0;
    int focus_error_steps = 0;         // final lens position against the in-focus position
    uint32_t flicker_mode = 0;         // final flicker mode used
    double flicker_truth_hz = 0;
    uint32_t modules_seen = 0;         // ModuleBit of every module that answered at least once
};

class ClosedLoop {
public:
    // Null with an error when the tuning cannot be parsed or the 3A library cannot start.
    static std::unique_ptr<ClosedLoop> Create(const Scene& scene, const LoopOptions& options, std::string* error);
    ~ClosedLoop();
    ClosedLoop(const ClosedLoop&) = delete;
    ClosedLoop& operator=(const ClosedLoop&) = delete;

    // One frame through the loop.
    const FrameRecord& Step();
    std::vector<FrameRecord> Run(uint32_t frames);

    CameraModel& Model();
    ModuleInputs& Inputs();
    qv_oxa_handle* Handle();

private:
    struct State;
    explicit ClosedLoop(std::unique_ptr<State> state);
    std::unique_ptr<State> s_;
};

LoopSummary Summarise(const std::vector<FrameRecord>& frames);

}  // namespace qvsim
