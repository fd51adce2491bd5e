// A pin transform on the simulated camera, driven the way the capture pipeline drives it:
// unlock, connect to a device stream, negotiate, start, then take events and move samples.
// The engine, when a test wants one, is a small double installed through the control's factory.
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
#include "tests/support/engine_double.h"

namespace TransformTest {

using Microsoft::WRL::ComPtr;

struct EngineSettings {
    uint32_t sensorMode = 0;
    uint32_t platformTag = kPlatformDVK1;
    HRESULT startResult = S_OK;
    std::vector<HRESULT> initResults;  // of the first Init calls, in order; then S_OK
    ADVCI_SCENE_MODE sceneMode = static_cast<ADVCI_SCENE_MODE>(0);
    std::atomic<int> starts{0};
    std::atomic<int> uninits{0};
    TestSupport::UnknownObject afControl{1};
};

inline EngineSettings*& ActiveSettings()
{
    static EngineSettings* settings = nullptr;
    return settings;
}

class EngineDouble final : public TestSupport::InertEngine {
public:
    explicit EngineDouble(EngineSettings& s) : s_(s) {}
    HRESULT Init(IKsControl*) override
    {
        if (s_.initResults.empty())
            return S_OK;
        const HRESULT hr = s_.initResults.front();
        s_.initResults.erase(s_.initResults.begin());
        return hr;
    }
    void Uninit() override { ++s_.uninits; }
    HRESULT Start(DWORD, LONG) override
    {
        ++s_.starts;
        return s_.startResult;
    }
    HRESULT QueryControlInterface(REFIID iid, void** out) override
    {
        *out = nullptr;
        if (!IsEqualIID(iid, IID_IAdvCIAFControl))
            return E_NOINTERFACE;
        *out = &s_.afControl;
        s_.afControl.AddRef();
        return S_OK;
    }
    HRESULT GetSceneMode(ADVCI_SCENE_MODE* mode) override
    {
        *mode = s_.sceneMode;
        return S_OK;
    }
    HRESULT SetSceneMode(ADVCI_SCENE_MODE mode) override
    {
        s_.sceneMode = mode;
        return S_OK;
    }
    uint32_t PlatformTag() const override { return s_.platformTag; }
    uint32_t SensorModeWord() const override { return s_.sensorMode; }

private:
    EngineSettings& s_;
};

inline HRESULT MakeEngine(DeviceKind, CAdvCIExtControl*, EngineServices** engine)
{
    *engine = ActiveSettings() != nullptr ? new EngineDouble(*ActiveSettings()) : nullptr;
    return S_OK;
}

// A device kind that carries no engine.
constexpr int8_t kKindWithoutEngine = 3;

// The pin's stream made by the first type query. Without an engine the control's Start
// answers E_POINTER to the first one; the next query finds the control already stored.
inline HRESULT EnsureStream(IMFTransform* transform)
{
    ComPtr<IMFMediaType> type;
    HRESULT hr = transform->GetOutputAvailableType(0, 0, &type);
    if (hr == E_POINTER && ActiveSettings() == nullptr)
        hr = transform->GetOutputAvailableType(0, 0, &type);
    return hr;
}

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
        CAdvCIExtControl::SetEngineFactory(&MakeEngine);
        ActiveSettings() = nullptr;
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
        ActiveSettings() = nullptr;
        EXPECT_EQ(CAdvCIExtControl::LiveCount(), 0);
    }

    // A main camera (device kind 0) with an engine double when settings are given, else
    // with no engine at all.
    void MakeCamera(EngineSettings* engine)
    {
        ActiveSettings() = engine;
        driver_->SetDeviceKind(0);
        ASSERT_EQ(Sim::SimDeviceTransform::Create(driver_, Sim::DefaultPins(true), &device_), S_OK);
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
        if (sample != nullptr)
            sample->Attach(buffer.pSample);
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
};

}  // namespace TransformTest
