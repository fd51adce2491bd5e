// Sensor units, the settings delay, and one frame's statistics and embedded data.
//
// The statistics are computed from the scene at sample points, not from a rendered raw frame:
// per RGBS cell 4 x 4 points give each channel's mean, per AF cell 4 x 4 points give the two
// focus filters' energy. The texture averages out of the means; it shows in the focus energy
// (its contrast through the lens blur and the filter's band) and in the share of saturated
// pixels. Noise of the cell means is the shot and read noise of the cell's pixels.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

#include "engine/converter/statistics_converter.h"
#include "sim/model/camera_model.h"
#include "sim/model/scene_sampling.h"
#include "sim/model/worker_pool.h"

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

CameraModel::~CameraModel() = default;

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

uint32_t CameraModel::Random32()
{
    // xorshift64*, its high half: the same numbers in both builds.
    rng_ ^= rng_ >> 12;
    rng_ ^= rng_ << 25;
    rng_ ^= rng_ >> 27;
    return static_cast<uint32_t>((rng_ * 0x2545F4914F6CDD1Dull) >> 32);
}

double CameraModel::Gauss()
{
    // The sum of four uniform bytes, scaled to unit variance: near enough to normal for sensor
    // noise, and cheap. The 1021 sums take their values from a table.
    static const std::array<double, 1021> kScaled = [] {
        std::array<double, 1021> t{};
        for (size_t s = 0; s < t.size(); ++s)
            t[s] = (double(s) - 510.0) / 147.80;
        return t;
    }();
    const uint32_t r = Random32();
    return kScaled[(r & 0xFF) + ((r >> 8) & 0xFF) + ((r >> 16) & 0xFF) + (r >> 24)];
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
    frame_.flash_candela = 0;
    if (flash_pending_ > 0) {
        LightWithFlash(flash_pending_);
        frame_.flash_candela = flash_pending_;
        flash_pending_ = 0;
    }
    WriteStatistics();
    WriteEmbedded();
    return frame_;
}

double FlashLux(double candela, double depth_m)
{
    const double d = std::max(depth_m, Flash::kNearest);
    return candela > 0 ? candela / (d * d) : 0.0;
}

void CameraModel::FireFlash(double candela)
{
    flash_pending_ = candela > 0 ? candela : 0;
}

void CameraModel::LightWithFlash(double candela)
{
    // The model lights everything with the scene's light level and reads each surface's
    // reflectance: a surface the flash also lights shows as a brighter one. The flash is taken
    // to have the light's colour.
    const double lux = std::max(state_.illuminant.lux, 1e-3);
    lit_ = scene_;
    const auto light = [&](Region& r, double depth) {
        const double gain = 1.0 + FlashLux(candela, depth) / lux;
        r.reflectance.r *= gain;
        r.reflectance.g *= gain;
        r.reflectance.b *= gain;
    };
    light(lit_.background, lit_.background.depth_m);
    for (size_t i = 0; i < lit_.regions.size(); ++i)
        light(lit_.regions[i], i < state_.depths.size() ? state_.depths[i] : lit_.regions[i].depth_m);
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

bool SameSurface(const SceneSampler::Hit& a, const SceneSampler::Hit& b)
{
    return a.region == b.region && a.reflectance[0] == b.reflectance[0] && a.reflectance[1] == b.reflectance[1] &&
           a.reflectance[2] == b.reflectance[2];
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

// Rounded to the nearest and limited to 0..255.
uint8_t Byte(double v)
{
    return static_cast<uint8_t>(std::clamp(v, 0.0, 255.0) + 0.5);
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

    const SceneSampler sampler(Shown(), state_);
    const double cct = state_.illuminant.cct;
    const double corner = ShadingCorner(cct);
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
    // The ADC clips the analog value, the digital gain clips again.
    const double clip = std::min(full, full / dg);
    // Sample positions and the flicker of each sample row.
    std::vector<double> sample_x(size_t{g.rgbs_width} * kSub), sample_y(size_t{g.rgbs_height} * kSub);
    std::vector<double> row_flicker(sample_y.size());
    for (size_t i = 0; i < sample_x.size(); ++i)
        sample_x[i] = (rgbs_ox + (i + 0.5) * rgbs_block / kSub) / mode_w;
    for (size_t i = 0; i < sample_y.size(); ++i) {
        const double py = rgbs_oy + (i + 0.5) * rgbs_block / kSub;
        sample_y[i] = py / mode_h;
        row_flicker[i] = flicker.Factor(py);
    }
    // What the scene shows at each sample point, a row of cells at a time.
    const RowLabeller rgbs_labels(sampler, sample_x);
    std::vector<uint32_t> labels(size_t{kSub} * sample_x.size());
    const double e_per_dn = 1.0 / (dn_per_e * dg);
    const double read_variance = Sensor::kReadNoise * Sensor::kReadNoise;
    const double noise_scale = dn_per_e * dg / std::sqrt(pixels_per_channel);
    double green_sum = 0;
    // Per row of cells: the sums of the samples, then the noise in the order the generator gives
    // it, then the ISP's corrections over the whole row at once.
    const size_t row_values = size_t{g.rgbs_width} * 4;
    std::vector<double> sums(row_values), noise(row_values, 0.0), isp_gain(row_values), sats(g.rgbs_width);
    std::vector<double> isp_offset(row_values), levels(row_values), cell_x(g.rgbs_width);
    for (size_t i = 0; i < row_values; ++i)
        isp_offset[i] = isp_.black_level[kPlane[i % 4]] - Sensor::kBlackLevel;
    for (uint32_t cx = 0; cx < g.rgbs_width; ++cx)
        cell_x[cx] = (rgbs_ox + (cx + 0.5) * rgbs_block) / mode_w;
    // DN per unit reflectance of each channel at the centre, before the flicker.
    double level_scale[4], plane_offset[4];
    for (int ch = 0; ch < 4; ++ch) {
        level_scale[ch] = e_per_refl * ratio[kColour[ch]] * dn_per_e;
        plane_offset[ch] = kPlane[ch] / 4096.0;
    }
    for (uint32_t cy = 0; cy < g.rgbs_height; ++cy) {
        for (int sy = 0; sy < kSub; ++sy)
            rgbs_labels.Label(sample_y[size_t(cy) * kSub + sy], &labels[sy * sample_x.size()]);
        const auto label = [&](size_t col, int sy) { return labels[sy * sample_x.size() + col]; };
        const auto sample = [&](size_t col, int sy) -> const SceneSampler::Hit& {
            return rgbs_labels.HitOf(label(col, sy));
        };
        const double fy = (rgbs_oy + (cy + 0.5) * rgbs_block) / mode_h;
        const ShadingModel shading_row = ShadingModel::Row(corner, fy);
        // Lens shading varies little across a cell: taken at its centre.
        for (uint32_t cx = 0; cx < g.rgbs_width; ++cx) {
            const double base = shading_row.Base(cell_x[cx]);
            for (int ch = 0; ch < 4; ++ch)
                levels[size_t(cx) * 4 + ch] = level_scale[ch] / (base + plane_offset[ch]);
        }
        for (uint32_t cx = 0; cx < g.rgbs_width; ++cx) {
            const double fx = cell_x[cx];
            double level[4], sum[4] = {0, 0, 0, 0}, sat = 0;
            std::copy_n(&levels[size_t(cx) * 4], 4, level);
            const auto add = [&](const SceneSampler::Hit& hit, double fl, double weight) {
                double dn[4];
                for (int ch = 0; ch < 4; ++ch)
                    dn[ch] = hit.reflectance[kColour[ch]] * level[ch] * fl;
                for (int ch = 0; ch < 4; ++ch)
                    sum[ch] += weight * std::min(dn[ch], clip) * dg;
                for (int ch = 0; ch < 4; ++ch)
                    if (dn[ch] * (1.0 + hit.contrast) >= clip)
                        sat += weight * ShareAbove(dn[ch], hit.contrast, clip) / 4.0;
            };
            // Most cells show one surface: when four spread samples agree, the cell is taken as
            // uniform and only the flicker varies over its sample rows.
            const size_t col0 = size_t(cx) * kSub, row0 = size_t(cy) * kSub;
            const SceneSampler::Hit& probe = sample(col0, 0);
            bool uniform = true;
            for (const auto& at : {std::pair<int, int>{kSub - 1, 0}, {0, kSub - 1}, {kSub - 1, kSub - 1}})
                uniform = uniform && (label(col0 + at.first, at.second) == label(col0, 0) ||
                                      SameSurface(sample(col0 + at.first, at.second), probe));
            // A face's eyes and mouth are small enough to fall between the probes of a cell.
            if (uniform && !sampler.FeatureNear(probe, sample_x[col0], sample_y[row0], sample_x[col0 + kSub - 1],
                                                sample_y[row0 + kSub - 1])) {
                for (int sy = 0; sy < kSub; ++sy)
                    add(probe, row_flicker[row0 + sy], kSub);
            } else {
                for (int sy = 0; sy < kSub; ++sy)
                    for (int sx = 0; sx < kSub; ++sx)
                        add(sample(col0 + sx, sy), row_flicker[row0 + sy], 1.0);
            }
            std::copy_n(sum, 4, &sums[size_t(cx) * 4]);
            sats[cx] = sat;
            for (int ch = 0; ch < 4; ++ch)
                isp_gain[size_t(cx) * 4 + ch] = IspShading(isp_, kPlane[ch], fx, fy);
        }
        if (config_.noise)
            for (double& n : noise)
                n = Gauss();
        // Shot and read noise of the cell's pixels of each channel, in DN; then the ISP's black
        // level and shading correction, which come before the statistics.
        for (size_t i = 0; i < row_values; ++i) {
            double mean = sums[i] / (kSub * kSub);
            if (config_.noise) {
                const double electrons = std::max(mean * e_per_dn, 0.0);
                mean += noise[i] * std::sqrt(electrons + read_variance) * noise_scale;
            }
            mean -= isp_offset[i];
            mean *= isp_gain[i];
            sums[i] = mean;
        }
        uint8_t* cells = &buf[DS::kGridOffset + size_t(cy) * g.rgbs_width * DS::kRgbsCellBytes];
        for (uint32_t cx = 0; cx < g.rgbs_width; ++cx) {
            const double* mean = &sums[size_t(cx) * 4];
            uint8_t* cell = cells + size_t(cx) * DS::kRgbsCellBytes;
            green_sum += mean[0] / full;
            green_sum += mean[3] / full;
            for (int ch = 0; ch < 4; ++ch)
                cell[ch] = Byte(mean[ch] * 255.0 / full);
            cell[4] = Byte(sats[cx] / (kSub * kSub) * 255.0);
        }
    }
    frame_.mean_green = green_sum / (2.0 * g.rgbs_width * g.rgbs_height);

    // Focus: each filter's energy is the squared texture amplitude after the lens blur, weighted
    // by the filter's band; the blur of a region depends on its depth alone.
    std::vector<std::array<double, 2>> response(scene_.regions.size() + 1);
    for (size_t i = 0; i <= scene_.regions.size(); ++i) {
        const Region& r = i == 0 ? scene_.background : scene_.regions[i - 1];
        const double depth = i == 0 ? r.depth_m : state_.depths[i - 1];
        const double sigma = Lens::kBlurPerStep * std::abs(lens_ - InFocusPosition(depth));
        const double f = r.texture.frequency;
        const double a = r.texture.contrast * std::exp(-2.0 * 9.869604401089358 * sigma * sigma * f * f);
        for (int k = 0; k < 2; ++k) {
            const double q = f / kFilterCorner[k];
            response[i][k] = f > 0 ? a * a * (1.0 - std::exp(-q * q)) : 0.0;
        }
    }
    const double green_level = e_per_refl * dn_per_e * dg / full;
    std::vector<double> af_x(size_t{g.af_width} * kSub);
    for (uint32_t cx = 0; cx < g.af_width; ++cx)
        for (int i = 0; i < kSub; ++i)
            af_x[size_t(cx) * kSub + i] = (af_ox + (cx + (i + 0.5) / kSub) * af_block) / mode_w;
    const RowLabeller af_labels(sampler, af_x);
    labels.resize(size_t{kSub} * af_x.size());
    for (uint32_t cy = 0; cy < g.af_height; ++cy) {
        double sy_at[kSub], fl_at[kSub];
        for (int i = 0; i < kSub; ++i) {
            const double py = af_oy + (cy + (i + 0.5) / kSub) * af_block;
            sy_at[i] = py / mode_h;
            fl_at[i] = flicker.Factor(py);
            af_labels.Label(sy_at[i], &labels[i * af_x.size()]);
        }
        const auto label = [&](size_t col, int sy) { return labels[sy * af_x.size() + col]; };
        const auto sample = [&](size_t col, int sy) -> const SceneSampler::Hit& {
            return af_labels.HitOf(label(col, sy));
        };
        for (uint32_t cx = 0; cx < g.af_width; ++cx) {
            const double cfy = (af_oy + (cy + 0.5) * af_block) / mode_h;
            const double vignette = ShadingModel::Row(corner, cfy).Base((af_ox + (cx + 0.5) * af_block) / mode_w) + 1 / 4096.0;
            double energy[2] = {0, 0};
            const auto add = [&](const SceneSampler::Hit& hit, double fl, double weight) {
                const std::array<double, 2>& rsp = response[size_t(hit.region + 1)];
                if (rsp[0] <= 0 && rsp[1] <= 0)
                    return;
                const double level = std::min(green_level * hit.reflectance[1] * fl / vignette, 1.0);
                energy[0] += weight * level * level * rsp[0];
                energy[1] += weight * level * level * rsp[1];
            };
            const size_t col0 = size_t(cx) * kSub;
            const SceneSampler::Hit& probe = sample(col0, 0);
            bool uniform = !sampler.FeatureNear(probe, af_x[col0], sy_at[0], af_x[col0 + kSub - 1], sy_at[kSub - 1]);
            for (const auto& at : {std::pair<int, int>{kSub - 1, 0}, {0, kSub - 1}, {kSub - 1, kSub - 1}})
                uniform = uniform && (label(col0 + at.first, at.second) == label(col0, 0) ||
                                      SameSurface(sample(col0 + at.first, at.second), probe));
            for (int sy = 0; sy < kSub; ++sy) {
                if (uniform) {
                    add(probe, fl_at[sy], kSub);
                    continue;
                }
                for (int sx = 0; sx < kSub; ++sx)
                    add(sample(col0 + sx, sy), fl_at[sy], 1.0);
            }
            uint8_t* cell = &buf[DS::kAfOffset + (size_t(cy) * g.af_width + cx) * DS::kAfCellBytes];
            for (int k = 0; k < 2; ++k) {
                double v = energy[k] / (kSub * kSub) * kAfScale;
                if (config_.noise)
                    v += std::abs(Gauss()) * 2.0 * frame_.analog_gain * dg;  // the filters' noise floor
                PutU16(cell + 2 * k, static_cast<uint16_t>(std::clamp(v, 0.0, 65535.0) + 0.5));
            }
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
    t.focus_position = InFocusPosition(sampler.DominantDepth(scene_.focus_x0, scene_.focus_y0, scene_.focus_x1, scene_.focus_y1));
}

}  // namespace qvsim
