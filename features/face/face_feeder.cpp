#include "features/face/face_feeder.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <new>

#include "base/trace.h"
#include "features/face/face_frame.h"

using Sync::ScopedLock;

namespace Features {

namespace {

std::atomic<PFN_D3D11_CREATE_DEVICE> g_deviceFactory{nullptr};
std::atomic<void (*)(DWORD)> g_wait{nullptr};

constexpr DXGI_FORMAT kFormatNv12 = DXGI_FORMAT_NV12;  // 103
constexpr DXGI_FORMAT kFormatYuy2 = DXGI_FORMAT_YUY2;  // 107
static_assert(kFormatNv12 == 103 && kFormatYuy2 == 107, "texture formats");
constexpr uint32_t kTextureNv12 = 0, kTextureOther = 5;
constexpr UINT kFormatSupportInput = 1;
constexpr int kPollTries = 5;
constexpr DWORD kPollWait = 10;
// Known features: 2^0 .. 2^12.
constexpr uint32_t kFeatureCount = 13;
constexpr uint32_t kKnownFeatures = (1u << kFeatureCount) - 1;

template <typename T>
void ReleaseAndClear(T*& object)
{
    if (object != nullptr) {
        object->Release();
        object = nullptr;
    }
}

bool IsNv12(IMFMediaType* type)
{
    GUID subtype = GUID_NULL;
    if (FAILED(type->GetGUID(MF_MT_SUBTYPE, &subtype)))
        return false;
    return subtype == MFVideoFormat_NV12 || subtype.Data1 == MAKEFOURCC('Q', 'V', 'N', 'V');
}

}  // namespace

FdfbFeature FdfbFeatureOf(uint32_t feature)
{
    for (uint32_t k = 0; k < kFeatureCount; ++k) {
        if (feature == (1u << k))
            return {0x1020 + 0x10 * k, static_cast<int32_t>(k < 8 ? k : k + 1)};
    }
    return {0x4001, -1};
}

HRESULT CAdvCIFDFB::Create(IKsControl* driver, EngineServices* engine, FaceFeedbackServices** out)
{
    if (out == nullptr)
        return E_POINTER;
    *out = nullptr;
    HRESULT hr = S_OK;
    CAdvCIFDFB* feeder = new (std::nothrow) CAdvCIFDFB(&hr, driver, engine);
    if (feeder == nullptr)
        return E_OUTOFMEMORY;
    if (FAILED(hr)) {
        delete feeder;
        return hr;
    }
    *out = feeder;
    return S_OK;
}

void CAdvCIFDFB::SetDeviceFactory(PFN_D3D11_CREATE_DEVICE factory) { g_deviceFactory = factory; }
void CAdvCIFDFB::SetWaitFunction(void (*wait)(DWORD)) { g_wait = wait; }

CAdvCIFDFB::CAdvCIFDFB(HRESULT* hr, IKsControl* driver, EngineServices* engine) : engine_(engine), driver_(driver)
{
    record_.id = Driver::MakeIdentifier(Driver::KSPROPSETID_PF862BB22, 0, Driver::kPropertySet);
    config_.count = kFdfbConfigEntries;
    if (hr != nullptr)
        *hr = S_OK;
}

CAdvCIFDFB::~CAdvCIFDFB()
{
    ReleaseProcessor();
    ReleaseAndClear(context_);
    // The device is referenced whichever way it came: given or made here.
    ReleaseAndClear(device_);
    ReleaseAndClear(videoContext_);
    ReleaseAndClear(videoDevice_);
}

void CAdvCIFDFB::ReleaseProcessor()
{
    ReleaseAndClear(outputView_);
    ReleaseAndClear(output_);
    ReleaseAndClear(inputView_);
    ReleaseAndClear(input_);
    ReleaseAndClear(staging_);
    ReleaseAndClear(processor_);
    ReleaseAndClear(enumerator_);
    supported_ = 0;
}

void CAdvCIFDFB::SetD3DDevice(ID3D11Device* device)
{
    if (device == nullptr)
        return;
    ScopedLock guard(lock_);
    AttachDevice(device);
    ownDevice_ = 0;
}

// Holds a reference on the device and on what comes from it, releasing what it replaces: the
// processor and textures of an earlier device cannot serve this one.
void CAdvCIFDFB::AttachDevice(ID3D11Device* device)
{
    device->AddRef();
    if (device_ != device)
        ReleaseProcessor();
    ReleaseAndClear(device_);
    ReleaseAndClear(context_);
    ReleaseAndClear(videoContext_);
    ReleaseAndClear(videoDevice_);
    device_ = device;
    device_->GetImmediateContext(&context_);
    if (context_ == nullptr)
        return;
    if (FAILED(device_->QueryInterface(IID_PPV_ARGS(&videoDevice_))) ||
        FAILED(context_->QueryInterface(IID_PPV_ARGS(&videoContext_)))) {
        ReleaseAndClear(videoDevice_);
        ReleaseAndClear(videoContext_);
        return;
    }
    FdfbConfig config = {};
    config.count = kFdfbConfigEntries;
    ULONG bytes = 0;
    if (SUCCEEDED(Driver::SendMethod(driver_, Driver::KSMETHODSETID_P3BA5BE81, 0, &config, sizeof(config), &bytes))) {
        configEnabled_ = enabled_ = config.enable == 1 ? 1 : 0;
        config_ = config;
    }
}

HRESULT CAdvCIFDFB::SetMediaType(IMFMediaType* type)
{
    if (type == nullptr)
        return E_FAIL;
    ScopedLock guard(lock_);
    UINT64 size = 0;
    if (FAILED(type->GetUINT64(MF_MT_FRAME_SIZE, &size)))
        size = 0;
    width_ = static_cast<uint32_t>(size >> 32);
    height_ = static_cast<uint32_t>(size);
    textureKind_ = IsNv12(type) ? kTextureNv12 : kTextureOther;
    int32_t stride = 0;
    HRESULT hr = DefaultStrideOf(type, &stride);
    if (FAILED(hr))
        return hr;
    defaultStride_ = stride;
    if (width_ == 0 || height_ == 0) {
        ReleaseProcessor();
        return S_OK;
    }

    if (device_ == nullptr) {
        PFN_D3D11_CREATE_DEVICE create = g_deviceFactory.load();
        if (create == nullptr)
            create = &D3D11CreateDevice;
        const D3D_FEATURE_LEVEL level = D3D_FEATURE_LEVEL_11_0;
        ID3D11Device* device = nullptr;
        hr = create(nullptr, D3D_DRIVER_TYPE_HARDWARE, nullptr, D3D11_CREATE_DEVICE_BGRA_SUPPORT, &level, 1,
                    D3D11_SDK_VERSION, &device, nullptr, nullptr);
        if (FAILED(hr))
            return hr;
        if (device == nullptr)
            return E_POINTER;
        AttachDevice(device);
        device->Release();
        ownDevice_ = 1;
    }

    ReleaseProcessor();
    hr = BuildProcessor();
    if (SUCCEEDED(hr) && enabled_ != 0) {
        hr = Enable(1);
        if (SUCCEEDED(hr))
            hr = ApplyConfig(&config_);
    }
    if (SUCCEEDED(hr))
        hr = QueryFormat();
    if (SUCCEEDED(hr) && supported_ != 0)
        hr = CreateTextures();
    if (FAILED(hr)) {
        Trace::Write(Trace::kError, 0, "CAdvCIFDFB: set-up 0x%08lx", static_cast<unsigned long>(hr));
        ReleaseProcessor();
    }
    return hr;
}

HRESULT CAdvCIFDFB::Call(uint32_t function, bool stream, bool set, void* block)
{
    FdfbPayload payload = {function, 0, block};
    const UINT bytes = sizeof(payload);
    if (stream) {
        return set ? videoContext_->VideoProcessorSetStreamExtension(processor_, 0, extension_, bytes, &payload)
                   : videoContext_->VideoProcessorGetStreamExtension(processor_, 0, extension_, bytes, &payload);
    }
    return set ? videoContext_->VideoProcessorSetOutputExtension(processor_, extension_, bytes, &payload)
               : videoContext_->VideoProcessorGetOutputExtension(processor_, extension_, bytes, &payload);
}

HRESULT CAdvCIFDFB::Command(uint32_t code, uint32_t size, uint64_t value)
{
    // {code, size, value}: 12 bytes with a u32 value, 20 with the u64 mask.
    uint32_t block[5] = {code, size, static_cast<uint32_t>(value), static_cast<uint32_t>(value >> 32), 0};
    return Call(kFdfbCommand, true, true, block);
}

HRESULT CAdvCIFDFB::BuildProcessor()
{
    if (videoDevice_ == nullptr || videoContext_ == nullptr)
        return E_NOINTERFACE;
    D3D11_VIDEO_PROCESSOR_CONTENT_DESC desc = {};
    desc.InputFrameFormat = D3D11_VIDEO_FRAME_FORMAT_PROGRESSIVE;
    desc.InputFrameRate = {30, 1};
    desc.InputWidth = width_;
    desc.InputHeight = height_;
    desc.OutputFrameRate = {30, 1};
    desc.OutputWidth = width_;
    desc.OutputHeight = height_;
    desc.Usage = D3D11_VIDEO_USAGE_PLAYBACK_NORMAL;
    HRESULT hr = videoDevice_->CreateVideoProcessorEnumerator(&desc, &enumerator_);
    D3D11_VIDEO_PROCESSOR_CAPS caps = {};
    if (SUCCEEDED(hr))
        hr = enumerator_->GetVideoProcessorCaps(&caps);
    if (SUCCEEDED(hr))
        hr = videoDevice_->CreateVideoProcessor(enumerator_, 0, &processor_);
    if (FAILED(hr))
        return hr;

    uint32_t step1 = 3;
    if (FAILED(hr = Call(kFdfbSetUp1, false, true, &step1)))
        return hr;
    uint32_t step2 = 4;
    if (FAILED(hr = Call(kFdfbSetUp2, false, true, &step2)))
        return hr;
    uint32_t capability[5] = {100, 8, 0, 0, 0};
    if (FAILED(hr = Call(kFdfbQuery, true, false, capability)))
        return hr;
    std::memcpy(&featureWord_, &capability[2], sizeof(featureWord_));
    uint32_t sizes[7] = {9, 16, 0, 0, 0, 0, 0};
    if (FAILED(hr = Call(kFdfbQuery, true, false, sizes)))
        return hr;
    std::memcpy(capabilities_, &sizes[2], sizeof(capabilities_));

    // The driver learns which of the known features the function offers, and up to what size.
    const uint32_t mask = static_cast<uint32_t>(featureWord_) & kKnownFeatures;
    std::memcpy(record_.value + kFdfbMaskOffset, &mask, sizeof(mask));
    std::memcpy(record_.value + kFdfbMaxWidthOffset, &capabilities_[2], sizeof(uint32_t));
    std::memcpy(record_.value + kFdfbMaxHeightOffset, &capabilities_[3], sizeof(uint32_t));
    if (FAILED(hr = Driver::SubmitPropertyRecord(driver_, &record_)))
        return hr;
    uint32_t done = 1;
    return Call(kFdfbSetUpDone, false, true, &done);
}

HRESULT CAdvCIFDFB::QueryFormat()
{
    supported_ = 0;
    if (width_ > capabilities_[2] || height_ > capabilities_[3])
        return S_OK;
    const DXGI_FORMAT format = textureKind_ != 0 ? kFormatYuy2 : kFormatNv12;
    UINT flags = 0;
    HRESULT hr = enumerator_->CheckVideoProcessorFormat(format, &flags);
    if (FAILED(hr))
        return hr;
    if ((flags & kFormatSupportInput) == 0)
        return S_OK;
    uint32_t block[4] = {7, 4, static_cast<uint32_t>(format), 0};
    if (FAILED(hr = Call(kFdfbQuery, true, false, block)))
        return hr;
    supported_ = block[2] != 0 ? 1 : 0;
    return S_OK;
}

HRESULT CAdvCIFDFB::CreateTextures()
{
    D3D11_TEXTURE2D_DESC desc = {};
    desc.Width = width_;
    desc.Height = height_;
    desc.MipLevels = 1;
    desc.ArraySize = 1;
    desc.Format = textureKind_ != 0 ? kFormatYuy2 : kFormatNv12;
    desc.SampleDesc.Count = 1;
    desc.Usage = D3D11_USAGE_STAGING;
    desc.CPUAccessFlags = D3D11_CPU_ACCESS_READ | D3D11_CPU_ACCESS_WRITE;
    HRESULT hr = device_->CreateTexture2D(&desc, nullptr, &staging_);
    if (SUCCEEDED(hr)) {
        desc.Usage = D3D11_USAGE_DEFAULT;
        desc.CPUAccessFlags = 0;
        hr = device_->CreateTexture2D(&desc, nullptr, &input_);
    }
    if (SUCCEEDED(hr)) {
        D3D11_VIDEO_PROCESSOR_INPUT_VIEW_DESC view = {};
        view.ViewDimension = D3D11_VPIV_DIMENSION_TEXTURE2D;
        hr = videoDevice_->CreateVideoProcessorInputView(input_, enumerator_, &view, &inputView_);
    }
    if (SUCCEEDED(hr)) {
        desc.BindFlags = D3D11_BIND_RENDER_TARGET;
        hr = device_->CreateTexture2D(&desc, nullptr, &output_);
    }
    if (SUCCEEDED(hr)) {
        D3D11_VIDEO_PROCESSOR_OUTPUT_VIEW_DESC view = {};
        view.ViewDimension = D3D11_VPOV_DIMENSION_TEXTURE2D;
        hr = videoDevice_->CreateVideoProcessorOutputView(output_, enumerator_, &view, &outputView_);
    }
    return hr;
}

HRESULT CAdvCIFDFB::Enable(uint32_t on)
{
    ScopedLock guard(lock_);
    if (on != 1) {
        enabled_ = 0;
        return S_OK;
    }
    if (videoContext_ == nullptr)
        return S_OK;
    if (processor_ == nullptr) {
        // Switched on when the processor is built.
        enabled_ = 1;
        return S_OK;
    }
    enabled_ = 0;
    HRESULT hr = Command(0, 4, 1);
    if (SUCCEEDED(hr))
        hr = Command(0x801, 4, 0);
    if (SUCCEEDED(hr))
        hr = Command(0, 4, 0);
    if (SUCCEEDED(hr))
        enabled_ = 1;
    return hr;
}

HRESULT CAdvCIFDFB::ApplyConfig(const uint8_t (&record)[Driver::kFdfbConfigSize])
{
    FdfbConfig config;
    std::memcpy(&config, record, sizeof(config));
    return ApplyConfig(&config);
}

HRESULT CAdvCIFDFB::ApplyConfig(const FdfbConfig* config)
{
    if (config == nullptr)
        return E_POINTER;
    ScopedLock guard(lock_);
    if (videoContext_ == nullptr || processor_ == nullptr)
        return HRESULT_FROM_WIN32(ERROR_INVALID_STATE);
    // The count comes from the driver: no more entries than the record holds.
    const uint32_t count = std::min(config->count, kFdfbConfigEntries);
    uint32_t mask = 0;
    for (uint32_t i = 0; i < count; ++i) {
        const FdfbFeature feature = FdfbFeatureOf(config->entries[i].feature);
        const uint32_t bit = feature.bit >= 0 ? 1u << feature.bit : 0;
        if (config->entries[i].value == 0) {
            mask &= ~bit;
            continue;
        }
        mask |= bit;
        HRESULT hr = Command(feature.code, 4, config->entries[i].value);
        if (FAILED(hr))
            return hr;
    }
    return Command(0x1010, 8, mask);
}

HRESULT CAdvCIFDFB::CopyIn(const uint8_t* frame, uint32_t pitch)
{
    D3D11_MAPPED_SUBRESOURCE mapped = {};
    HRESULT hr = context_->Map(staging_, 0, D3D11_MAP_WRITE, 0, &mapped);
    if (FAILED(hr))
        return hr;
    const uint32_t rowBytes = textureKind_ != 0 ? width_ * 2 : width_;
    const uint32_t bytes = std::min({rowBytes, pitch, static_cast<uint32_t>(mapped.RowPitch)});
    const uint32_t rows = textureKind_ != 0 ? height_ : height_ + height_ / 2;
    uint8_t* target = static_cast<uint8_t*>(mapped.pData);
    for (uint32_t y = 0; y < rows; ++y)
        std::memcpy(target + size_t{y} * mapped.RowPitch, frame + size_t{y} * pitch, bytes);
    context_->Unmap(staging_, 0);
    context_->CopyResource(input_, staging_);
    return S_OK;
}

HRESULT CAdvCIFDFB::CopyOut(uint8_t* frame, uint32_t pitch)
{
    context_->CopyResource(staging_, output_);
    D3D11_MAPPED_SUBRESOURCE mapped = {};
    HRESULT hr = context_->Map(staging_, 0, D3D11_MAP_READ, 0, &mapped);
    if (FAILED(hr))
        return hr;
    const uint32_t rowBytes = textureKind_ != 0 ? width_ * 2 : width_;
    const uint32_t bytes = std::min({rowBytes, pitch, static_cast<uint32_t>(mapped.RowPitch)});
    const uint32_t rows = textureKind_ != 0 ? height_ : height_ + height_ / 2;
    const uint8_t* source = static_cast<const uint8_t*>(mapped.pData);
    for (uint32_t y = 0; y < rows; ++y)
        std::memcpy(frame + size_t{y} * pitch, source + size_t{y} * mapped.RowPitch, bytes);
    context_->Unmap(staging_, 0);
    return S_OK;
}

HRESULT CAdvCIFDFB::ProcessFrame(IMFSample* sample)
{
    if (sample == nullptr)
        return E_FAIL;
    ScopedLock guard(lock_);
    if (enabled_ == 0 || supported_ == 0)
        return S_OK;

    FrameMap map(sample);
    HRESULT hr = map.Lock(defaultStride_, height_);
    if (FAILED(hr))
        return hr;
    uint8_t* frame = map.Data();
    if (frame == nullptr || map.Pitch() <= 0)
        return S_OK;
    const uint32_t pitch = static_cast<uint32_t>(map.Pitch());
    const uint64_t rows = textureKind_ != 0 ? height_ : height_ + height_ / 2;
    // A plain buffer shorter than the frame its type promises is left alone.
    if (map.Length() != 0 && map.Length() < rows * pitch)
        return S_OK;

    if (FAILED(hr = CopyIn(frame, pitch)))
        return hr;
    D3D11_VIDEO_PROCESSOR_STREAM stream = {};
    stream.Enable = TRUE;
    stream.pInputSurface = inputView_;
    if (FAILED(hr = videoContext_->VideoProcessorBlt(processor_, outputView_, 0, 1, &stream)))
        return hr;

    void (*wait)(DWORD) = g_wait.load();
    for (int i = 0; i < kPollTries; ++i) {
        uint32_t block[4] = {};
        if (FAILED(hr = Call(kFdfbStatus, false, false, block)))
            return hr;
        if (block[1] == 0 || block[1] == 3)
            break;
        if (wait != nullptr)
            wait(kPollWait);
        else
            Sleep(kPollWait);
    }
    return CopyOut(frame, pitch);
}

}  // namespace Features
