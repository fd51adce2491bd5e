// The GPU face-detection feeder of one pin: copies each frame into a Direct3D 11 video-processor
// input, runs one pass of the processor and talks to the graphics driver's face-detection
// function through the driver's private video-processor extension, then copies the frame back.
// Without a video device, or when the driver's function does not take the frame's size or
// format, frames pass untouched.
#pragma once

#include <windows.h>
#include <d3d11.h>
#include <mfapi.h>
#include <mfidl.h>

#include <cstddef>
#include <cstdint>

#include "base/critical_section.h"
#include "engine/driver_protocol.h"
#include "engine/face_services.h"

class EngineServices;

namespace Features {

// {EDD1D4B9-8659-4CBC-A4D6-9831A2163AC3}
inline constexpr GUID kFdfbExtension = {0xedd1d4b9, 0x8659, 0x4cbc, {0xa4, 0xd6, 0x98, 0x31, 0xa2, 0x16, 0x3a, 0xc3}};

constexpr uint32_t kFdfbConfigEntries = 13;

// The driver's face-detection configuration (read with KSMETHODSETID_P3BA5BE81).
struct FdfbConfig {
    uint32_t enable;  // 1: GPU face detection wanted
    uint32_t reserved4;
    uint32_t count;
    uint8_t reserved12[32];
    struct Entry {
        uint32_t feature;
        uint32_t value;
    } entries[kFdfbConfigEntries];
};
static_assert(sizeof(FdfbConfig) == Driver::kFdfbConfigSize && offsetof(FdfbConfig, entries) == 44,
              "driver configuration");

// What the extension calls carry: the function and the function's parameter block.
struct FdfbPayload {
    uint32_t function;
    uint32_t zero;
    void* parameters;
};
static_assert(sizeof(FdfbPayload) == 16, "extension payload");

// Extension functions.
constexpr uint32_t kFdfbSetUp1 = 1;
constexpr uint32_t kFdfbSetUp2 = 0x20;
constexpr uint32_t kFdfbSetUpDone = 5;
constexpr uint32_t kFdfbStatus = 6;
constexpr uint32_t kFdfbQuery = 0x200;
constexpr uint32_t kFdfbCommand = 0x201;

// Where the capability mask and the maximum size go in the value of the driver record.
constexpr size_t kFdfbMaskOffset = 752;
constexpr size_t kFdfbMaxWidthOffset = 760;
constexpr size_t kFdfbMaxHeightOffset = 764;

// A feature's command code and mask bit (-1: none).
struct FdfbFeature {
    uint32_t code;
    int32_t bit;
};
FdfbFeature FdfbFeatureOf(uint32_t feature);

class CAdvCIFDFB final : public FaceFeedbackServices {
public:
    // The control's factory.
    static HRESULT Create(IKsControl* driver, EngineServices* engine, FaceFeedbackServices** out);
    // How the feeder makes its own device when it is given none (null: D3D11CreateDevice), and
    // how it waits between status polls (null: Sleep).
    static void SetDeviceFactory(PFN_D3D11_CREATE_DEVICE factory);
    static void SetWaitFunction(void (*wait)(DWORD milliseconds));

    CAdvCIFDFB(HRESULT* hr, IKsControl* driver, EngineServices* engine);
    ~CAdvCIFDFB() override;
    CAdvCIFDFB(const CAdvCIFDFB&) = delete;
    CAdvCIFDFB& operator=(const CAdvCIFDFB&) = delete;

    // FaceFeedbackServices
    void SetD3DDevice(ID3D11Device* device) override;
    HRESULT SetMediaType(IMFMediaType* type) override;
    HRESULT Enable(uint32_t on) override;
    HRESULT ApplyConfig(const uint8_t (&record)[Driver::kFdfbConfigSize]) override;
    HRESULT ProcessFrame(IMFSample* sample) override;

    HRESULT ApplyConfig(const FdfbConfig* config);

    // For tests.
    bool Supported() const { return supported_ != 0; }
    bool Enabled() const { return enabled_ != 0; }
    bool OwnDevice() const { return ownDevice_ != 0; }
    ID3D11Device* Device() const { return device_; }
    uint64_t FeatureWord() const { return featureWord_; }
    uint32_t MaxWidth() const { return capabilities_[2]; }
    uint32_t MaxHeight() const { return capabilities_[3]; }
    const FdfbConfig& Config() const { return config_; }
    const Driver::DriverPropertyRequest& CapabilityRecord() const { return record_; }

private:
    void AttachDevice(ID3D11Device* device);
    void ReleaseProcessor();
    HRESULT BuildProcessor();
    HRESULT QueryFormat();
    HRESULT CreateTextures();
    HRESULT Call(uint32_t function, bool stream, bool set, void* block);
    HRESULT Command(uint32_t code, uint32_t size, uint64_t value);
    HRESULT CopyIn(const uint8_t* frame, uint32_t pitch);
    HRESULT CopyOut(uint8_t* frame, uint32_t pitch);

    ID3D11Device* device_ = nullptr;
    ID3D11DeviceContext* context_ = nullptr;
    ID3D11VideoDevice* videoDevice_ = nullptr;
    ID3D11VideoContext* videoContext_ = nullptr;
    ID3D11VideoProcessorEnumerator* enumerator_ = nullptr;
    ID3D11VideoProcessor* processor_ = nullptr;
    EngineServices* engine_;  // not owned
    IKsControl* driver_;      // not owned
    Sync::CriticalSection lock_;
    Driver::DriverPropertyRequest record_ = {};
    const GUID* extension_ = &kFdfbExtension;
    uint32_t ownDevice_ = 0;
    ID3D11Texture2D* staging_ = nullptr;
    ID3D11Texture2D* input_ = nullptr;
    ID3D11VideoProcessorInputView* inputView_ = nullptr;
    ID3D11Texture2D* output_ = nullptr;
    ID3D11VideoProcessorOutputView* outputView_ = nullptr;
    uint32_t width_ = 0;
    uint32_t height_ = 0;
    uint32_t textureKind_ = 0;  // 0 NV12, 5 otherwise
    int32_t defaultStride_ = 0;
    uint32_t supported_ = 0;
    uint32_t enabled_ = 0;
    uint32_t configEnabled_ = 0;
    uint64_t featureWord_ = 0;
    uint32_t capabilities_[4] = {};  // the third and fourth: maximum width and height
    FdfbConfig config_ = {};
};

}  // namespace Features
