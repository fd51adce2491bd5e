// The simulated camera: a 4208 x 3120 RGGB sensor with 10-bit raw data, a voice-coil lens and
// an ISP, looking at a scene. Each frame it produces what the driver hands the 3A engine (the
// statistics buffer in the driver's wire layout and the embedded-data lines), the ground truth
// of the frame, and on request the processed image in NV12, YUY2 or the private format.
//
// The sensor's units are those of the default tuning: exposure in lines and pixel periods,
// analog gain code c for 1024 / (1024 - c), digital gain code c for c / 256. Settings take
// effect after the sensor's delay in frames (2, as real sensors). The sensor's colour response
// and lens shading follow the default tuning's calibration lights (A, TL84, D50, D65).
//
// Portable: no platform headers; the same model serves native tests, qvsim and camsim.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "qv/qv_exc.h"
#include "sim/model/scene.h"

namespace qvsim {

class WorkerPool;

// ---- Sensor ----
namespace Sensor {
constexpr uint16_t kWidth = 4208, kHeight = 3120;
constexpr uint16_t kLineLength = 4572;        // pixel periods per line
constexpr uint16_t kFrameLengthLines = 3180;  // 30 frames per second
constexpr float kPixelClock = 436.18f;        // pixel periods per microsecond
constexpr uint16_t kCoarseMin = 4, kCoarseMargin = 8;
constexpr uint16_t kFineMin = 0, kFineMargin = 256;
constexpr uint16_t kAnalogCodeMax = 960;      // gain 16
constexpr uint16_t kDigitalCodeMin = 256, kDigitalCodeMax = 4095;
constexpr double kBlackLevel = 64;            // DN of the 10-bit data
constexpr double kWhiteLevel = 1023;
constexpr double kFullWell = 6000;            // electrons
constexpr double kReadNoise = 2.0;            // electrons
constexpr double kElectronsPerLuxSecond = 600; // for a reflectance of 1 in the green channel
constexpr uint32_t kEmbeddedLines = 2;
constexpr uint32_t kEmbeddedLineBytes = 5260;  // one 10-bit line of 4208 pixels
}  // namespace Sensor

// The timing block of the sensor, as the exposure module and the decoder take it.
qv_exc_sensor_descriptor SensorDescriptor();
double FrameTimeUs();
double LineTimeUs();

// Register values, as the sensor takes them.
struct SensorSettings {
    uint16_t coarse = 1590;  // about 16.7 ms
    uint16_t fine = 0;
    uint16_t analog_code = 0;
    uint16_t digital_code = 256;
};

// Physical values of register values, and the nearest register values of physical ones.
double ExposureTimeUs(const SensorSettings& s);
double AnalogGain(uint16_t code);
double DigitalGain(uint16_t code);
SensorSettings SettingsFor(double exposure_us, double analog_gain, double digital_gain);

// ---- Lens ----
namespace Lens {
constexpr int kPositionMin = 0, kPositionMax = 1023;
constexpr int kInfinityPosition = 154;  // the default lens table's infinity entry
constexpr int kClosePosition = 457;     // its closest-focus entry
constexpr double kCloseDistance = 0.10; // metres in focus at the closest entry
// Blur (standard deviation, field-of-view fraction) per lens step away from focus.
constexpr double kBlurPerStep = 1.0e-4;
}  // namespace Lens

// The lens position that brings a depth into focus.
int InFocusPosition(double depth_m);

// ---- Flash ----
namespace Flash {
// A phone's LED flash: its luminous intensity on the axis, lit for the whole exposure of the
// frame it fires in. At depth d it adds kCandela / d^2 lux to the scene's light.
constexpr double kCandela = 60;
constexpr double kNearest = 0.1;  // metres: closer surfaces take the light of this depth
}  // namespace Flash

// The light a flash of this intensity adds at a depth, in lux.
double FlashLux(double candela, double depth_m);

// ---- Light ----
// The sensor's raw channel ratios R/G and B/G for a grey surface under a light: the inverse of
// the default tuning's white-balance gains at its calibration lights, interpolated in mired.
void ChannelRatios(double cct, double* r_per_g, double* b_per_g);
// Lens shading gain (1 at the centre) of a Bayer colour plane (0 R, 1 Gr, 2 Gb, 3 B) at a
// field position, as the default tuning's shading tables give it for the light.
double ShadingGain(double cct, int plane, double x, double y);

// ---- ISP ----
// The ISP settings record: what the 3A results set and the ISP applies. The white-balance gains
// are in the statistics' channel order Gr, R, B, Gb; the black levels and the shading planes in
// the Bayer colour-plane order R, Gr, Gb, B.
struct IspSettings {
    float black_level[4] = {64, 64, 64, 64};  // DN of the 10-bit data, Bayer plane order (below)
    float wb_gains[4] = {1, 1, 1, 1};
    float color_matrix[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};  // row-major, on (R, G, B)
    // Shading correction: four gain planes (1.0 unity) in the Bayer colour-plane order
    // (R, Gr, Gb, B), shading_width x shading_height each, spread over the whole field; none
    // when empty.
    uint16_t shading_width = 0, shading_height = 0;
    std::vector<float> shading[4];
    // Tone curve: output 0..1 at evenly spaced inputs 0..1; a plain 1/2.2 gamma when empty.
    std::vector<float> tone;
};

// ---- Statistics geometry ----
struct StatisticsGeometry {
    uint8_t rgbs_width = 64, rgbs_height = 48;
    uint8_t rgbs_exponent = 7;  // blocks of 2^(e - 1) = 64 pixels
    uint8_t af_width = 32, af_height = 24;
    uint8_t af_exponent = 8;    // blocks of 128 pixels
};

struct ModelConfig {
    uint32_t seed = 1;
    uint32_t sensor_delay = 2;  // frames between a setting and the frame it shows in
    bool binned = false;        // the 2104 x 1560 mode
    StatisticsGeometry geometry;
    bool noise = true;
    uint32_t render_threads = 4;  // bands of rows rendered at once; the bytes do not depend on it
};

// What is true of a frame, for judging the 3A results.
struct GroundTruth {
    double scene_luminance = 0;   // lux x mean green reflectance over the field
    double white_r_per_g = 1;     // the light's grey in the statistics' channel ratios
    double white_b_per_g = 1;
    double cct = 0;
    int focus_position = 0;       // lens position in focus for the focus window
    double flicker_hz = 0;        // mains frequency, 0 without flicker
    // Total exposure (microseconds x gain) that brings the field's mean green to 18 % of full
    // scale, without shading or clipping.
    double exposure_reference = 0;
};

struct Frame {
    uint32_t index = 0;
    uint64_t timestamp_100ns = 0;
    SensorSettings applied;
    double exposure_us = 0, analog_gain = 1, digital_gain = 1;
    int lens_position = 0;
    double mean_green = 0;        // mean of the green statistics, 0..1 of full scale
    double flash_candela = 0;     // the flash that fired in this frame; 0 none
    std::vector<uint8_t> statistics;  // the driver's statistics buffer
    std::vector<uint8_t> embedded;    // embedded-data lines
    GroundTruth truth;
};

class CameraModel {
public:
    CameraModel(const Scene& scene, const ModelConfig& config = {});
    ~CameraModel();

    // Register values for the sensor: they take effect sensor_delay frames later.
    void SetSensor(const SensorSettings& settings);
    // Lens target: the voice coil settles before the next frame.
    void SetLensPosition(int position);
    int LensPosition() const { return lens_; }
    IspSettings& Isp() { return isp_; }
    const IspSettings& Isp() const { return isp_; }
    const Scene& GetScene() const { return scene_; }
    const ModelConfig& Config() const { return config_; }

    // The flash fires during the next frame's exposure (the next NextFrame).
    void FireFlash(double candela);

    // Exposes the next frame: statistics, embedded data and ground truth.
    const Frame& NextFrame();
    const Frame& Last() const { return frame_; }

    // Renders the last frame through the ISP: "NV12" and the private "QVNV" (luma rows then
    // interleaved chroma rows at the pitch) or "YUY2". False for another FourCC, odd or zero
    // sizes, a width above 8192 or a pitch shorter than a row.
    bool Render(uint32_t fourcc, uint32_t width, uint32_t height, uint8_t* dst, int32_t pitch) const;
    // Sensor frame size of the mode.
    uint32_t ModeWidth() const;
    uint32_t ModeHeight() const;

private:
    struct Sample;
    void Prepare(uint32_t frame);
    int RegionAt(double x, double y, bool* feature) const;
    uint32_t Random32();
    double Gauss();
    void WriteStatistics();
    void WriteEmbedded();

    // The scene as this frame shows it: with a flash, each surface lit by the flash's light at
    // its depth on top of the scene's light.
    const Scene& Shown() const { return frame_.flash_candela > 0 ? lit_ : scene_; }
    void LightWithFlash(double candela);

    Scene scene_;
    Scene lit_;
    double flash_pending_ = 0;
    ModelConfig config_;
    IspSettings isp_;
    std::deque<SensorSettings> pending_;  // one entry per frame still to come
    SensorSettings current_;
    int lens_ = Lens::kInfinityPosition;
    int lens_target_ = Lens::kInfinityPosition;
    uint32_t next_index_ = 0;
    uint64_t rng_;
    SceneState state_;
    Frame frame_;
    // The render's threads, started by the first render that uses them.
    mutable std::mutex pool_lock_;
    mutable std::unique_ptr<WorkerPool> pool_;
};

// The FourCC of four characters.
constexpr uint32_t FourCC(char a, char b, char c, char d)
{
    return uint32_t(uint8_t(a)) | uint32_t(uint8_t(b)) << 8 | uint32_t(uint8_t(c)) << 16 | uint32_t(uint8_t(d)) << 24;
}

}  // namespace qvsim
