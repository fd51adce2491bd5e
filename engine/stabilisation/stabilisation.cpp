/*
 * Keeps two stabilisers and one corner-statistics converter in step with a video stream and sends
 * the main pipe's morph table to the driver. Create makes the instances, Configure sizes them for
 * a format and Run steps them per frame; until a Configure has succeeded Run answers S_FALSE. The
 * tables and the statistics configuration stay owned here, and the runtime records only point at
 * them. A null table is the sign, shared by the methods, that a pipe takes no part.
 */
#include "engine/stabilisation/stabilisation.h"

#include <cstring>

#include "base/trace.h"
#include "engine/driver_protocol.h"
#include "engine/engine_services.h"
#include "engine/isp/parameter_buffer.h"
#include "engine/setup/engine_state.h"

namespace Engine {

namespace {

constexpr int32_t kEnvelope = 4;
constexpr int32_t kLumaCellWidth = 64, kLumaCellHeight = 32;
constexpr int32_t kChromaCellWidth = 64, kChromaCellHeight = 16;
constexpr uint32_t kInterpolationMargin = 2;
constexpr int32_t kMarginShare = 8;  // an eighth of the input kept for the correction

}  // namespace

// The table is built on first use and lasts as long as the program, so an instance can hold its
// address.
const StabiliserCalls& StabiliserCalls::Library()
{
    static const StabiliserCalls calls = {&qv_dvs_config,
                                          &qv_dvs_set_digital_zoom_mode,
                                          &qv_dvs_set_digital_zoom_region,
                                          &qv_dvs_set_non_blank_ratio,
                                          &qv_dvs_allocate_morph_table,
                                          &qv_dvs_set_digital_zoom_magnitude};
    return calls;
}

// A second call starts afresh, since everything held is released first. After the first failure
// the chain makes no further call, so the handles not reached stay null when Release cleans up.
HRESULT Stabilisation::Create(const qv_binary_data* tuning, const qv_cmc_t* characterisation)
{
    Release();
    bool ok = qv_me_corner_init(&corner_) == 0 && qv_me_corner_allocate_statistics(&statistics_) == 0;
    for (qv_dvs_handle*& handle : dvs_)
        ok = ok && qv_dvs_init(&handle, tuning, characterisation) == 0;
    if (!ok) {
        Trace::Write(Trace::kError, 0, "stabilisation: instances not made");
        Release();
        return E_OUTOFMEMORY;
    }
    return S_OK;
}

void Stabilisation::FreeTables()
{
    for (qv_dvs_morph_table*& table : tables_) {
        if (table != nullptr)
            qv_dvs_free_morph_table(table);
        table = nullptr;
    }
}

// The tables go before the stabilisers that allocated them. The zoom magnitude is not reset, so
// instances made later are configured at the same zoom.
void Stabilisation::Release()
{
    active_ = false;
    configured_ = false;
    FreeTables();
    for (qv_dvs_handle*& handle : dvs_) {
        qv_dvs_deinit(handle);
        handle = nullptr;
    }
    if (statistics_ != nullptr)
        qv_me_corner_free_statistics(statistics_);
    statistics_ = nullptr;
    qv_me_corner_deinit(corner_);
    corner_ = nullptr;
    // The vectors are the converter's result and are not freed here; the pointer is dropped
    // because the converter is gone.
    vectors_ = nullptr;
}

// A 1920 x 1080 stream gives 960 x 540 for input and output, with margins of 120 and 67 (540 / 8
// rounded down). A frame rate of zero is taken as 30.
qv_dvs_configuration Stabilisation::ConfigurationFor(uint32_t width, uint32_t height, uint32_t fps, uint32_t mode)
{
    qv_dvs_configuration c;
    // Clears the fields that are not assigned below.
    std::memset(&c, 0, sizeof(c));
    const int32_t w = static_cast<int32_t>(width >> 1), h = static_cast<int32_t>(height >> 1);
    c.mode = mode;
    c.input_width = c.output_width = w;
    c.input_height = c.output_height = h;
    c.margin_x = w / kMarginShare;
    c.margin_y = h / kMarginShare;
    c.envelope_x = c.envelope_y = kEnvelope;
    c.luma_cell_width = kLumaCellWidth;
    c.luma_cell_height = kLumaCellHeight;
    c.chroma_cell_width = kChromaCellWidth;
    c.chroma_cell_height = kChromaCellHeight;
    c.warp_check_margin = kInterpolationMargin;
    c.distortion_correction = 1;
    c.frame_rate = fps != 0 ? fps : 30;
    c.distortion_reference = {0, 0, w, h};
    return c;
}

// For 960 x 540 at magnitude 2 the half width is (960 - 4 - 120) / 4 = 209 and the half height
// (540 - 4 - 67) / 4 = 117, so the region is {271, 153, 689, 387}. A magnitude below 1 counts as
// 1.
qv_dvs_zoom_region Stabilisation::ZoomRegionFor(const qv_dvs_configuration& c, float magnitude)
{
    // The other modules' window: the input less envelope and margin, over the magnitude,
    // about the centre; never thinner than two pixels.
    const float m = magnitude >= 1.0f ? magnitude : 1.0f;
    const auto half = [m](int32_t size, int32_t envelope, int32_t margin) {
        const int32_t h = static_cast<int32_t>(static_cast<float>(size - envelope - margin) / (2.0f * m));
        return h >= 1 ? h : 1;
    };
    const int32_t hw = half(c.input_width, c.envelope_x, c.margin_x);
    const int32_t hh = half(c.input_height, c.envelope_y, c.margin_y);
    const int32_t cx = c.input_width / 2, cy = c.input_height / 2;
    return {cx - hw, cy - hh, cx + hw, cy + hh};
}

bool Stabilisation::Configure(uint32_t width, uint32_t height, uint32_t fps, uint32_t mode, uint8_t* ispBuffer,
                              bool zoomByRegion)
{
    // Both flags fall first, so an early return leaves stabilisation off; they rise again only
    // after both the main pipe and the converter have accepted the format.
    active_ = false;
    configured_ = false;
    if (!Made())
        return false;
    const qv_dvs_configuration c = ConfigurationFor(width, height, fps, mode);
    const qv_dvs_zoom_region region = ZoomRegionFor(c, magnitude_);
    // A new format: the tables go, each stabiliser takes the configuration (at the zoom in
    // force), the zoom mode and region where the module zooms by region, the non-blank ratio,
    // then a table of its new size.
    FreeTables();
    for (int pipe = kMain; pipe < kPipes; ++pipe) {
        qv_dvs_handle* handle = dvs_[pipe];
        // The chain stops at the first refusal, so the table is allocated only for a stabiliser
        // that took all its settings.
        if (calls_->config(handle, &c, magnitude_) != 0 ||
            (zoomByRegion && (calls_->setZoomMode(handle, 1) != 0 || calls_->setZoomRegion(handle, &region) != 0)) ||
            calls_->setNonBlankRatio(handle, 1.0f) != 0 || calls_->allocateMorphTable(handle, &tables_[pipe]) != 0) {
            // Run skips a second pipe whose table is null. A refusal by the main pipe ends the
            // set-up before any table exists.
            tables_[pipe] = nullptr;
            Trace::Write(Trace::kWarning, 0, "stabilisation: %ux%u refused by pipe %d", width, height, pipe);
            if (pipe == kMain)
                return false;
        }
    }
    const qv_me_corner_resolution resolution = {static_cast<uint32_t>(c.input_width),
                                                static_cast<uint32_t>(c.input_height)};
    qv_me_corner_statistics_config* block = nullptr;
    // The converter gets the stabilisers' input size. If it refuses, the tables just made are
    // freed again.
    if (qv_me_corner_config(corner_, &resolution) != 0 || qv_me_corner_get_statistics_config(corner_, &block) != 0) {
        FreeTables();
        return false;
    }
    // Kept by value because the runtime records point at this copy through dvs_grid.
    config_ = *block;
    dvsConfig_ = c;
    configured_ = true;
    zoomByRegion_ = zoomByRegion;
    if (ispBuffer != nullptr) {
        std::memcpy(ispBuffer + kStatisticsConfigOffset, &config_, QV_ME_CORNER_CONFIG_BYTES);
        ispBuffer[kStatisticsConfigFlag] = 1;
    }
    active_ = true;
    return true;
}

// May be called before Configure: the magnitude is then remembered for it, and no region is set
// because dvsConfig_ does not yet describe the stabilisers.
void Stabilisation::SetZoom(float magnitude)
{
    if (!Made())
        return;
    bool accepted = false;
    const qv_dvs_zoom_region region = ZoomRegionFor(dvsConfig_, magnitude);
    for (int pipe = kMain; pipe < kPipes; ++pipe) {
        int32_t result = calls_->setZoomMagnitude(dvs_[pipe], magnitude);
        // One stabiliser that takes the magnitude is enough for it to be kept, even when its
        // region is refused afterwards.
        accepted = accepted || result == 0;
        if (result == 0 && zoomByRegion_ && configured_)
            result = calls_->setZoomRegion(dvs_[pipe], &region);
        if (result != 0)
            Trace::Write(Trace::kWarning, 0, "stabiliser %d: zoom %.3f refused (%d)", pipe,
                         static_cast<double>(magnitude), result);
    }
    if (accepted)
        magnitude_ = magnitude;
}

// Needs a table for the pipe: Run ensures it through active_ for the main pipe and by its own test
// for the second. On failure the runtime record is not touched.
bool Stabilisation::Step(Pipe pipe, uint16_t lensPosition, NPX3WEXRuntimeParams* params)
{
    // An empty record stands for missing vectors, so the stabiliser does not reuse those of an
    // earlier frame.
    qv_dvs_statistics none = {0, nullptr};
    qv_dvs_set_statistics(dvs_[pipe], vectors_ != nullptr ? vectors_ : &none, nullptr, nullptr, nullptr);
    if (qv_dvs_execute(dvs_[pipe], lensPosition) != 0 || qv_dvs_get_morph_table(dvs_[pipe], tables_[pipe]) != 0)
        return false;
    if (params != nullptr) {
        params->dvs_output = tables_[pipe];
        params->dvs_table = tables_[pipe];
        params->dvs_grid = &config_;
    }
    return true;
}

HRESULT Stabilisation::Run(IKsControl* driver, uint16_t lensPosition, NPX3WEXRuntimeParams* main,
                           NPX3WEXRuntimeParams* second)
{
    if (!active_)
        return S_FALSE;
    vectors_ = nullptr;
    ULONG bytes = 0;
    HRESULT hr = Driver::SendMethod(driver, Driver::KSMETHODSETID_3AData, k3ADataCornerStatistics, statistics_,
                                    sizeof(*statistics_), &bytes);
    // A read of any other length is treated like a failed one, because only a whole buffer can be
    // converted.
    if (SUCCEEDED(hr) && bytes == sizeof(*statistics_) &&
        qv_me_corner_convert_statistics(corner_, statistics_, &vectors_) != 0)
        vectors_ = nullptr;
    // Without this frame's vectors the steps still run: zoom and the path go on.
    const bool mainDone = Step(kMain, lensPosition, main);
    if (tables_[kSecond] != nullptr && !Step(kSecond, lensPosition, second))
        Trace::Write(Trace::kWarning, 0, "stabilisation: second pipe's step failed");
    if (!mainDone)
        return E_FAIL;
    // Without a new table nothing is sent, and the frame still counts as a success.
    if (tables_[kMain]->new_table != 1)
        return S_OK;
    hr = Driver::SendMethod(driver, Driver::KSMETHODSETID_3AData, k3ADataMorphTable, tables_[kMain],
                            sizeof(*tables_[kMain]), nullptr);
    if (FAILED(hr)) {
        Trace::Write(Trace::kWarning, 0, "stabilisation: table 0x%08lx", static_cast<unsigned long>(hr));
        return hr;
    }
    ++tablesSent_;
    return S_OK;
}

bool PrepareStabilisation(Stabilisation* stabilisation, const EngineConfig* config, const uint8_t* sensorMode,
                          size_t sensorModeBytes, uint32_t fps, int32_t captureMode, uint8_t* ispBuffer)
{
    constexpr size_t kOutputWidth = 668, kOutputHeight = 672;
    // The height is the last field read, so the record needs at least 672 + 4 = 676 bytes.
    if (stabilisation == nullptr || config == nullptr || sensorMode == nullptr ||
        sensorModeBytes < kOutputHeight + sizeof(uint32_t) || captureMode == -1)
        return false;
    uint32_t feature = 0, width = 0, height = 0;
    std::memcpy(&feature, config->stabilisationFeature, sizeof(feature));
    if (config->dvsNumAxis == 0 || feature == 0)
        return false;
    std::memcpy(&width, sensorMode + kOutputWidth, sizeof(width));
    std::memcpy(&height, sensorMode + kOutputHeight, sizeof(height));
    // The configured axis value goes on unchanged as the stabilisers' mode; the test above has
    // ruled out zero.
    return stabilisation->Configure(width, height, fps, config->dvsNumAxis, ispBuffer,
                                    config->PlatformTag() == kPlatformDVK1);
}

}  // namespace Engine
