// The one control object per camera: made on the camera's IKsControl by the first pin
// transform (or by the filter's media-interface object), shared by every pin. It reads the
// sensor descriptor, builds the engine that the device kind calls for, owns the face objects
// and the frame-buffer pool, answers IAdvCIExtControl and tells the driver the pins' formats.
// Aggregatable: with an outer object its IUnknown methods delegate there.
#pragma once

#include <windows.h>
#include <mfapi.h>
#include <mfidl.h>

#include <atomic>
#include <cstdint>
#include <memory>

#include "AdvCI.h"
#include "base/critical_section.h"
#include "base/device_kind.h"
#include "engine/driver_protocol.h"
#include "engine/engine_services.h"
#include "engine/face_services.h"

struct ID3D11Device;
struct CustomMediaTypeMapEntry;
class FrameBufferPool;
class CAdvCIExtControl;

// How the control gets the objects that other parts of the system build. Set once when the
// module loads, before the first control is made; a null factory means "none of these".
// A factory answers S_OK with null for "no object of this kind", a failure when making one
// failed (it deletes what it made).
using EngineFactory = HRESULT (*)(DeviceKind kind, CAdvCIExtControl* owner, EngineServices** engine);
using FaceDetectorFactory = HRESULT (*)(EngineServices* engine, IKsControl* driver, CAdvCIExtControl* owner,
                                        FaceDetectorServices** detector);
using FaceFeedbackFactory = HRESULT (*)(IKsControl* driver, EngineServices* engine, FaceFeedbackServices** feedback);
struct FrameBufferPoolHooks {
    FrameBufferPool* (*create)(ID3D11Device* device);  // null when it could not be made
    void (*destroy)(FrameBufferPool* pool);
};

class CAdvCIExtControl final : public IAdvCIExtControl {
public:
    // One reference on the inner IUnknown. Null out or driver: E_POINTER; a construction
    // failure deletes the object and is returned.
    static HRESULT CreateInstance(CAdvCIExtControl** out, IKsControl* driver, IUnknown* outer);
    // The control behind the IUnknown that the pins keep in the device's attribute store,
    // with a reference; E_NOINTERFACE when the object is not a control.
    static HRESULT FromUnknown(IUnknown* unknown, CAdvCIExtControl** out);
    static long LiveCount();

    static void SetEngineFactory(EngineFactory factory);
    static void SetFaceFactories(FaceDetectorFactory detector, FaceFeedbackFactory feedback);
    static void SetFrameBufferPoolHooks(const FrameBufferPoolHooks& hooks);

    // IUnknown: delegates to the outer object (or the inner IUnknown without one).
    STDMETHODIMP QueryInterface(REFIID iid, void** out) override;
    STDMETHODIMP_(ULONG) AddRef() override;
    STDMETHODIMP_(ULONG) Release() override;

    // IAdvCIExtControl
    STDMETHODIMP GetSceneMode(ADVCI_SCENE_MODE* mode) override;
    STDMETHODIMP SetSceneMode(ADVCI_SCENE_MODE mode) override;
    STDMETHODIMP SetColorFX(ADVCI_COLOR_EFFECT effect) override;
    STDMETHODIMP GetColorFX(ADVCI_COLOR_EFFECT* effect) override;
    STDMETHODIMP SetFeature(ADVCI_FEATURE_ID id, ULONG enable) override;
    STDMETHODIMP GetFeature(ADVCI_FEATURE_ID id, ULONG* enabled) override;
    STDMETHODIMP SetJpegQuality(JPEG_QUALITY_LEVEL level) override;
    STDMETHODIMP GetJpegQuality(JPEG_QUALITY_LEVEL* level) override;
    STDMETHODIMP SetBurstCapture(LONG enable) override;
    STDMETHODIMP GetBurstCapture(LONG* enabled) override;
    STDMETHODIMP SetBurstLength(ULONG length) override;
    STDMETHODIMP GetBurstLength(ULONG* length) override;
    STDMETHODIMP SetMuteMode(LONG mode) override;
    STDMETHODIMP GetMuteMode(LONG* mode) override;

    HRESULT NonDelegatingQueryInterface(REFIID iid, void** out);
    // The inner IUnknown: an outer object releases the control through it.
    IUnknown* InnerUnknown() { return &inner_; }

    HRESULT Start(DWORD workQueue, LONG priority);
    // Records the pin's frame size and subtype and sends every pin's format to the driver.
    // sizeType: the type whose size and subtype the driver delivers on the pin, handed to the
    // face and enhancement objects; altType (may be null): handed to the face objects instead
    // when the engine selects the input type for the pin. Unknown pin: E_FAIL, nothing sent.
    HRESULT SetStreamMediaType(REFGUID pin, IMFMediaType* sizeType, IMFMediaType* altType);
    HRESULT SetFaceDetectorValue(uint32_t value);
    HRESULT SetFDFBMode(const uint32_t* mode);
    // Replaces the frame-buffer pool with one on this device and hands the device on.
    HRESULT SetD3DDevice(ID3D11Device* device);
    HRESULT GetThumbnailScale(uint32_t* code);
    // The driver's custom media type map of a stream into entries (null: size query).
    // ERROR_MORE_DATA as HRESULT with the needed size in *byteSize; ERROR_NOT_FOUND without a
    // map; on success *byteSize is the size the driver filled.
    HRESULT GetCustomMediaTypeMap(uint32_t streamIndex, CustomMediaTypeMapEntry* entries, ULONG* byteSize);
    bool GetPrivateFormatFlag();
    // From the driver's request queue: the JPEG level the driver already has (nothing is sent
    // back; a level outside the enumeration is refused), and the stream mode (1 or 2).
    HRESULT StoreQueuedJpegQuality(uint32_t level);
    void SetStreamMode(uint32_t mode);
    uint32_t StreamMode();

    DeviceKind Kind() const { return deviceKind_; }
    EngineServices* Engine() const { return engine_.get(); }
    FaceDetectorServices* FaceDetector() const { return faceDetector_.get(); }
    // 0: preview pin, 1: capture pin.
    FaceFeedbackServices* FaceFeedback(int index) const;
    // The current pool; a reader keeps it alive across a device change.
    std::shared_ptr<FrameBufferPool> GetFrameBufferPool();
    // Sent to the driver at Start.
    void SetCameraApplicationFlag(uint32_t value);
    void SetFilterInstanceWord(uint32_t value);

private:
    class CUnknown final : public IUnknown {
    public:
        explicit CUnknown(CAdvCIExtControl* owner) : owner_(owner) {}
        STDMETHODIMP QueryInterface(REFIID iid, void** out) override;
        STDMETHODIMP_(ULONG) AddRef() override;
        STDMETHODIMP_(ULONG) Release() override;

    private:
        CAdvCIExtControl* owner_;
    };

    CAdvCIExtControl(IKsControl* driver, IUnknown* outer, HRESULT* status);
    ~CAdvCIExtControl();
    CAdvCIExtControl(const CAdvCIExtControl&) = delete;
    CAdvCIExtControl& operator=(const CAdvCIExtControl&) = delete;

    void CreateEngine(HRESULT* status);
    void CreateFaceObjects();

    Sync::CriticalSection lock_;
    IKsControl* driver_ = nullptr;  // referenced only without an outer object
    bool holdsDriver_ = false;
    std::unique_ptr<EngineServices> engine_;
    std::atomic<ULONG> references_{1};
    uint32_t jpegQuality_ = 0;
    uint32_t streamMode_ = 1;
    DeviceKind deviceKind_ = kDeviceKindUnread;
    IUnknown* outer_ = nullptr;
    Driver::StreamFormatInfo streamFormat_ = {};
    std::unique_ptr<FaceDetectorServices> faceDetector_;
    std::unique_ptr<FaceFeedbackServices> faceFeedback_[2];
    uint8_t fdfbConfig_[Driver::kFdfbConfigSize] = {};
    uint32_t filterInstanceWord_ = 0;
    uint32_t cameraApplicationFlag_ = 0;
    std::shared_ptr<FrameBufferPool> pool_;
    CUnknown inner_{this};
};
