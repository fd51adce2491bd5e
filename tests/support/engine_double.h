// The base of the engine doubles: an engine that starts, has no control interfaces, keeps no
// settings and answers every query with nothing. Each test's double overrides what it scripts.
#pragma once

#include <windows.h>
#include <mfidl.h>

#include <atomic>

#include "engine/ext_control.h"

namespace TestSupport {

// A COM object standing for one of the engine's control interfaces; it only counts references.
class UnknownObject final : public IUnknown {
public:
    // The count starts at zero, not at the one usual for a COM object, so after balanced AddRef
    // and Release calls it reads zero again and a leaked reference shows as a positive number.
    explicit UnknownObject(ULONG initialReferences = 0) : references(initialReferences) {}
    STDMETHODIMP QueryInterface(REFIID iid, void** out) override
    {
        if (out == nullptr)
            return E_POINTER;
        *out = nullptr;
        if (!IsEqualIID(iid, IID_IUnknown))
            return E_NOINTERFACE;
        *out = this;
        // The reference belongs to the caller: one successful query moves a fresh count from 0 to
        // 1, and the caller's Release brings it back.
        AddRef();
        return S_OK;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return ++references; }
    // Reaching zero deletes nothing, so the object can be a plain member or local; its owner must
    // keep it alive while pointers to it are in use.
    STDMETHODIMP_(ULONG) Release() override { return --references; }
    std::atomic<ULONG> references;
};

class InertEngine : public EngineServices {
public:
    HRESULT Init(IKsControl*) override { return S_OK; }
    void Uninit() override {}
    HRESULT Start(DWORD, LONG) override { return S_OK; }
    // The out pointer is written unchecked, so it must not be null.
    HRESULT QueryControlInterface(REFIID, void** out) override
    {
        *out = nullptr;
        return E_NOINTERFACE;
    }
    // The failure leaves the mode unwritten; a caller must check the result before reading it.
    HRESULT GetSceneMode(ADVCI_SCENE_MODE*) override { return E_NOTIMPL; }
    HRESULT SetSceneMode(ADVCI_SCENE_MODE) override { return E_NOTIMPL; }
    HRESULT GetColorFX(ADVCI_COLOR_EFFECT*) override { return E_NOTIMPL; }
    HRESULT SetColorFX(ADVCI_COLOR_EFFECT) override { return E_NOTIMPL; }
    bool SelectsInputType(int) const override { return false; }
    void SetEnhancementMediaType(int, IMFMediaType*) override {}
    // Neither output is written, so the values are meaningful only after a true return.
    bool GetFaceDetectionSettings(uint32_t*, uint32_t*) const override { return false; }

    uint32_t PlatformTag() const override { return kPlatformDVK1; }
    bool RotationEnabled() const override { return false; }
    bool CustomTypeFlag(int) const override { return false; }
    // The flag is dropped: after setting pin 0 to true, CustomTypeFlag(0) still returns false.
    void SetCustomTypeFlag(int, bool) override {}
    uint32_t SensorModeWord() const override { return 0; }
    FrameMetadataRing* MetadataRing() override { return nullptr; }
    bool IsExposureReady() override { return true; }
    CaptureGateWords GetCaptureGateWords() const override { return {}; }
    // Success here comes with a value-initialised view, whatever size or format is asked for.
    HRESULT BuildFrameMakernote(MakernoteView* out, uint32_t, uint32_t, uint32_t) override
    {
        *out = {};
        return S_OK;
    }
    void GetStillExposureInfo(FrameMetadataSlot*) override {}
    HRESULT ResetPrivateStillSettings() override { return S_OK; }
    PrivateStillSettings GetPrivateStillSettings() const override { return {}; }
    uint32_t PhotoSequenceLength() const override { return 0; }
    uint64_t GetFlashFrameTime() override { return 0; }
    CameraInfo GetCameraInfo() const override { return {}; }
    StillRotationWords GetStillRotationWords() const override { return {}; }
};

}  // namespace TestSupport
