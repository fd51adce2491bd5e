// A camera for stream tests: the simulated driver and device transform, the real shared
// control on it with the engine, face and processor doubles installed, and helpers to make a
// pin's stream, negotiate its types and move frames through it.
#pragma once

#include <gtest/gtest.h>

#include <windows.h>
#include <mfapi.h>
#include <mferror.h>
#include <mfidl.h>

#include <memory>
#include <vector>

#include "base/capture_metadata_defs.h"
#include "plugin/capture_stream.h"
#include "sim/frame_source.h"
#include "sim/sim_device.h"
#include "tests/support/stream_doubles.h"

namespace StreamTest {

class StreamFixture : public testing::Test {
protected:
    static void SetUpTestSuite() { ASSERT_EQ(MFStartup(MF_VERSION, MFSTARTUP_LITE), S_OK); }
    static void TearDownTestSuite() { MFShutdown(); }

    void SetUp() override
    {
        driver_ = new Sim::SimCameraDriver();
        // The standard formats: NV12 and YUY2 device types reach the input lists.
        driver_->SetPrivateFormatFlag(1);
        doubles_.InstallEngineFactory();
        doubles_.InstallFaceFactories();
        SetStreamProcessorFactory(&MakeProcessor);
        ActiveProcessors() = nullptr;
    }

    void TearDown() override
    {
        if (device_ != nullptr) {
            device_->Shutdown();
            device_->Release();
        }
        if (control_ != nullptr)
            control_->Release();
        driver_->Release();
        CAdvCIExtControl::SetEngineFactory(nullptr);
        CAdvCIExtControl::SetFaceFactories(nullptr, nullptr);
        SetStreamProcessorFactory(nullptr);
        ActiveProcessors() = nullptr;
    }

    // The engine and face objects made from now on follow these fresh scripts; without them the
    // control gets none. The scripts last as long as the test.
    EngineScript& UseEngine() { return doubles_.NewEngine(); }
    FaceScript& UseFaces() { return doubles_.NewFaces(); }

    // The control and the device transform; set the engine, faces and processors first.
    void MakeCamera(int8_t deviceKind = 0, bool standardFormats = true)
    {
        MakeCameraWithPins(deviceKind, Sim::DefaultPins(standardFormats));
    }
    void MakeCameraWithPins(int8_t deviceKind, const std::vector<Sim::SimPin>& pins)
    {
        driver_->SetDeviceKind(deviceKind);
        ASSERT_EQ(CAdvCIExtControl::CreateInstance(&control_, driver_, nullptr), S_OK);
        ASSERT_EQ(Sim::SimDeviceTransform::Create(driver_, pins, &device_), S_OK);
    }

    // The engine's side of one frame: its slot of the ring prepared, filled and published.
    static void PublishFrame(EngineScript& engine, uint32_t word0, uint32_t word1, const FrameMetadataSlot& values)
    {
        FrameSlotUpdate update;
        update.keyWord0 = word0;
        update.keyWord1 = word1;
        update.keyValue = word0;
        update.exposureTime = values.exposureTime;
        update.analogGain = values.analogGain;
        update.digitalGain = values.digitalGain;
        update.sensorName = "simsensor";
        ASSERT_EQ(engine.ring.PrepareSlot(update), S_OK);
        FrameMetadataSlot* slot = engine.ring.CurrentSlot();
        slot->deviceTime = values.deviceTime;
        slot->sensorFrameRate = values.sensorFrameRate;
        slot->illumination = values.illumination;
        slot->lensPosition = values.lensPosition;
        slot->focusState = values.focusState;
        for (int i = 0; i < 3; ++i)
            slot->whiteBalanceGains[i] = values.whiteBalanceGains[i];
        slot->exposureCompensationSteps = values.exposureCompensationSteps;
        slot->exposureCompensationFlags = values.exposureCompensationFlags;
        slot->isoSpeed = values.isoSpeed;
        slot->whiteBalance = values.whiteBalance;
        slot->flashFired = values.flashFired;
        slot->flashEnergy = values.flashEnergy;
        slot->sceneMode = values.sceneMode;
        slot->zoomFactor = values.zoomFactor;
        engine.ring.Publish();
    }

    // The capture metadata store of a sample; null without one.
    static Microsoft::WRL::ComPtr<IMFAttributes> MetadataOf(IMFSample* sample)
    {
        Microsoft::WRL::ComPtr<IMFAttributes> store;
        if (sample != nullptr)
            sample->GetUnknown(MFSampleExtension_CaptureMetadata, IID_PPV_ARGS(&store));
        return store;
    }

    // Lets a work item that is not expected to report anything run out.
    static void LetWorkRun() { Sleep(150); }

    std::unique_ptr<CCaptureStream> MakeStream(int pin)
    {
        const uint32_t mode = pin == kPinPrivateA || pin == kPinPrivateB ? 1 : 0;
        return std::make_unique<CCaptureStream>(&owner_, device_, pin, static_cast<DWORD>(pin), control_, mode);
    }

    // The output type of this size and FourCC from the stream's list, set; the matching input
    // type follows.
    HRESULT SetOutput(CCaptureStream& stream, uint32_t width, uint32_t height, uint32_t fourcc)
    {
        for (DWORD i = 0;; ++i) {
            Microsoft::WRL::ComPtr<IMFMediaType> type;
            HRESULT hr = stream.GetOutputAvailableType(i, &type);
            if (FAILED(hr))
                return hr;
            UINT32 w = 0, h = 0;
            MFGetAttributeSize(type.Get(), MF_MT_FRAME_SIZE, &w, &h);
            GUID subtype = GUID_NULL;
            type->GetGUID(MF_MT_SUBTYPE, &subtype);
            if (w == width && h == height && subtype.Data1 == fourcc)
                return stream.SetOutputType(type.Get());
        }
    }

    // Waits for one have-output and takes the sample.
    Microsoft::WRL::ComPtr<IMFSample> TakeOutput(CCaptureStream& stream)
    {
        Microsoft::WRL::ComPtr<IMFSample> sample;
        if (!owner_.WaitHaveOutput())
            return sample;
        MFT_OUTPUT_DATA_BUFFER buffer = {};
        DWORD status = 0;
        EXPECT_EQ(stream.ProcessOutput(0, 1, &buffer, &status), S_OK);
        // The caller's reference passes over (mingw's Attach would add one).
        *sample.ReleaseAndGetAddressOf() = buffer.pSample;
        return sample;
    }

    // The work queues idle a moment before they go (a fault of the platform here).
    static void Destroy(std::unique_ptr<CCaptureStream>& stream)
    {
        Sleep(40);
        stream.reset();
    }

    static ULONG References(IUnknown* object)
    {
        object->AddRef();
        return object->Release();
    }

    Sim::SimCameraDriver* driver_ = nullptr;
    Sim::SimDeviceTransform* device_ = nullptr;
    CAdvCIExtControl* control_ = nullptr;
    OwnerDouble owner_;
    TestSupport::EngineDoubles doubles_;
};

}  // namespace StreamTest
