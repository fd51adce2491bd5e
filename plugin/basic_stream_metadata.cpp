// The stream base (CBasicStream): the frame key and the capture metadata items of each pin.
#include "plugin/basic_stream.h"

#include <d3d11.h>
#include <mferror.h>

#include <cmath>
#include <cstring>
#include <new>

#include "engine/engine_services.h"
#include "engine/ext_control.h"
#include "engine/face_services.h"
#include "base/camera_defs.h"
#include "plugin/frame_buffer_pool.h"
#include "plugin/frame_mapping.h"
#include "plugin/mapped_surface.h"
#include "plugin/pixel/pixel.h"
#include "base/trace.h"

using Sync::ScopedLock;
using Microsoft::WRL::ComPtr;

namespace {

uint32_t ScaleToQ31(int32_t coordinate, uint32_t extent)
{
    if (coordinate <= 0 || extent == 0)
        return 0;
    const double scaled = static_cast<double>(coordinate) / static_cast<double>(extent) * 2147483648.0 + 0.5;
    return scaled >= 2147483647.0 ? 0x7FFFFFFFu : static_cast<uint32_t>(scaled);
}

uint32_t ZoomToQ16(float zoom)
{
    const double scaled = static_cast<double>(zoom) * 65536.0;
    if (!(scaled > 0.0))
        return 0;
    return scaled >= 4294967295.0 ? 0xFFFFFFFFu : static_cast<uint32_t>(scaled);
}

// Capture metadata item numbers, in the order each pin writes them.
enum MetadataItem : uint8_t {
    kItemFocusState = 0,
    kItemFaces = 1,
    kItemFrameSettingId = 2,
    kItemExposureTime = 3,
    kItemExposureCompensation = 4,
    kItemIsoSpeed = 5,
    kItemLensPosition = 6,
    kItemFlash = 7,
    kItemSceneMode = 8,
    kItemFlashPower = 9,
    kItemWhiteBalance = 10,
    kItemZoomFactor = 11,
    kItemIsoGains = 12,
    kItemSensorFrameRate = 13,
    kItemWhiteBalanceGains = 14,
    kItemHistogram = 15,
    kItemExif = 25,
    kItemIllumination = 26,
};

struct ItemList {
    const uint8_t* items;
    size_t count;
};

constexpr uint8_t kPreviewItems[] = {0, 3, 4, 5, 6, 7, 10, 12, 13, 14, 15, 1};

constexpr uint8_t kCaptureItems[] = {1, 3, 5};

constexpr uint8_t kImageItems[] = {3, 4, 5, 6, 8, 7, 9, 10, 11, 14, 12, 2};

constexpr uint8_t kPrivateBItems[] = {0, 3, 4, 5, 6, 7, 10, 12, 13, 14, 15, 1, 26};

ItemList ItemsOfPin(int pinIndex)
{
    switch (pinIndex) {
    case kPinPreview:
        return {kPreviewItems, sizeof(kPreviewItems)};
    case kPinCapture:
        return {kCaptureItems, sizeof(kCaptureItems)};
    case kPinImage:
        return {kImageItems, sizeof(kImageItems)};
    case kPinPrivateB:
        return {kPrivateBItems, sizeof(kPrivateBItems)};
    default:
        return {nullptr, 0};
    }
}

}  // namespace

// ---- frame key and capture metadata

HRESULT CBasicStream::ReadFrameKey(IMFSample* sample, FrameKey* key)
{
    if (sample == nullptr || key == nullptr)
        return E_POINTER;
    ComPtr<IMFAttributes> metadata;
    HRESULT hr = sample->GetUnknown(MFSampleExtension_CaptureMetadata, IID_PPV_ARGS(&metadata));
    if (FAILED(hr))
        return hr;
    ComPtr<IMFMediaBuffer> raw;
    hr = metadata->GetUnknown(MF_CAPTURE_METADATA_FRAME_RAWSTREAM, IID_PPV_ARGS(&raw));
    if (FAILED(hr))
        return hr;
    BYTE* data = nullptr;
    DWORD length = 0;
    hr = raw->Lock(&data, nullptr, &length);
    if (FAILED(hr))
        return hr;
    hr = ReadFrameKeyFromMetadata(data, length, key);
    raw->Unlock();
    return hr;
}

HRESULT CBasicStream::AttachFrameMetadata(FrameMetadataSlot* slot, IMFSample* sample, const ExifBlob* exif)
{
    if (slot == nullptr || sample == nullptr)
        return E_POINTER;
    ComPtr<IMFAttributes> store;
    const HRESULT hr = sample->GetUnknown(MFSampleExtension_CaptureMetadata, IID_PPV_ARGS(&store));
    if (FAILED(hr))
        return hr;

    auto write = [&](uint8_t item) {
        switch (item) {
        case kItemFocusState:
            store->SetUINT32(MF_CAPTURE_METADATA_FOCUSSTATE, slot->focusState);
            break;
        case kItemFaces: {
            FaceDetectorServices* detector = control_ != nullptr ? control_->FaceDetector() : nullptr;
            if (detector == nullptr || outputWidth_ == 0 || outputHeight_ == 0)
                break;
            FaceDetectionResult result = {};
            detector->GetResult(&result);
            if (!result.valid)
                break;
            // The record holds ten faces, whatever the detector counted.
            const uint32_t count = result.count < kMaxReportedFaces ? result.count : kMaxReportedFaces;
            faceRegions_ = {};
            faceRegions_.count = count;
            faceRegions_.size = 8 + 20 * count;
            for (uint32_t i = 0; i < count; ++i) {
                const FaceRect& r = result.rects[i];
                faceRegions_.faces[i] = {ScaleToQ31(r.left, outputWidth_), ScaleToQ31(r.top, outputHeight_),
                                         ScaleToQ31(r.right, outputWidth_), ScaleToQ31(r.bottom, outputHeight_),
                                         result.confidence[i]};
            }
            store->SetBlob(MF_CAPTURE_METADATA_FACEROIS, reinterpret_cast<const UINT8*>(&faceRegions_),
                           faceRegions_.size);
            FaceRegionTimestamps stamps = {};
            stamps.flags = MF_METADATATIMESTAMPS_DEVICE;
            stamps.deviceTime = slot->deviceTime;
            store->SetBlob(MF_CAPTURE_METADATA_FACEROITIMESTAMPS, reinterpret_cast<const UINT8*>(&stamps),
                           sizeof(stamps));
            break;
        }
        case kItemFrameSettingId:
            store->SetUINT32(MF_CAPTURE_METADATA_REQUESTED_FRAME_SETTING_ID, startWords_[1]);
            break;
        case kItemExposureTime:
            store->SetUINT64(MF_CAPTURE_METADATA_EXPOSURE_TIME,
                             static_cast<UINT64>(static_cast<int64_t>(slot->exposureTime) * 10));
            break;
        case kItemExposureCompensation: {
            ExposureCompensationRecord record = {slot->exposureCompensationFlags, slot->exposureCompensationSteps, 0};
            store->SetBlob(MF_CAPTURE_METADATA_EXPOSURE_COMPENSATION, reinterpret_cast<const UINT8*>(&record),
                           sizeof(record));
            break;
        }
        case kItemIsoSpeed:
            store->SetUINT32(MF_CAPTURE_METADATA_ISO_SPEED, static_cast<UINT32>(slot->isoSpeed));
            break;
        case kItemLensPosition:
            store->SetUINT32(MF_CAPTURE_METADATA_LENS_POSITION, slot->lensPosition);
            break;
        case kItemFlash:
            store->SetUINT32(MF_CAPTURE_METADATA_FLASH, slot->flashFired);
            break;
        case kItemSceneMode:
            store->SetUINT64(MF_CAPTURE_METADATA_SCENE_MODE, slot->sceneMode);
            break;
        case kItemFlashPower:
            store->SetUINT32(MF_CAPTURE_METADATA_FLASH_POWER, slot->flashEnergy);
            break;
        case kItemWhiteBalance:
            store->SetUINT32(MF_CAPTURE_METADATA_WHITEBALANCE, slot->whiteBalance);
            break;
        case kItemZoomFactor:
            store->SetUINT32(MF_CAPTURE_METADATA_ZOOMFACTOR, ZoomToQ16(slot->zoomFactor));
            break;
        case kItemIsoGains: {
            const float gains[2] = {slot->analogGain, slot->digitalGain};
            store->SetBlob(MF_CAPTURE_METADATA_ISO_GAINS, reinterpret_cast<const UINT8*>(gains), sizeof(gains));
            break;
        }
        case kItemSensorFrameRate:
            store->SetUINT64(MF_CAPTURE_METADATA_SENSORFRAMERATE, slot->sensorFrameRate);
            break;
        case kItemWhiteBalanceGains:
            store->SetBlob(MF_CAPTURE_METADATA_WHITEBALANCE_GAINS,
                           reinterpret_cast<const UINT8*>(slot->whiteBalanceGains), sizeof(slot->whiteBalanceGains));
            break;
        case kItemHistogram: {
            if (!slot->histogramPresent || slot->histogram == nullptr)
                break;
            // The blob's own size word is bounded by the ring's buffer and must reach the
            // FourCC word.
            const uint32_t size = slot->histogram[0];
            if (size < 20 || size > kFrameHistogramBlobSize)
                break;
            // The FourCC goes into this pin's copy: pins that hold the same slot at once would
            // otherwise hand each other's FourCC out.
            uint8_t blob[kFrameHistogramBlobSize];
            std::memcpy(blob, slot->histogram, size);
            const uint32_t fourcc =
                outputFormat_ == StreamFormat_NV12 || outputFormat_ == StreamFormat_JPEG ? kFourCCNV12 : kFourCCYUY2;
            std::memcpy(blob + 16, &fourcc, sizeof(fourcc));
            store->SetBlob(MF_CAPTURE_METADATA_HISTOGRAM, blob, size);
            break;
        }
        case kItemExif:
            if (exif != nullptr && exif->data != nullptr)
                store->SetBlob(MF_CAPTURE_METADATA_EXIF, exif->data, exif->size);
            break;
        case kItemIllumination:
            store->SetUINT64(MF_CAPTURE_METADATA_FRAME_ILLUMINATION, slot->illumination != 0 ? 1 : 0);
            break;
        default:
            break;
        }
    };

    const ItemList list = ItemsOfPin(pinIndex_);
    for (size_t i = 0; i < list.count; ++i)
        write(list.items[i]);
    if (pinIndex_ == kPinImage && exif != nullptr && outputFormat_ != StreamFormat_JPEG)
        write(kItemExif);
    if (control_ != nullptr && IsInfrared(control_->Kind())) {
        write(kItemIllumination);
        Trace::Write(Trace::kVerbose, 0, "stream %d: frame illumination %u", pinIndex_, slot->illumination);
    }
    return hr;
}
