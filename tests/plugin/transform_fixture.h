// A pin transform on the simulated camera, driven the way the capture pipeline drives it:
// unlock, connect to a device stream, negotiate, start, then take events and move samples.
// The engine, when a test wants one, is the scripted double installed through the control's factory.
#pragma once

#include <gtest/gtest.h>

#include <windows.h>
#include <mfapi.h>
#include <mferror.h>
#include <mfidl.h>
#include <mftransform.h>
#include <wrl/client.h>

#include <atomic>
#include <vector>

#include "engine/ext_control.h"
#include "base/camera_defs.h"
#include "plugin/ext_control_attach.h"
#include "plugin/plugin.h"
#include "plugin/statics.h"
#include "sim/frame_source.h"
#include "sim/sim_device.h"
#include "tests/support/engine_doubles.h"

namespace TransformTest {

// An event callback that lives on the test's stack, so its references are not counted.
class StackAsyncCallback : public IMFAsyncCallback {
public:
    STDMETHODIMP QueryInterface(REFIID iid, void** out) override
    {
        if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IMFAsyncCallback)) {
            *out = static_cast<IMFAsyncCallback*>(this);
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return 2; }
    STDMETHODIMP_(ULONG) Release() override { return 1; }
    STDMETHODIMP GetParameters(DWORD*, DWORD*) override { return E_NOTIMPL; }
};

using Microsoft::WRL::ComPtr;

using TestSupport::EngineScript;

// A device kind that carries no engine.
constexpr int8_t kKindWithoutEngine = 3;

class TransformFixture : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // The module object that the COM objects lock.
        (void)Plugin::Statics();
        ASSERT_EQ(MFStartup(MF_VERSION, MFSTARTUP_LITE), S_OK);
    }
    static void TearDownTestSuite() { MFShutdown(); }

    void SetUp() override
    {
        driver_ = new Sim::SimCameraDriver();
        driver_->SetPrivateFormatFlag(1);
        doubles_.InstallEngineFactory();
    }

    void TearDown() override
    {
        transforms_.clear();
        if (device_ != nullptr) {
            device_->Shutdown();
            device_->Release();
        }
        driver_->Release();
        CAdvCIExtControl::SetEngineFactory(nullptr);
        EXPECT_EQ(CAdvCIExtControl::LiveCount(), 0);
    }

    // A fresh engine script, lasting as long as the test: the engine keeps the scene mode set
    // and offers the focus control, of which it holds a reference itself.
    EngineScript& NewEngine()
    {
        EngineScript& engine = doubles_.NewEngine();
        engine.scene = static_cast<ADVCI_SCENE_MODE>(0);
        engine.sceneResult = S_OK;
        engine.offersAfControl = true;
        engine.afControl.references = 1;
        return engine;
    }

    // A main camera (device kind 0) with the engine double on this script when one is given,
    // else with no engine at all.
    void MakeCamera(EngineScript* engine)
    {
        doubles_.Use(engine);
        driver_->SetDeviceKind(0);
        ASSERT_EQ(Sim::SimDeviceTransform::Create(driver_, Sim::DefaultPins(true), &device_), S_OK);
    }

    // The pin's stream made by the first type query. Without an engine the control's Start
    // answers E_POINTER to the first one; the next query finds the control already stored.
    HRESULT EnsureStream(IMFTransform* transform) const
    {
        ComPtr<IMFMediaType> type;
        HRESULT hr = transform->GetOutputAvailableType(0, 0, &type);
        if (hr == E_POINTER && !doubles_.HasEngine())
            hr = transform->GetOutputAvailableType(0, 0, &type);
        return hr;
    }

    static ComPtr<IMFTransform> NewTransform()
    {
        ComPtr<IMFTransform> transform;
        EXPECT_EQ(CPlugin::CreateInstance(nullptr, IID_PPV_ARGS(&transform)), S_OK);
        return transform;
    }

    static void Unlock(IMFTransform* transform)
    {
        ComPtr<IMFAttributes> attributes;
        ASSERT_EQ(transform->GetAttributes(&attributes), S_OK);
        ASSERT_EQ(attributes->SetUINT32(MF_TRANSFORM_ASYNC_UNLOCK, 1), S_OK);
    }

    // An unlocked transform whose stream attributes name the device stream of this pin.
    ComPtr<IMFTransform> ConnectedTransform(DWORD pin)
    {
        ComPtr<IMFTransform> transform = NewTransform();
        Unlock(transform.Get());
        ComPtr<IMFAttributes> streamAttributes;
        EXPECT_EQ(transform->GetInputStreamAttributes(0, &streamAttributes), S_OK);
        EXPECT_EQ(device_->ConnectPin(pin, streamAttributes.Get()), S_OK);
        transforms_.push_back(transform);
        return transform;
    }

    // The output type of this size and FourCC from the transform's list, set.
    static HRESULT SetOutput(IMFTransform* transform, uint32_t width, uint32_t height, uint32_t fourcc)
    {
        for (DWORD i = 0;; ++i) {
            ComPtr<IMFMediaType> type;
            HRESULT hr = transform->GetOutputAvailableType(0, i, &type);
            if (FAILED(hr))
                return hr;
            UINT32 w = 0, h = 0;
            GUID subtype = GUID_NULL;
            MFGetAttributeSize(type.Get(), MF_MT_FRAME_SIZE, &w, &h);
            type->GetGUID(MF_MT_SUBTYPE, &subtype);
            if (w == width && h == height && subtype.Data1 == fourcc)
                return transform->SetOutputType(0, type.Get(), 0);
        }
    }

    // Negotiated and started: one need-input event is queued.
    ComPtr<IMFTransform> StreamingTransform(DWORD pin, uint32_t width = 640, uint32_t height = 480)
    {
        ComPtr<IMFTransform> transform = ConnectedTransform(pin);
        EXPECT_EQ(EnsureStream(transform.Get()), S_OK);
        EXPECT_EQ(SetOutput(transform.Get(), width, height, kFourCCNV12), S_OK);
        EXPECT_EQ(transform->ProcessMessage(MFT_MESSAGE_NOTIFY_BEGIN_STREAMING, 0), S_OK);
        EXPECT_EQ(transform->ProcessMessage(MFT_MESSAGE_NOTIFY_START_OF_STREAM, 0), S_OK);
        return transform;
    }

    // The next event's type without waiting; MEUnknown when none is queued.
    static MediaEventType TakeEvent(IMFTransform* transform, ComPtr<IMFMediaEvent>* taken = nullptr)
    {
        ComPtr<IMFMediaEventGenerator> generator;
        EXPECT_EQ(transform->QueryInterface(IID_PPV_ARGS(&generator)), S_OK);
        ComPtr<IMFMediaEvent> event;
        if (FAILED(generator->GetEvent(MF_EVENT_FLAG_NO_WAIT, &event)))
            return MEUnknown;
        MediaEventType type = MEUnknown;
        event->GetType(&type);
        if (taken != nullptr)
            *taken = event;
        return type;
    }

    // Events taken until one of this type arrives (within the time); the others are kept.
    static bool WaitEvent(IMFTransform* transform, MediaEventType wanted, std::vector<MediaEventType>* others = nullptr,
                          DWORD milliseconds = 3000)
    {
        const ULONGLONG end = GetTickCount64() + milliseconds;
        while (GetTickCount64() < end) {
            const MediaEventType type = TakeEvent(transform);
            if (type == wanted)
                return true;
            if (type == MEUnknown)
                Sleep(1);
            else if (others != nullptr)
                others->push_back(type);
        }
        return false;
    }

    static std::vector<MediaEventType> TakeAll(IMFTransform* transform)
    {
        std::vector<MediaEventType> types;
        for (MediaEventType type; (type = TakeEvent(transform)) != MEUnknown;)
            types.push_back(type);
        return types;
    }

    static CPlugin* Plugin(IMFTransform* transform) { return static_cast<CPlugin*>(transform); }

    ComPtr<IMFSample> NextFrame(Sim::FrameSource& source)
    {
        ComPtr<IMFSample> sample;
        EXPECT_EQ(source.NextSample(&sample), S_OK);
        return sample;
    }

    static HRESULT Output(IMFTransform* transform, ComPtr<IMFSample>* sample, DWORD* bufferStatus = nullptr)
    {
        MFT_OUTPUT_DATA_BUFFER buffer = {};
        DWORD status = 0;
        HRESULT hr = transform->ProcessOutput(0, 1, &buffer, &status);
        // The caller takes the transform's reference (the toolchain's ComPtr::Attach adds one).
        if (sample != nullptr)
            *sample->ReleaseAndGetAddressOf() = buffer.pSample;
        else if (buffer.pSample != nullptr)
            buffer.pSample->Release();
        if (buffer.pEvents != nullptr)
            buffer.pEvents->Release();
        if (bufferStatus != nullptr)
            *bufferStatus = buffer.dwStatus;
        return hr;
    }

    Sim::SimCameraDriver* driver_ = nullptr;
    Sim::SimDeviceTransform* device_ = nullptr;
    std::vector<ComPtr<IMFTransform>> transforms_;
    TestSupport::EngineDoubles doubles_;
};

}  // namespace TransformTest
