#include "features/face/face_detector.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "base/trace.h"
#include "features/face/face_frame.h"
#include "engine/setup/engine_environment.h"
#include "platform/vision/obr_vision.h"

using Sync::ScopedLock;

namespace Features {

namespace {

// {3BB3AE5D-9231-4E9D-AF12-760D351CD8B2}
constexpr GUID kPrivatePin = {0x3bb3ae5d, 0x9231, 0x4e9d, {0xaf, 0x12, 0x76, 0x0d, 0x35, 0x1c, 0xd8, 0xb2}};
constexpr int kImagePreview = 0, kImageCapture = 1, kImageStill = 2, kImagePrivate = 3;
constexpr uint32_t kFormatNv12 = 4, kFormatYuy2 = 6;
constexpr uint8_t kOutlineY = 195, kOutlineCb = 150, kOutlineCr = 124;

struct LibraryEntry {
    const char* name;
    bool required;
};
// In the order of CAdvCIFace::Entries.
constexpr LibraryEntry kEntries[] = {
    {"obr_face_detection_get_default_config", true}, {"obr_face_detection_create", true},
    {"obr_eye_detection_create", true},              {"obr_smile_detection_create", true},
    {"obr_blink_detection_create", true},            {"obr_face_detection_set_parameters", true},
    {"obr_face_detection_get_parameters", true},     {"obr_face_detection_run_in_preview", true},
    {"obr_eye_detection_run", true},                 {"obr_smile_detection_run_in_preview", true},
    {"obr_blink_detection_run", true},               {"obr_face_detection_reset", true},
    {"obr_eye_detection_reset", true},               {"obr_smile_detection_reset", false},
    {"obr_blink_detection_reset", false},            {"obr_face_detection_destroy", true},
    {"obr_eye_detection_destroy", true},             {"obr_smile_detection_destroy", true},
    {"obr_blink_detection_destroy", true},           {"obr_log_disable", false},
};

uint32_t StreamFormatOf(IMFMediaType* type)
{
    GUID subtype = GUID_NULL;
    if (FAILED(type->GetGUID(MF_MT_SUBTYPE, &subtype)))
        return 0;
    if (subtype == MFVideoFormat_NV12 || subtype.Data1 == MAKEFOURCC('Q', 'V', 'N', 'V'))
        return kFormatNv12;
    if (subtype == MFVideoFormat_YUY2)
        return kFormatYuy2;
    if (subtype == MFVideoFormat_YV12)
        return 3;
    if (subtype == MFVideoFormat_UYVY)
        return 8;
    return 0;
}

bool ReadSetting(const wchar_t* name, uint32_t* value)
{
    const Engine::EngineEnvironment environment = Engine::GetEngineEnvironment();
    return environment.readCameraSetting != nullptr && environment.readCameraSetting(name, value);
}

bool VisionDisabled()
{
    HKEY key = nullptr;
    DWORD value = 0;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Vemor\\Camera", 0, KEY_QUERY_VALUE | KEY_WOW64_64KEY, &key) ==
        ERROR_SUCCESS) {
        DWORD size = sizeof(value), type = 0;
        if (RegQueryValueExW(key, L"FD_disabled", nullptr, &type, reinterpret_cast<BYTE*>(&value), &size) !=
                ERROR_SUCCESS ||
            type != REG_DWORD)
            value = 0;
        RegCloseKey(key);
    }
    return value != 0;
}

}  // namespace

struct CAdvCIFace::Entries {
    decltype(&obr_face_detection_get_default_config) getDefaultConfig;
    decltype(&obr_face_detection_create) create[4];
    decltype(&obr_face_detection_set_parameters) setParameters;
    decltype(&obr_face_detection_get_parameters) getParameters;
    decltype(&obr_face_detection_run_in_preview) runFaces;
    decltype(&obr_eye_detection_run) runEyes;
    decltype(&obr_smile_detection_run_in_preview) runSmiles;
    decltype(&obr_blink_detection_run) runBlinks;
    decltype(&obr_face_detection_reset) reset[4];
    decltype(&obr_face_detection_destroy) destroy[4];
    decltype(&obr_log_disable) logDisable;
};

HRESULT VisionResultToHResult(int32_t result)
{
    switch (result) {
    case 0: return S_OK;
    case -1: return E_FAIL;
    case -2: return E_NOTIMPL;
    case -3:
    case -4: return E_INVALIDARG;
    case -7: return E_OUTOFMEMORY;
    case -6:
    case -8:
    case -9: return static_cast<HRESULT>(static_cast<uint32_t>(result) | 0x80040100u);
    default: return E_UNEXPECTED;
    }
}

uint32_t FrameRotation(uint32_t displayDegrees, uint32_t panelWidth, uint32_t panelHeight, bool reverse,
                       uint32_t sensorCode)
{
    const bool turned = displayDegrees == 90 || displayDegrees == 270;
    const bool landscape = turned ? panelWidth < panelHeight : panelWidth > panelHeight;
    uint32_t simple = 0;
    switch (displayDegrees) {
    case 0: simple = landscape ? 1 : 2; break;
    case 90: simple = landscape ? 2 : 3; break;
    case 180: simple = landscape ? 3 : 4; break;
    case 270: simple = landscape ? 4 : 1; break;
    default: return 0;
    }
    uint32_t rotation = 0;
    switch (simple) {
    case 2: rotation = reverse ? 90 : 270; break;
    case 3: rotation = 180; break;
    case 4: rotation = reverse ? 270 : 90; break;
    default: rotation = 0; break;
    }
    if (sensorCode == 2)
        rotation += 90;
    else if (sensorCode == 4)
        rotation += 180;
    else if (sensorCode == 6)
        rotation += 270;
    return rotation % 360;
}

HRESULT DrawFaceBoxes(const FaceResultSet* set, const FaceImage* image)
{
    if (image != nullptr && image->streamFormat != kFormatNv12 && image->streamFormat != kFormatYuy2)
        return E_UNEXPECTED;
    if (set == nullptr || set->faces == nullptr || image == nullptr || image->data == nullptr)
        return E_POINTER;
    if (set->count <= 0)
        return S_OK;
    const int32_t width = static_cast<int32_t>(image->width), height = static_cast<int32_t>(image->height);
    const size_t pitch = image->pitch;
    uint8_t* const frame = image->data;
    const int32_t count = std::min<int32_t>(set->count, kMaxFaces);
    for (int32_t i = 0; i < count; ++i) {
        const FaceRecord& f = set->faces[i];
        const int32_t x0 = f.left & ~1, y0 = f.top & ~1;
        const int32_t yb = std::min(f.bottom & ~1, height);
        if (!(x0 >= 1 && y0 >= 1 && x0 < width && y0 < height))
            continue;
        if (image->streamFormat == kFormatNv12) {
            const int32_t xr = std::min(f.right & ~1, width);
            // Two lines and two columns a side: a box smaller than that has no inside to keep.
            if (xr < x0 + 2 || yb < y0 + 2)
                continue;
            uint8_t* const chroma = frame + pitch * static_cast<size_t>(height);
            const auto row = [&](int32_t y) {
                std::memset(frame + pitch * y + x0, kOutlineY, static_cast<size_t>(xr - x0));
                uint8_t* c = chroma + pitch * static_cast<size_t>(y / 2);
                for (int32_t x = x0; x + 1 < xr; x += 2) {
                    c[x] = kOutlineCb;
                    c[x + 1] = kOutlineCr;
                }
            };
            row(y0);
            row(y0 + 1);
            row(yb - 2);
            row(yb - 1);
            for (int32_t y = y0; y < yb; ++y) {
                uint8_t* line = frame + pitch * y;
                line[x0] = line[x0 + 1] = line[xr - 2] = line[xr - 1] = kOutlineY;
                if ((y & 1) == 0) {
                    uint8_t* c = chroma + pitch * static_cast<size_t>(y / 2);
                    c[x0] = c[xr - 2] = kOutlineCb;
                    c[x0 + 1] = c[xr - 1] = kOutlineCr;
                }
            }
        } else {
            const int32_t xl = f.left & ~3;
            const int32_t xr = std::min(f.right, width) & ~3;
            if (xr < xl + 4 || yb < y0 + 2)
                continue;
            static const uint8_t kPattern[4] = {kOutlineY, kOutlineCb, kOutlineY, kOutlineCr};
            const auto pair = [&](int32_t y, int32_t x) { std::memcpy(frame + pitch * y + 2 * x, kPattern, 4); };
            for (int32_t y : {y0, y0 + 1, yb - 2, yb - 1})
                for (int32_t x = xl; x < xr; x += 2)
                    pair(y, x);
            for (int32_t y = y0; y < yb; ++y) {
                pair(y, xl);
                pair(y, xr - 2);
            }
        }
    }
    return S_OK;
}

// ---- the detector

HRESULT CAdvCIFace::Create(IKsControl* driver, std::unique_ptr<FaceEngineServices> engine, FaceDetectorServices** out)
{
    if (out == nullptr)
        return E_POINTER;
    *out = nullptr;
    HRESULT hr = S_OK;
    CAdvCIFace* face = new (std::nothrow) CAdvCIFace(&hr, driver, std::move(engine));
    if (face == nullptr)
        return E_OUTOFMEMORY;
    if (FAILED(hr)) {
        delete face;
        return hr;
    }
    *out = face;
    return S_OK;
}

CAdvCIFace::CAdvCIFace(HRESULT* hr, IKsControl* driver, std::unique_ptr<FaceEngineServices> engine)
    : driver_(driver), engine_(std::move(engine))
{
    *hr = S_OK;
    if (engine_ && (engine_->Kind() == DeviceKind::Infrared || engine_->Kind() == DeviceKind::MainAndInfrared))
        faceInterval_ = 2;
    results_.faces = new (std::nothrow) FaceRecord[kMaxFaces]();
    results_.eyes = new (std::nothrow) EyeRecord[kMaxFaces]();
    results_.smiles = new (std::nothrow) SmileRecord[kMaxFaces]();
    results_.blinks = new (std::nothrow) BlinkRecord[kMaxFaces]();
    entries_.reset(new (std::nothrow) Entries());
    if (results_.faces == nullptr || results_.eyes == nullptr || results_.smiles == nullptr ||
        results_.blinks == nullptr || !entries_)
        *hr = E_FAIL;
    outgoing_.id = Driver::MakeIdentifier(Driver::KSPROPSETID_FaceDetection, 0, Driver::kPropertySet);
}

CAdvCIFace::~CAdvCIFace()
{
    {
        ScopedLock guard(lock_);
        for (int i = 0; i < 4; ++i)
            if (entries_ && entries_->destroy[i] != nullptr && handles_[i] != nullptr)
                entries_->destroy[i](handles_[i]);
        if (module_ != nullptr)
            FreeLibrary(module_);
        module_ = nullptr;
        delete[] results_.faces;
        delete[] results_.eyes;
        delete[] results_.smiles;
        delete[] results_.blinks;
        results_ = {};
        pool_.reset();
    }
}

HRESULT CAdvCIFace::LoadVisionLibrary()
{
    if (module_ == nullptr && !VisionDisabled())
        module_ = LoadLibraryW(L"obr64.dll");
    if (module_ == nullptr)
        return E_FAIL;
    void* resolved[sizeof(kEntries) / sizeof(kEntries[0])] = {};
    for (size_t i = 0; i < sizeof(kEntries) / sizeof(kEntries[0]); ++i) {
        resolved[i] = reinterpret_cast<void*>(GetProcAddress(module_, kEntries[i].name));
        if (resolved[i] == nullptr && kEntries[i].required)
            return E_FAIL;
    }
    static_assert(sizeof(Entries) == sizeof(resolved), "one pointer per entry");
    std::memcpy(entries_.get(), resolved, sizeof(resolved));
    if (entries_->logDisable != nullptr)
        entries_->logDisable();
    obr_config config;
    std::memset(&config, 0, sizeof(config));
    entries_->getDefaultConfig(&config);
    config.host_hook = 0;
    for (int i = 0; i < 4; ++i)
        entries_->create[i](&config, &handles_[i]);
    ReadSetting(L"FD_min_face_ratio", &minFaceRatio_);
    ReadSetting(L"FD_rip_coverage", &ripCoverage_);
    ReadSetting(L"FD_rop_coverage", &ropCoverage_);
    ReadSetting(L"FD_drop_frames", &dropFrames_);
    ReadSetting(L"SDBD_drop_frames", &secondaryDropFrames_);
    return S_OK;
}

HRESULT CAdvCIFace::ApplyDetectionSettings(uint32_t maxCount)
{
    int32_t result = 0;
    for (int i = 0; i < 4 && result == 0; ++i)
        if (entries_->reset[i] != nullptr && handles_[i] != nullptr)
            result = entries_->reset[i](handles_[i]);
    if (result != 0)
        return VisionResultToHResult(result);
    if (entries_->getParameters != nullptr && handles_[0] != nullptr) {
        obr_parameters parameters;
        std::memset(&parameters, 0, sizeof(parameters));
        result = entries_->getParameters(handles_[0], &parameters);
        parameters.max_faces = std::min(maxCount, kMaxFaces);
        parameters.rip_coverage = 120;
        if (minFaceRatio_ != 0)
            parameters.min_face_ratio = static_cast<float>(minFaceRatio_) / 100.0f;
        if (ripCoverage_ != 0)
            parameters.rip_coverage = static_cast<uint16_t>(ripCoverage_);
        if (ropCoverage_ != 0)
            parameters.rop_coverage = static_cast<uint16_t>(ropCoverage_);
        if (secondaryDropFrames_ != 0)
            secondaryInterval_ = secondaryDropFrames_;
        if (dropFrames_ != 0) {
            faceInterval_ = dropFrames_;
            if (dropFrames_ > secondaryInterval_)
                secondaryInterval_ = dropFrames_;
            else if (dropFrames_ == 5)
                secondaryInterval_ = 2;
        }
        result = entries_->setParameters(handles_[0], &parameters);
    }
    frameCounter_ = 0;
    results_.count = 0;
    std::memset(results_.faces, 0, sizeof(FaceRecord) * kMaxFaces);
    std::memset(results_.eyes, 0, sizeof(EyeRecord) * kMaxFaces);
    std::memset(results_.smiles, 0, sizeof(SmileRecord) * kMaxFaces);
    std::memset(results_.blinks, 0, sizeof(BlinkRecord) * kMaxFaces);
    return VisionResultToHResult(result);
}

HRESULT CAdvCIFace::SetFaceDetectionControl(const FaceDetectionRequest* request, BOOL standardControl)
{
    ScopedLock guard(lock_);
    if (request == nullptr)
        return E_POINTER;
    active_ = request->count != 0 && request->flags != 0;
    if (request->count == 0) {
        privateFlags_ = 0;
        standardFlags_ = 0;
        return S_OK;
    }
    if (!libraryLoaded_) {
        const HRESULT hr = LoadVisionLibrary();
        if (FAILED(hr))
            return hr;
        libraryLoaded_ = true;
    }
    if (results_.faces == nullptr && request->flags == 0)
        return S_OK;
    HRESULT hr = ApplyDetectionSettings(request->count);
    if (FAILED(hr))
        return hr;
    if (standardControl) {
        standardFlags_ = request->flags;
        privateFlags_ = 0;
        Value()->mode = request->flags != 0 ? 3 : 0;
    } else {
        privateFlags_ = request->flags;
        standardFlags_ = 0;
        Value()->mode = request->flags;
    }
    maxCount_ = std::min(request->count, kMaxFaces);
    if (!engine_)
        return S_OK;
    uint8_t descriptor[164] = {};
    hr = engine_->GetSensorDescriptor(descriptor);
    if (SUCCEEDED(hr)) {
        reverseRotation_ = descriptor[161] == 4;
        sensorOrientation_ = descriptor[162];
    }
    return hr;
}

HRESULT CAdvCIFace::SetMediaType(const GUID* pin, IMFMediaType* type)
{
    if (type == nullptr)
        return E_POINTER;
    ScopedLock guard(lock_);
    int index = -1;
    if (pin != nullptr) {
        if (*pin == PINNAME_VIDEO_PREVIEW)
            index = kImagePreview;
        else if (*pin == PINNAME_VIDEO_CAPTURE)
            index = kImageCapture;
        else if (*pin == PINNAME_IMAGE)
            index = kImageStill;
        else if (*pin == kPrivatePin)
            index = kImagePrivate;
    }
    HRESULT hr = S_FALSE;
    if (index >= 0) {
        int32_t stride = 0;
        hr = DefaultStrideOf(type, &stride);
        if (SUCCEEDED(hr)) {
            UINT64 size = 0;
            uint32_t width = static_cast<uint32_t>(stride), height = static_cast<uint32_t>(stride);
            hr = type->GetUINT64(MF_MT_FRAME_SIZE, &size);
            if (SUCCEEDED(hr)) {
                width = static_cast<uint32_t>(size >> 32);
                height = static_cast<uint32_t>(size);
            }
            FaceImage& image = images_[index];
            image.width = width;
            image.height = height;
            image.rotation = 0;
            image.defaultStride = static_cast<uint32_t>(stride);
            image.streamFormat = StreamFormatOf(type);
            image.layout = image.streamFormat == kFormatYuy2 ? 4 : 0;
        }
    }
    if (libraryLoaded_ && (privateFlags_ != 0 || (standardFlags_ & 3) != 0)) {
        const HRESULT applied = ApplyDetectionSettings(maxCount_);
        if (SUCCEEDED(hr) && FAILED(applied))
            hr = applied;
    }
    return hr;
}

void CAdvCIFace::SetMediaType(int pinIndex, IMFMediaType* type)
{
    static const GUID* const kPins[5] = {&PINNAME_VIDEO_PREVIEW, &PINNAME_VIDEO_CAPTURE, &PINNAME_IMAGE, nullptr,
                                         &kPrivatePin};
    if (pinIndex >= 0 && pinIndex < 5 && kPins[pinIndex] != nullptr)
        SetMediaType(kPins[pinIndex], type);
}

void CAdvCIFace::SetSettingsValue(uint32_t value)
{
    ScopedLock guard(lock_);
    settingsValue_ = value;
}

void CAdvCIFace::SetDetectionSettings(uint32_t flags, uint32_t count)
{
    const FaceDetectionRequest request = {count, 0, flags};
    const HRESULT hr = SetFaceDetectionControl(&request, FALSE);
    Trace::Write(Trace::kVerbose, 0, "CAdvCIFace: tuning defaults 0x%08lx", static_cast<unsigned long>(hr));
}

void CAdvCIFace::SetFrameBufferPool(std::shared_ptr<FrameBufferPool> pool)
{
    // Written without the detector's lock, as the control does.
    pool_ = std::move(pool);
}

void CAdvCIFace::SetDeviceOrientation(int32_t degrees)
{
    ScopedLock guard(lock_);
    deviceOrientation_ = degrees;
}

uint32_t CAdvCIFace::GetFrameRotation(bool reverse)
{
    DEVMODEW mode;
    std::memset(&mode, 0, sizeof(mode));
    mode.dmSize = sizeof(mode);
    // The orientation given, else the engine's accelerometer's.
    const int32_t device = deviceOrientation_ >= 0 ? deviceOrientation_ : (engine_ ? engine_->DeviceOrientation() : -1);
    if (device >= 0) {
        // The device's own orientation stands for the display's, on a landscape panel (which
        // reports itself taller than wide when turned a quarter).
        const bool turned = device == 90 || device == 270;
        return FrameRotation(static_cast<uint32_t>(device), turned ? 1 : 2, turned ? 2 : 1, reverse,
                             sensorOrientation_);
    }
    if (!EnumDisplaySettingsW(nullptr, ENUM_CURRENT_SETTINGS, &mode))
        return 0;
    static const uint32_t kDegrees[4] = {0, 90, 180, 270};
    const uint32_t degrees = mode.dmDisplayOrientation < 4 ? kDegrees[mode.dmDisplayOrientation] : 1;
    return FrameRotation(degrees, mode.dmPelsWidth, mode.dmPelsHeight, reverse, sensorOrientation_);
}

HRESULT CAdvCIFace::SendFaceResults()
{
    FaceDetectionValue* value = Value();
    const uint32_t count = std::min<uint32_t>(static_cast<uint32_t>(std::max(results_.count, 0)), kMaxFaces);
    value->count = count;
    value->maxCount = maxCount_;
    std::memset(value->entries, 0, sizeof(value->entries));
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t* e = value->entries[i];
        const FaceRecord& f = results_.faces[i];
        e[0] = static_cast<uint32_t>(f.left);
        e[1] = static_cast<uint32_t>(f.top);
        e[2] = static_cast<uint32_t>(f.right);
        e[3] = static_cast<uint32_t>(f.bottom);
        e[4] = results_.smiles[i].words[0];
        e[5] = static_cast<uint32_t>(results_.eyes[i].leftX);
        e[6] = static_cast<uint32_t>(results_.eyes[i].leftY);
        e[7] = results_.blinks[i].words[0];
        e[8] = static_cast<uint32_t>(results_.eyes[i].rightX);
        e[9] = static_cast<uint32_t>(results_.eyes[i].rightY);
        e[10] = results_.blinks[i].words[2];
    }
    return Driver::SubmitPropertyRecord(driver_, &outgoing_);
}

HRESULT CAdvCIFace::ProcessFrame(IMFSample* sample, const FaceFrameRequest& info)
{
    ScopedLock guard(lock_);
    const int index = info.second != 0 ? kImagePrivate : (info.first != 0 ? kImagePreview : kImageCapture);
    FaceImage& image = images_[index];
    const bool standardActive = info.first != 0 ? (standardFlags_ & 1) != 0 : (standardFlags_ & 2) != 0;
    if (sample == nullptr || (privateFlags_ == 0 && !standardActive) || !libraryLoaded_)
        return S_OK;

    bool skipFaces = false, skipSecondary = false;
    const DeviceKind kind = engine_ ? engine_->Kind() : DeviceKind::Main;
    const bool markedOnly = kind == DeviceKind::Infrared ||
                            (kind == DeviceKind::MainAndInfrared && engine_ && engine_->MarkedFramesOnly()) ||
                            info.second != 0;
    if (markedOnly) {
        if (info.frameField == 0)
            return S_OK;
    } else {
        ++frameCounter_;
        skipFaces = frameCounter_ % faceInterval_ != 0;
        if (!skipFaces)
            skipSecondary = frameCounter_ % secondaryInterval_ != 0;
        if (skipFaces && (privateFlags_ & kFaceDrawOutlines) == 0)
            return S_OK;
    }

    FrameMap map(sample);
    HRESULT hr = map.Lock(static_cast<int32_t>(image.defaultStride), image.height);
    if (FAILED(hr))
        return hr;
    image.data = map.Data();
    image.pitch = static_cast<uint32_t>(map.Pitch());
    const uint64_t size = image.streamFormat == kFormatYuy2 ? uint64_t(image.pitch) * image.height
                                                          : uint64_t(image.pitch) * image.height * 12 / 8;
    image.size = static_cast<uint32_t>(size);
    if (image.data == nullptr)
        return S_OK;
    // A plain buffer shorter than the frame its type promises is not read.
    if (map.Length() != 0 && map.Length() < size)
        return S_OK;

    if (!skipFaces && results_.faces != nullptr) {
        image.rotation = GetFrameRotation(reverseRotation_);
        int32_t count = entries_->runFaces(handles_[0], reinterpret_cast<const obr_image*>(&image),
                                           reinterpret_cast<obr_face*>(results_.faces), maxCount_);
        // The library's count is bounded by what the arrays and the driver record hold.
        count = std::max(0, std::min(count, static_cast<int32_t>(std::min(maxCount_, kMaxFaces))));
        results_.count = count;
        int32_t largest = -1;
        int32_t best = 0;
        for (int32_t i = 0; i < count; ++i) {
            const FaceRecord& f = results_.faces[i];
            const int32_t area = static_cast<int32_t>(static_cast<uint32_t>(f.bottom - f.top) *
                                                      static_cast<uint32_t>(f.right - f.left));
            if (area > best) {
                best = area;
                largest = i;
            }
        }
        if (largest > 0)
            std::swap(results_.faces[0], results_.faces[largest]);
        if (!skipSecondary && results_.eyes != nullptr && (privateFlags_ & (kFaceBlinks | kFaceSmiles)) != 0) {
            const obr_image* im = reinterpret_cast<const obr_image*>(&image);
            for (int32_t i = 0; i < count; ++i) {
                obr_eyes* eyes = reinterpret_cast<obr_eyes*>(&results_.eyes[i]);
                if (entries_->runEyes(handles_[1], im, reinterpret_cast<const obr_face*>(&results_.faces[i]),
                                      results_.faces[i].words[1], eyes) != 0)
                    continue;
                if ((privateFlags_ & kFaceSmiles) != 0 && results_.smiles != nullptr)
                    entries_->runSmiles(handles_[2], im, &eyes->left, &eyes->right, results_.faces[i].words[3],
                                        reinterpret_cast<obr_smile*>(&results_.smiles[i]));
                if ((privateFlags_ & kFaceBlinks) != 0 && results_.blinks != nullptr)
                    entries_->runBlinks(handles_[3], im, &eyes->left, &eyes->right,
                                        reinterpret_cast<obr_blink*>(&results_.blinks[i]));
            }
        }
        if (engine_ && ((privateFlags_ & kFaceToEngine) != 0 || standardActive)) {
            const FaceResultView view = {static_cast<uint32_t>(results_.count),
                                         reinterpret_cast<const uint32_t(*)[8]>(results_.faces),
                                         reinterpret_cast<const uint32_t(*)[5]>(results_.eyes),
                                         reinterpret_cast<const uint32_t(*)[2]>(results_.smiles),
                                         reinterpret_cast<const uint32_t(*)[4]>(results_.blinks)};
            engine_->SetFaceResults(view, image.width, image.height, info.first);
        }
        if ((privateFlags_ & kFaceToDriver) != 0) {
            if (!standardActive)
                Value()->mode = privateFlags_;
            SendFaceResults();
        } else if (standardActive) {
            SendFaceResults();
        }
    }
    if ((privateFlags_ & kFaceDrawOutlines) != 0 && !(engine_ && engine_->OverlayVetoed()))
        DrawFaceBoxes(&results_, &image);
    return S_OK;
}

void CAdvCIFace::GetResult(FaceDetectionResult* result)
{
    ScopedLock guard(lock_);
    std::memset(result, 0, sizeof(*result));
    const uint32_t count = std::min<uint32_t>(static_cast<uint32_t>(std::max(results_.count, 0)), kMaxReportedFaces);
    result->valid = count != 0;
    result->count = count;
    for (uint32_t i = 0; i < count; ++i) {
        const FaceRecord& f = results_.faces[i];
        result->rects[i] = {f.left, f.top, f.right, f.bottom};
        result->confidence[i] = f.words[3];
    }
}

}  // namespace Features
