// The camera filter's media-interface object. The Kernel Streaming proxy loads it into the
// filter, which aggregates it; it gives holders of the filter the imaging controls without a
// Media Foundation pipeline, through a camera control of its own on the filter's IKsControl.
#pragma once

#include <windows.h>
#include <unknwn.h>

#include <atomic>

#include "AdvCI.h"
#include "platform/com/module.h"

class CAdvCIExtControl;

class CKSPlugin final : public IAdvCIExtControl {
public:
    // outer: the filter proxy; the object then hands out its inner IUnknown only.
    static HRESULT CreateInstance(IUnknown* outer, REFIID iid, void** out);
    static void ObjectMain(bool) {}

    // IUnknown: delegates to the controlling object.
    STDMETHODIMP QueryInterface(REFIID iid, void** out) override;
    STDMETHODIMP_(ULONG) AddRef() override;
    STDMETHODIMP_(ULONG) Release() override;

    // IAdvCIExtControl: scene, colour effect, feature and mute go to the control; JPEG
    // quality and burst belong to the pin transforms' still road, not to the filter.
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

    virtual IUnknown* GetControllingUnknown();

private:
    // The non-delegating IUnknown that the controlling object holds.
    class CInner final : public IUnknown {
    public:
        explicit CInner(CKSPlugin* owner) : owner_(owner) {}
        STDMETHODIMP QueryInterface(REFIID iid, void** out) override;
        STDMETHODIMP_(ULONG) AddRef() override;
        STDMETHODIMP_(ULONG) Release() override;

    private:
        CKSPlugin* owner_;
    };

    explicit CKSPlugin(IUnknown* outer);
    ~CKSPlugin();
    CKSPlugin(const CKSPlugin&) = delete;
    CKSPlugin& operator=(const CKSPlugin&) = delete;

    HRESULT FinalConstruct();
    void FinalRelease();
    HRESULT NonDelegatingQueryInterface(REFIID iid, void** out);

    CAdvCIExtControl* control_ = nullptr;  // one reference on its inner IUnknown
    bool mediaFoundationStarted_ = false;
    std::atomic<ULONG> references_{0};
    CInner inner_{this};
    IUnknown* outer_;
    Com::ModuleLock moduleLock_;
};
