// Sensor units, the settings delay, and one frame's statistics and embedded data.
//
// The statistics are computed from the scene at sample points, not from a rendered raw frame:
// per RGBS cell 4 x 4 points give each channel's mean, per AF cell 4 x 4 points give the two
// focus filters' energy. The texture averages out of the means; it shows in the focus energy
// (its contrast through the lens blur and the filter's band) and in the share of saturated
// pixels. Noise of the cell means is the shot and read noise of the cell's pixels.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/converter/statistics_converter.h"
#include "sim/model/camera_model.h"
#include "sim/model/scene_sampling.h"

namespace qvsim {

namespace DS = qv::DriverStatistics;

qv_exc_sensor_descriptor SensorDescriptor()
{
    qv_exc_sensor_descriptor d{};
    d.pixel_clock = Sensor::kPixelClock;
    d.line_length = Sensor::kLineLength;
    d.frame_length_lines = Sensor::kFrameLengthLines;
    d.blanking_lines = Sensor::kFrameLengthLines - Sensor::kHeight;
    d.fine_integration_min = Sensor::kFineMin;
    d.fine_integration_margin = Sensor::kFineMargin;
    d.coarse_integration_min = Sensor::kCoarseMin;
    d.coarse_integration_margin = Sensor::kCoarseMargin;
    return d;
}

double LineTimeUs()
{
    return Sensor::kLineLength / static_cast<double>(Sensor::kPixelClock);
}

double FrameTimeUs()
{
    return Sensor::kFrameLengthLines * LineTimeUs();
}

double ExposureTimeUs(const SensorSettings& s)
{
    return (double{Sensor::kLineLength} * s.coarse + s.fine) / static_cast<double>(Sensor::kPixelClock);
}

double AnalogGain(uint16_t code)
{
    const uint16_t c = std::min(code, Sensor::kAnalogCodeMax);
    return 1024.0 / (1024.0 - c);
}

double DigitalGain(uint16_t code)
{
    const uint16_t c = std::clamp(code, Sensor::kDigitalCodeMin, Sensor::kDigitalCodeMax);
    return c / 256.0;
}

SensorSettings SettingsFor(double exposure_us, double analog_gain, double digital_gain)
{
    SensorSettings s;
    const double lines = exposure_us * static_cast<double>(Sensor::kPixelClock) / Sensor::kLineLength;
    const double coarse_max = Sensor::kFrameLengthLines - Sensor::kCoarseMargin;
    s.coarse = static_cast<uint16_t>(std::clamp(std::floor(lines), double{Sensor::kCoarseMin}, coarse_max));
    s.fine = 0;
    const double a = std::max(analog_gain, 1.0);
    s.analog_code = static_cast<uint16_t>(std::clamp(std::lround(1024.0 - 1024.0 / a), 0L, long{Sensor::kAnalogCodeMax}));
    s.digital_code = static_cast<uint16_t>(
        std::clamp(std::lround(digital_gain * 256.0), long{Sensor::kDigitalCodeMin}, long{Sensor::kDigitalCodeMax}));
    return s;
}

CameraModel::CameraModel(const Scene& scene, const ModelConfig& config)
    : scene_(scene), config_(config), rng_(0x9E3779B97F4A7C15ull ^ (uint64_t{config.seed} * 0xD1B54A32D192ED03ull))
{
    if (rng_ == 0)
        rng_ = 1;
    for (uint32_t i = 0; i < config_.sensor_delay; ++i)
        pending_.push_back(current_);
    frame_.statistics.assign(DS::kBufferBytes, 0);
    frame_.embedded.assign(size_t{Sensor::kEmbeddedLines} * Sensor::kEmbeddedLineBytes, 0);
}

void CameraModel::SetSensor(const SensorSettings& settings)
{
    if (pending_.empty())
        current_ = settings;
    else
        pending_.back() = settings;
}

void CameraModel::SetLensPosition(int position)
{
    lens_target_ = std::clamp(position, Lens::kPositionMin, Lens::kPositionMax);
}

uint32_t CameraModel::ModeWidth() const
{
    return config_.binned ? Sensor::kWidth / 2 : Sensor::kWidth;
}

uint32_t CameraModel::ModeHeight() const
{
    return config_.binned ? Sensor::kHeight / 2 : Sensor::kHeight;
}

double CameraModel::Rand()
{
    // xorshift64*: the same numbers in both builds.
    rng_ ^= rng_ >> 12;
    rng_ ^= rng_ << 25;
    rng_ ^= rng_ >> 27;
    return static_cast<double>((rng_ * 0x2545F4914F6CDD1Dull) >> 11) * (1.0 / 9007199254740992.0);
}

double CameraModel::Gauss()
{
    const double u = std::max(Rand(), 1e-300), v = Rand();
    return std::sqrt(-2.0 * std::log(u)) * std::cos(6.283185307179586 * v);
}

const Frame& CameraModel::NextFrame()
{
    // The settings written for this frame reach the sensor now; the ones written later wait.
    if (!pending_.empty()) {
        current_ = pending_.front();
        pending_.pop_front();
        pending_.push_back(pending_.empty() ? current_ : pending_.back());
    }
    lens_ = lens_target_;
    const uint32_t index = next_index_++;
    frame_.index = index;
    frame_.timestamp_100ns = static_cast<uint64_t>(std::llround(index * FrameTimeUs() * 10.0));
    frame_.applied = current_;
    frame_.exposure_us = ExposureTimeUs(current_);
    frame_.analog_gain = AnalogGain(current_.analog_code);
    frame_.digital_gain = DigitalGain(current_.digital_code);
    frame_.lens_position = lens_;
    state_ = SceneAt(scene_, index, FrameTimeUs() * 1e-6);
    WriteStatistics();
    WriteEmbedded();
    return frame_;
}

void CameraModel::WriteEmbedded()
{
    std::vector<uint8_t>& e = frame_.embedded;
    std::fill(e.begin(), e.end(), 0);
    // Register values as the default tuning's embedded-data descriptor places them: high byte
    // then low byte, two bytes apart, on the first line.
    const auto put = [&](size_t at, uint16_t v) {
        e[at] = static_cast<uint8_t>(v >> 8);
        e[at + 2] = static_cast<uint8_t>(v & 0xFF);
    };
    e[0] = 0x0A;  // the line's data-type tag
    put(10, frame_.applied.coarse);
    put(14, frame_.applied.analog_code);
    put(18, frame_.applied.digital_code);
    put(22, frame_.applied.fine);
}

namespace {

void PutU16(uint8_t* p, uint16_t v)
{
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}

void PutU32(uint8_t* p, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<uint8_t>(v >> (8 * i));
}

// Share of a sinusoid mean x (1 + c cos) that lies above a level.
double ShareAbove(double mean, double contrast, double level)
{
    if (mean <= 0)
        return 0;
    if (contrast <= 1e-9)
        return mean >= level ? 1.0 : 0.0;
    const double u = (level / mean - 1.0) / contrast;
    if (u >= 1)
        return 0;
    if (u <= -1)
        return 1;
    return std::acos(u) / 3.141592653589793;
}

// The two focus filters: high-pass bands of different corner frequencies (cycles across the
// field), the first sharper.
constexpr double kFilterCorner[2] = {120.0, 40.0};
constexpr double kAfScale = 8.0 * 65535.0;

}  // namespace

void CameraModel::WriteStatistics()
{
    const StatisticsGeometry& g = config_.geometry;
    std::vector<uint8_t>& buf = frame_.statistics;
    std::fill(buf.begin(), buf.end(), 0);
    const double mode_w = ModeWidth(), mode_h = ModeHeight();
    const uint8_t exp_shift = config_.binned ? 1 : 0;
    const uint32_t rgbs_block = 1u << (g.rgbs_exponent - 1 - exp_shift);
    const uint32_t af_block = 1u << (g.af_exponent - 1 - exp_shift);
    // Grids centred in the frame.
    const uint32_t rgbs_ox = (ModeWidth() - std::min<uint32_t>(ModeWidth(), g.rgbs_width * rgbs_block)) / 2;
    const uint32_t rgbs_oy = (ModeHeight() - std::min<uint32_t>(ModeHeight(), g.rgbs_height * rgbs_block)) / 2;
    const uint32_t af_ox = (ModeWidth() - std::min<uint32_t>(ModeWidth(), g.af_width * af_block)) / 2;
    const uint32_t af_oy = (ModeHeight() - std::min<uint32_t>(ModeHeight(), g.af_height * af_block)) / 2;

    PutU32(&buf[DS::kCaptureKind], 1);
    std::memcpy(&buf[DS::kTimestamp], &frame_.timestamp_100ns, 8);
    PutU32(&buf[DS::kFrameNumber], frame_.index);
    buf[DS::kRgbsWidth] = g.rgbs_width;
    buf[DS::kRgbsHeight] = g.rgbs_height;
    buf[DS::kRgbsWidthExp] = static_cast<uint8_t>(g.rgbs_exponent - exp_shift);
    buf[DS::kRgbsHeightExp] = static_cast<uint8_t>(g.rgbs_exponent - exp_shift);
    PutU16(&buf[DS::kRgbsOriginX], static_cast<uint16_t>(rgbs_ox));
    PutU16(&buf[DS::kRgbsOriginY], static_cast<uint16_t>(rgbs_oy));
    buf[DS::kAfWidth] = g.af_width;
    buf[DS::kAfHeight] = g.af_height;
    buf[DS::kAfWidthExp] = static_cast<uint8_t>(g.af_exponent - exp_shift);
    buf[DS::kAfHeightExp] = static_cast<uint8_t>(g.af_exponent - exp_shift);
    PutU16(&buf[DS::kAfOriginX], static_cast<uint16_t>(af_ox));
    PutU16(&buf[DS::kAfOriginY], static_cast<uint16_t>(af_oy));

    const SceneSampler sampler(scene_, state_);
    const double cct = state_.illuminant.cct;
    double ratio[3];
    ChannelRatios(cct, &ratio[0], &ratio[2]);
    ratio[1] = 1.0;
    const double full = Sensor::kWhiteLevel - Sensor::kBlackLevel;
    const double exposure_s = frame_.exposure_us * 1e-6;
    // DN above black per unit reflectance at the centre, before the flicker.
    const double e_per_refl = state_.illuminant.lux * Sensor::kElectronsPerLuxSecond * exposure_s;
    const double dn_per_e = full / Sensor::kFullWell * frame_.analog_gain;
    const double dg = frame_.digital_gain;
    const double pixels_per_channel = double(rgbs_block) * rgbs_block / 4.0 * (config_.binned ? 4.0 : 1.0);
    const FlickerModel flicker(scene_.flicker, frame_.index, FrameTimeUs(), LineTimeUs() * (config_.binned ? 2 : 1),
                               frame_.exposure_us);

    // Statistics channels Gr, R, B, Gb: colour (0 R, 1 G, 2 B) and Bayer plane (R, Gr, Gb, B).
    static const int kColour[4] = {1, 0, 2, 1};
    static const int kPlane[4] = {1, 0, 3, 2};
    constexpr int kSub = 4;
    double green_sum = 0;
    for (uint32_t cy = 0; cy < g.rgbs_height; ++cy)
        for (uint32_t cx = 0; cx < g.rgbs_width; ++cx) {
            double sum[4] = {0, 0, 0, 0}, sat = 0;
            const double px0 = rgbs_ox + double(cx) * rgbs_block, py0 = rgbs_oy + double(cy) * rgbs_block;
            for (int sy = 0; sy < kSub; ++sy)
                for (int sx = 0; sx < kSub; ++sx) {
                    const double px = px0 + (sx + 0.5) * rgbs_block / kSub, py = py0 + (sy + 0.5) * rgbs_block / kSub;
                    const double fx = px / mode_w, fy = py / mode_h;
                    const SceneSampler::Hit hit = sampler.At(fx, fy);
                    const double fl = flicker.Factor(py);
                    for (int ch = 0; ch < 4; ++ch) {
                        const double refl = hit.reflectance[kColour[ch]];
                        const double e = e_per_refl * refl * ratio[kColour[ch]] * fl / ShadingGain(cct, kPlane[ch], fx, fy);
                        const double dn = e * dn_per_e;
                        // The ADC clips the analog value, the digital gain clips again.
                        const double contrast = hit.contrast;
                        const double clip = std::min(full, full / dg);
                        sat += ShareAbove(dn, contrast, clip) / 4.0;
                        sum[ch] += std::min(dn, clip) * dg;
                    }
                }
            uint8_t* cell = &buf[DS::kGridOffset + (size_t(cy) * g.rgbs_width + cx) * DS::kRgbsCellBytes];
            const double fx = (rgbs_ox + (cx + 0.5) * rgbs_block) / mode_w, fy = (rgbs_oy + (cy + 0.5) * rgbs_block) / mode_h;
            for (int ch = 0; ch < 4; ++ch) {
                double mean = sum[ch] / (kSub * kSub);
                if (config_.noise) {
                    const double electrons = mean / (dn_per_e * dg);
                    const double sigma_e = std::sqrt(std::max(electrons, 0.0) + Sensor::kReadNoise * Sensor::kReadNoise) /
                                           std::sqrt(pixels_per_channel);
                    mean += Gauss() * sigma_e * dn_per_e * dg;
                }
                // The ISP's black level and shading correction come before the statistics.
                mean -= isp_.black_level[kPlane[ch]] - Sensor::kBlackLevel;
                mean *= IspShading(isp_, kPlane[ch], fx, fy);
                if (ch == 0 || ch == 3)
                    green_sum += mean / full;
                cell[ch] = static_cast<uint8_t>(std::clamp(std::lround(mean * 255.0 / full), 0L, 255L));
            }
            cell[4] = static_cast<uint8_t>(std::clamp(std::lround(sat / (kSub * kSub) * 255.0), 0L, 255L));
        }
    frame_.mean_green = green_sum / (2.0 * g.rgbs_width * g.rgbs_height);

    // Focus: each filter's energy is the squared texture amplitude after the lens blur,
    // weighted by the filter's band.
    for (uint32_t cy = 0; cy < g.af_height; ++cy)
        for (uint32_t cx = 0; cx < g.af_width; ++cx) {
            double energy[2] = {0, 0};
            for (int sy = 0; sy < kSub; ++sy)
                for (int sx = 0; sx < kSub; ++sx) {
                    const double px = af_ox + (cx + (sx + 0.5) / kSub) * af_block;
                    const double py = af_oy + (cy + (sy + 0.5) / kSub) * af_block;
                    const double fx = px / mode_w, fy = py / mode_h;
                    const SceneSampler::Hit hit = sampler.At(fx, fy);
                    if (hit.contrast <= 0 || hit.frequency <= 0)
                        continue;
                    const double steps = std::abs(lens_ - InFocusPosition(hit.depth));
                    const double sigma = Lens::kBlurPerStep * steps;
                    const double f = hit.frequency;
                    const double mtf = std::exp(-2.0 * 9.869604401089358 * sigma * sigma * f * f);
                    const double level = e_per_refl * hit.reflectance[1] * dn_per_e * dg / full *
                                         flicker.Factor(py) / ShadingGain(cct, 1, fx, fy);
                    const double a = std::min(level, 1.0) * hit.contrast * mtf;
                    for (int k = 0; k < 2; ++k) {
                        const double r = f / kFilterCorner[k];
                        energy[k] += a * a * (1.0 - std::exp(-r * r));
                    }
                }
            uint8_t* cell = &buf[DS::kAfOffset + (size_t(cy) * g.af_width + cx) * DS::kAfCellBytes];
            for (int k = 0; k < 2; ++k) {
                double v = energy[k] / (kSub * kSub) * kAfScale;
                if (config_.noise)
                    v += std::abs(Gauss()) * 2.0 * frame_.analog_gain * dg;  // the filters' noise floor
                PutU16(cell + 2 * k, static_cast<uint16_t>(std::clamp(std::lround(v), 0L, 65535L)));
            }
        }

    // Ground truth.
    GroundTruth& t = frame_.truth;
    t.cct = cct;
    t.white_r_per_g = ratio[0];
    t.white_b_per_g = ratio[2];
    t.flicker_hz = scene_.flicker.depth > 0 ? scene_.flicker.mains_hz : 0;
    const double mean_g = sampler.MeanGreen();
    t.scene_luminance = state_.illuminant.lux * mean_g;
    t.exposure_reference =
        mean_g > 0 ? 0.18 * Sensor::kFullWell / (state_.illuminant.lux * mean_g * Sensor::kElectronsPerLuxSecond) * 1e6
                   : 0;
    double wx0 = 0.4, wy0 = 0.4, wx1 = 0.6, wy1 = 0.6;
    if (scene_.has_focus_window) {
        wx0 = scene_.focus_x0;
        wy0 = scene_.focus_y0;
        wx1 = scene_.focus_x1;
        wy1 = scene_.focus_y1;
    }
    t.focus_position = InFocusPosition(sampler.DominantDepth(wx0, wy0, wx1, wy1));
}

}  // namespace qvsim
