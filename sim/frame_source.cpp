/*
 * Builds numbered video samples, drawing the picture either from arithmetic on pixel position and
 * frame number or from a camera model. NextSample creates the buffer, has Render fill it, attaches
 * the metadata and advances the frame index last, so a failed call keeps its index. Render steps
 * the model through StepModel, then draws it directly, at half size and doubled, or through
 * RenderTurned. The model and its step flags carry over from call to call, so a skipped or
 * repeated frame affects what the next call shows. Where a model lock was given, it is held from
 * the step until the pixels are written.
 */
#include "sim/frame_source.h"

#include <wrl/client.h>

#include <cstring>

#include "base/capture_metadata_defs.h"
#include "base/camera_defs.h"

using Microsoft::WRL::ComPtr;

namespace Sim {

namespace {

constexpr uint32_t kPrivateItemId = 0x80000000u;
constexpr uint32_t kExposureItemId = 2;
constexpr uint32_t kSquareSize = 32;

bool IsNv12Layout(uint32_t fourcc)
{
    return fourcc == kFourCCNV12 || fourcc == kFourCCQVNV;
}

// Appends the four bytes in the machine's own order, the same order in which the private item is
// copied from its struct.
void PutU32(std::vector<uint8_t>& out, uint32_t value)
{
    const uint8_t* p = reinterpret_cast<const uint8_t*>(&value);
    out.insert(out.end(), p, p + sizeof(value));
}

// Chroma of eight vertical bars.
void BarChroma(uint32_t x, uint32_t width, uint8_t* u, uint8_t* v)
{
    static const uint8_t kU[8] = {128, 16, 166, 54, 202, 90, 240, 128};
    static const uint8_t kV[8] = {128, 146, 16, 34, 222, 240, 110, 128};
    // The product is widened so that it cannot overflow. At width 1280, x = 639 gives 5112 / 1280
    // = bar 3 and x = 640 starts bar 4; the mask below keeps the table index within 0 to 7.
    const uint32_t bar = static_cast<uint32_t>(static_cast<uint64_t>(x) * 8 / width);
    *u = kU[bar & 7];
    *v = kV[bar & 7];
}

}  // namespace

// Gives 48 bytes. Each item starts with its id and its size, and the size counts those two words
// too, so a reader gets from one item to the next by adding it: the private item starts at offset
// 16.
std::vector<uint8_t> MakeFrameMetadata(uint32_t keyWord0, uint32_t keyWord1, uint32_t frameField, uint64_t deviceTime)
{
    std::vector<uint8_t> out;
    // A standard item first: readers have to walk past it.
    PutU32(out, kExposureItemId);
    PutU32(out, 16);
    PutU32(out, 33333);
    PutU32(out, 0);
    PrivateFrameItem item = {kPrivateItemId, sizeof(PrivateFrameItem), keyWord0, keyWord1, frameField, 0, deviceTime};
    const uint8_t* p = reinterpret_cast<const uint8_t*>(&item);
    out.insert(out.end(), p, p + sizeof(item));
    return out;
}

uint8_t TestSceneLuma(const FrameFormat& format, uint64_t frame, uint32_t x, uint32_t y)
{
    // The square moves 8 pixels a frame and wraps before it would leave the frame: at width 640
    // the range is 608, so frame 76 is back at 0. A frame no wider than the square takes modulo 1,
    // which keeps it at 0 and avoids a division by zero.
    const uint64_t squareX = (frame * 8) % (format.width > kSquareSize ? format.width - kSquareSize : 1);
    const uint64_t squareY = format.height / 2 > kSquareSize / 2 ? format.height / 2 - kSquareSize / 2 : 0;
    if (x >= squareX && x < squareX + kSquareSize && y >= squareY && y < squareY + kSquareSize)
        return 235;
    // The ramp stays within 16 to 215, so the square at 235 is brighter than all of it. Pixel
    // (100, 50) of frame 20 gives 150 + 80 = 230, modulo 200 is 30, so luma 46.
    return static_cast<uint8_t>(16 + ((x + y + frame * 4) % 200));
}

HRESULT RenderTestFrame(const FrameFormat& format, uint64_t frame, uint8_t* scanLine0, int32_t pitch)
{
    const bool nv12 = IsNv12Layout(format.fourcc);
    if (!nv12 && format.fourcc != kFourCCYUY2)
        return E_INVALIDARG;
    if (scanLine0 == nullptr)
        return E_POINTER;
    if (format.width == 0 || format.height == 0 || (format.width & 1) != 0 || (format.height & 1) != 0)
        return E_INVALIDARG;
    const int64_t rowBytes = nv12 ? format.width : static_cast<int64_t>(format.width) * 2;
    // The pitch may be negative, so its size is compared, widened first because the lowest 32-bit
    // value has no positive counterpart.
    if ((pitch < 0 ? -static_cast<int64_t>(pitch) : pitch) < rowBytes)
        return E_INVALIDARG;
    for (uint32_t y = 0; y < format.height; ++y) {
        // The signed 64-bit product matters: multiplied by the unsigned y directly, a negative
        // pitch would turn into a huge positive offset.
        uint8_t* row = scanLine0 + static_cast<int64_t>(pitch) * y;
        for (uint32_t x = 0; x < format.width; ++x) {
            const uint8_t luma = TestSceneLuma(format, frame, x, y);
            if (nv12) {
                row[x] = luma;
            } else {
                row[2 * x] = luma;
                uint8_t u, v;
                // Both pixels of a pair must take the same bar, as they share one U and one V.
                // Pixel 5 writes its luma to byte 10 and V to byte 11, with the bar looked up for
                // x = 4.
                BarChroma(x & ~1u, format.width, &u, &v);
                row[2 * x + 1] = (x & 1) == 0 ? u : v;
            }
        }
    }
    if (nv12) {
        uint8_t* chroma = scanLine0 + static_cast<int64_t>(pitch) * format.height;
        for (uint32_t y = 0; y < format.height / 2; ++y) {
            uint8_t* row = chroma + static_cast<int64_t>(pitch) * y;
            for (uint32_t x = 0; x < format.width; x += 2)
                BarChroma(x, format.width, &row[x], &row[x + 1]);
        }
    }
    return S_OK;
}

FrameSource::FrameSource(const FrameFormat& format, FrameBufferKind kind, uint32_t keyWord1, uint64_t firstDeviceTime)
    : format_(format), kind_(kind), keyWord1_(keyWord1), firstTime_(firstDeviceTime)
{
    // A zero in either half of the rate falls back to 30 or 1, so the division below is always
    // defined. The duration is cut to whole 100-ns units: 30/1 gives 333333.
    const uint64_t numerator = format.rateNumerator != 0 ? format.rateNumerator : 30;
    const uint64_t denominator = format.rateDenominator != 0 ? format.rateDenominator : 1;
    duration_ = static_cast<LONGLONG>(10000000ull * denominator / numerator);
}

uint32_t FrameSource::FrameBytes() const
{
    const uint64_t pixels = static_cast<uint64_t>(format_.width) * format_.height;
    return static_cast<uint32_t>(IsNv12Layout(format_.fourcc) ? pixels * 3 / 2 : pixels * 2);
}

// Moving the index on without a sample leaves a gap of one duration in the time stamps, so the
// next sample still carries the time of its own index.
void FrameSource::SkipFrame()
{
    std::unique_lock<std::mutex> guard;
    if (modelLock_)
        guard = std::unique_lock<std::mutex>(*modelLock_);
    // Once the sensor's frames lead the model, a frame the pin skips leaves it where it is.
    if (model_ && !warping_) {
        model_->NextFrame();
        stepped_ = true;
    }
    ++next_;
}

// Call with the model's lock held, if there is one. With a table for frame 7 and the model at 4,
// it steps three times; asked again with the same table it does not step, and the same frame is
// rendered again.
bool FrameSource::StepModel(bool hasTable, uint32_t frame)
{
    if (!hasTable) {
        model_->NextFrame();
        stepped_ = true;
        return false;
    }
    warping_ = true;
    // Up to the table's frame, never past it: the frames between are the ones this pin missed.
    while (!stepped_ || model_->Last().index < frame) {
        model_->NextFrame();
        stepped_ = true;
    }
    return true;
}

// The scale tells the meter how the measured luma relates to the outgoing frame: 1.0 at full size,
// 2.0 when it was measured at half size.
void FrameSource::Measure(qvsim::JitterMeter* meter, const uint8_t* luma, int32_t pitch, uint32_t w, uint32_t h,
                          double scale) const
{
    if (meter != nullptr)
        meter->Add(model_->Last().index, luma, pitch, w, h, scale);
}

// The index matters for the test scene alone; a model counts its own frames, which need not match
// the index in the sample's key.
HRESULT FrameSource::Render(uint64_t index, uint8_t* scanLine0, int32_t pitch)
{
    if (!model_)
        return RenderTestFrame(format_, index, scanLine0, pitch);
    // The table first: the driver changes this model under the model's lock while it holds
    // its own, so its lock is never taken inside the model's.
    uint32_t tableFrame = 0;
    const bool hasTable = tables_ && tables_(&tableFrame, &grids_);
    std::unique_lock<std::mutex> guard;
    if (modelLock_)
        guard = std::unique_lock<std::mutex>(*modelLock_);
    bool warp = StepModel(hasTable, tableFrame);
    const uint32_t w = format_.width, h = format_.height;
    const bool nv12 = IsNv12Layout(format_.fourcc);
    // The model has already been stepped here, so a turned frame still follows the table's frame,
    // but it is neither warped nor counted in warped_.
    if (turns_ != 0 && nv12 && pitch > 0)
        return RenderTurned(scanLine0, pitch);
    // YUY2 also keeps to the table's frame, but goes out unwarped.
    warp = warp && nv12;
    const uint32_t hw = w / 2, hh = h / 2;
    // Halving needs even half sizes, since chroma is shared by pixel pairs. 1920 x 1080 halves to
    // 960 x 540; 1366 x 768 would give an odd 683 and is rendered at full size.
    if (w < 1280 || (hw & 1) || (hh & 1) || pitch < 0) {
        if (!warp) {
            if (!model_->Render(format_.fourcc, w, h, scanLine0, pitch))
                return E_INVALIDARG;
            Measure(before_, scanLine0, pitch, w, h, 1.0);
            Measure(after_, scanLine0, pitch, w, h, 1.0);
            return S_OK;
        }
        // The warp reads from one buffer while writing another, so the unwarped picture needs its
        // own packed copy.
        unwarped_.resize(size_t{w} * h * 3 / 2);
        if (!model_->Render(format_.fourcc, w, h, unwarped_.data(), static_cast<int32_t>(w)) ||
            !qvsim::WarpNv12(grids_, unwarped_.data(), static_cast<int32_t>(w), scanLine0, pitch, w, h))
            return E_INVALIDARG;
        ++warped_;
        Measure(before_, unwarped_.data(), static_cast<int32_t>(w), w, h, 1.0);
        Measure(after_, scanLine0, pitch, w, h, 1.0);
        return S_OK;
    }
    const uint32_t halfRow = nv12 ? hw : hw * 2;
    // For 1920 x 1080 in NV12 this is 960 x 810 bytes: 540 luma rows and 270 chroma rows.
    const size_t halfBytes = size_t{halfRow} * (nv12 ? hh * 3 / 2 : hh);
    half_.resize(halfBytes);
    if (!model_->Render(format_.fourcc, hw, hh, half_.data(), static_cast<int32_t>(halfRow)))
        return E_INVALIDARG;
    // This has to come before the warp, which writes its result back into half_.
    Measure(before_, half_.data(), static_cast<int32_t>(halfRow), hw, hh, 2.0);
    // The warp at half the size, by the table scaled to it, before the doubling.
    if (warp) {
        unwarped_.assign(half_.begin(), half_.end());
        // The grids belong to the full frame size, so they are halved to fit the picture being
        // warped.
        if (!qvsim::HalveMorphGrids(grids_, &halfGrids_) ||
            !qvsim::WarpNv12(halfGrids_, unwarped_.data(), static_cast<int32_t>(halfRow), half_.data(),
                             static_cast<int32_t>(halfRow), hw, hh))
            return E_INVALIDARG;
        ++warped_;
    }
    Measure(after_, half_.data(), static_cast<int32_t>(halfRow), hw, hh, 2.0);
    // Each half-size pixel (and chroma pair) covers two by two of the frame's.
    for (uint32_t y = 0; y < h; ++y) {
        const uint8_t* src = &half_[size_t{y / 2} * halfRow];
        uint8_t* dst = scanLine0 + static_cast<int64_t>(pitch) * y;
        if (nv12) {
            for (uint32_t x = 0; x < w; ++x)
                dst[x] = src[x / 2];
        } else {
            for (uint32_t x = 0; x < w; x += 2) {
                // Four output pixels share one half-size pair of four bytes. For x = 6 the pair
                // starts at byte 4 and its second luma is taken, so output pixels 6 and 7 both
                // show half-size pixel 3.
                const uint8_t* pair = src + (x / 4) * 4;
                dst[2 * x] = pair[(x / 2) & 1 ? 2 : 0];
                dst[2 * x + 1] = pair[1];
                dst[2 * x + 2] = pair[(x / 2) & 1 ? 2 : 0];
                dst[2 * x + 3] = pair[3];
            }
        }
    }
    if (nv12)
        for (uint32_t y = 0; y < h / 2; ++y) {
            const uint8_t* src = &half_[size_t{hh} * halfRow + size_t{y / 2} * halfRow];
            uint8_t* dst = scanLine0 + static_cast<int64_t>(pitch) * (h + y);
            for (uint32_t x = 0; x < w; x += 2) {
                // U and V are copied as a pair, each pair serving two output pairs across and two
                // rows down: x = 4 and x = 6 both read bytes 2 and 3.
                dst[x] = src[(x / 4) * 2];
                dst[x + 1] = src[(x / 4) * 2 + 1];
            }
        }
    return S_OK;
}

// Expects NV12, a positive pitch, a turn other than zero and a model already stepped under its
// lock. It renders the scene upright, fills the frame with black, then looks up for each picture
// position the upright point it shows, so no position is left unfilled.
HRESULT FrameSource::RenderTurned(uint8_t* scanLine0, int32_t pitch)
{
    const uint32_t w = format_.width, h = format_.height;
    // Large frames are rendered at half the size and doubled, as upright ones are.
    const uint32_t scale = w >= 1280 ? 2 : 1;
    const uint32_t align = 2 * scale;
    // The scene as rendered (landscape, the frame's aspect) and as it lies in the frame.
    uint32_t sw = w, sh = h;
    // On a quarter turn the scene's width becomes the picture's height. For 1920 x 1080, sw is
    // 1080 and sh is 607 rounded down to 604, so the picture is 604 wide, starts at x = 658 and is
    // rendered at 540 x 302.
    if (turns_ & 1) {
        sw = h / align * align;
        sh = static_cast<uint32_t>(uint64_t{h} * h / w) / align * align;
    }
    if (sw == 0 || sh == 0)
        return E_INVALIDARG;
    const uint32_t cw = (turns_ & 1) ? sh : sw, ch = (turns_ & 1) ? sw : sh;
    // Even offsets keep luma and chroma in step: x0 serves as a byte offset in both planes, and y0
    // is halved for chroma.
    const uint32_t x0 = (w - cw) / 2 & ~1u, y0 = (h - ch) / 2 & ~1u;
    const uint32_t pw = sw / scale, ph = sh / scale;
    upright_.resize(size_t{pw} * ph * 3 / 2);
    if (!model_->Render(format_.fourcc, pw, ph, upright_.data(), static_cast<int32_t>(pw)))
        return E_INVALIDARG;

    // The scene lies turned against the device: (4 - turns) clockwise quarter turns. For a
    // point of the turned picture (tx, ty) of a plane pw x ph, the upright point it shows.
    const uint32_t t = (4 - turns_) % 4;
    auto source = [t](uint32_t tx, uint32_t ty, uint32_t planeW, uint32_t planeH, uint32_t* x, uint32_t* y) {
        if (t == 1) {
            *x = ty;
            *y = planeH - 1 - tx;
        } else if (t == 2) {
            *x = planeW - 1 - tx;
            *y = planeH - 1 - ty;
        } else {
            *x = planeW - 1 - ty;
            *y = tx;
        }
    };
    for (uint32_t y = 0; y < h; ++y)
        std::memset(scanLine0 + static_cast<int64_t>(pitch) * y, 16, w);
    uint8_t* chroma = scanLine0 + static_cast<int64_t>(pitch) * h;
    for (uint32_t y = 0; y < h / 2; ++y)
        std::memset(chroma + static_cast<int64_t>(pitch) * y, 128, w);
    for (uint32_t cy = 0; cy < ch; ++cy) {
        uint8_t* row = scanLine0 + static_cast<int64_t>(pitch) * (y0 + cy) + x0;
        for (uint32_t cx = 0; cx < cw; ++cx) {
            uint32_t x = 0, y = 0;
            source(cx / scale, cy / scale, pw, ph, &x, &y);
            row[cx] = upright_[size_t{y} * pw + x];
        }
    }
    const uint8_t* uprightChroma = upright_.data() + size_t{pw} * ph;
    for (uint32_t cy = 0; cy < ch / 2; ++cy) {
        uint8_t* row = chroma + static_cast<int64_t>(pitch) * (y0 / 2 + cy) + x0;
        for (uint32_t cx = 0; cx < cw / 2; ++cx) {
            uint32_t x = 0, y = 0;
            // Chroma is turned in whole U and V pairs on a plane of half the width and height;
            // turning single bytes would mix the two up.
            source(cx / scale, cy / scale, pw / 2, ph / 2, &x, &y);
            row[2 * cx] = uprightChroma[size_t{y} * pw + 2 * x];
            row[2 * cx + 1] = uprightChroma[size_t{y} * pw + 2 * x + 1];
        }
    }
    // No warp takes place on this path, so both meters get the same finished picture.
    Measure(before_, scanLine0, pitch, w, h, 1.0);
    Measure(after_, scanLine0, pitch, w, h, 1.0);
    return S_OK;
}

HRESULT FrameSource::NextSample(IMFSample** out)
{
    if (out == nullptr)
        return E_POINTER;
    *out = nullptr;
    const uint64_t index = next_;
    // The platform knows NV12, not the driver's private FourCC of the same layout.
    const uint32_t bufferFourCC = format_.fourcc == kFourCCQVNV ? kFourCCNV12 : format_.fourcc;

    ComPtr<IMFMediaBuffer> buffer;
    HRESULT hr = kind_ == FrameBufferKind::TwoD
                     ? MFCreate2DMediaBuffer(format_.width, format_.height, bufferFourCC, FALSE, &buffer)
                     : MFCreateMemoryBuffer(FrameBytes(), &buffer);
    if (FAILED(hr))
        return hr;
    if (kind_ == FrameBufferKind::TwoD) {
        ComPtr<IMF2DBuffer> buffer2d;
        hr = buffer.As(&buffer2d);
        BYTE* scan = nullptr;
        LONG pitch = 0;
        if (SUCCEEDED(hr))
            hr = buffer2d->Lock2D(&scan, &pitch);
        if (FAILED(hr))
            return hr;
        hr = Render(index, scan, pitch);
        // Unlocked before the render's result is checked, so a failed render does not leave the
        // buffer locked.
        buffer2d->Unlock2D();
    } else {
        BYTE* data = nullptr;
        hr = buffer->Lock(&data, nullptr, nullptr);
        if (FAILED(hr))
            return hr;
        const int32_t rowBytes = static_cast<int32_t>(IsNv12Layout(format_.fourcc) ? format_.width : format_.width * 2);
        hr = Render(index, data, rowBytes);
        buffer->Unlock();
    }
    if (SUCCEEDED(hr)) {
        DWORD maxLength = 0;
        hr = buffer->GetMaxLength(&maxLength);
        // A new memory buffer has a current length of zero, and readers would take it as empty
        // without this.
        if (SUCCEEDED(hr))
            hr = buffer->SetCurrentLength(kind_ == FrameBufferKind::TwoD ? maxLength : FrameBytes());
    }
    if (FAILED(hr))
        return hr;

    // Computed from the index, not summed up, so skipped frames count too. At 30/1 from time 0,
    // frame 30 is stamped 9999990.
    const uint64_t deviceTime = firstTime_ + index * static_cast<uint64_t>(duration_);
    // The key words hold the low 32 bits of the index, while the device time stays 64-bit.
    const std::vector<uint8_t> items =
        MakeFrameMetadata(static_cast<uint32_t>(index), keyWord1_, static_cast<uint32_t>(index), deviceTime);
    ComPtr<IMFMediaBuffer> raw;
    hr = MFCreateMemoryBuffer(static_cast<DWORD>(items.size()), &raw);
    BYTE* data = nullptr;
    if (SUCCEEDED(hr))
        hr = raw->Lock(&data, nullptr, nullptr);
    if (FAILED(hr))
        return hr;
    std::memcpy(data, items.data(), items.size());
    raw->Unlock();
    raw->SetCurrentLength(static_cast<DWORD>(items.size()));

    ComPtr<IMFAttributes> metadata;
    hr = MFCreateAttributes(&metadata, 2);
    // The raw bytes hang two levels down: the sample holds this attribute store, and the store
    // holds the buffer.
    if (SUCCEEDED(hr))
        hr = metadata->SetUnknown(MF_CAPTURE_METADATA_FRAME_RAWSTREAM, raw.Get());

    ComPtr<IMFSample> sample;
    if (SUCCEEDED(hr))
        hr = MFCreateSample(&sample);
    if (SUCCEEDED(hr))
        hr = sample->AddBuffer(buffer.Get());
    if (SUCCEEDED(hr))
        hr = sample->SetSampleTime(static_cast<LONGLONG>(deviceTime));
    if (SUCCEEDED(hr))
        hr = sample->SetSampleDuration(duration_);
    if (SUCCEEDED(hr))
        hr = sample->SetUINT32(MFSampleExtension_CleanPoint, 1);
    if (SUCCEEDED(hr))
        hr = sample->SetUnknown(MFSampleExtension_CaptureMetadata, metadata.Get());
    if (FAILED(hr))
        return hr;
    // Reached once everything has succeeded; on an earlier return the ComPtrs release what was
    // built and *out stays null.
    ++next_;
    *out = sample.Detach();
    return S_OK;
}

}  // namespace Sim
