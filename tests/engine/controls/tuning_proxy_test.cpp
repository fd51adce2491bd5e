// The tuning control of an engine in a single-threaded apartment, called from another
// apartment through the registered proxy/stub: switches, the descriptor, a BSTR name, the
// makernote's two calls with the data coming back in the sized buffer, and a refused reload.
#include <gtest/gtest.h>

#include <windows.h>
#include <objbase.h>
#include <oleauto.h>

#include <atomic>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

#include "engine/setup/engine_3a.h"
#include "qv/qv_mkn.h"
#include "sim/model/camera_model.h"
#include "sim/sim_camera_files.h"
#include "sim/sim_driver.h"
#include "support/sim_engine_test.h"

namespace {

// The suite folder named here is also the start of the path the engine reports for its tuning
// file, so the name check further down depends on it.
class TuningProxyTest : public TestSupport::SimEngineTest {
protected:
    static void SetUpTestSuite() { StartSuite(L"qv_engine_tuning_proxy"); }
};

// The test thread owns the engine and only pumps messages while a second thread makes the calls.
// The client stores each result in a local captured by reference, and the checks run after the
// join, when nothing else touches those locals.
TEST_F(TuningProxyTest, TuningControlIsCalledFromAnotherApartmentThroughTheProxy)
{
    ASSERT_EQ(S_OK, CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED));
    driver->SetCallLog(false);
    driver->AttachModel(std::make_shared<qvsim::CameraModel>(qvsim::Scene()));
    Engine::CAdvCI3A engine(nullptr);
    ASSERT_EQ(S_OK, engine.Init(driver));
    IAdvCITuningControl* control = nullptr;
    ASSERT_EQ(S_OK, engine.QueryControlInterface(IID_IAdvCITuningControl, reinterpret_cast<void**>(&control)));
    IStream* stream = nullptr;
    // The stream carries one marshalled reference to the other thread.
    // CoGetInterfaceAndReleaseStream uses it up and releases it, so the stream is not released
    // here.
    ASSERT_EQ(S_OK, CoMarshalInterThreadInterfaceInStream(IID_IAdvCITuningControl, control, &stream));

    // Only this flag is atomic, because both threads use it at the same time. The plain locals are
    // read after join().
    std::atomic<bool> done{false};
    bool wasProxy = false;
    HRESULT setResult = E_FAIL, getResult = E_FAIL, descriptorResult = E_FAIL, stringResult = E_FAIL;
    // The size query and the reload are expected to fail, so their results start as S_OK; the
    // others start as E_FAIL. A call that never ran therefore fails its check.
    HRESULT sizeResult = S_OK, copyResult = E_FAIL, reloadResult = S_OK, recordResult = E_FAIL;
    LONG value = 0;
    ADVCI_SENSOR_DESCRIPTOR descriptor = {};
    std::wstring name;
    LONG makernoteSize = 0;
    std::vector<BYTE> makernote;
    std::thread client([&] {
        CoInitializeEx(nullptr, COINIT_MULTITHREADED);
        IAdvCITuningControl* proxy = nullptr;
        if (SUCCEEDED(CoGetInterfaceAndReleaseStream(stream, IID_IAdvCITuningControl,
                                                     reinterpret_cast<void**>(&proxy)))) {
            // Unmarshalling inside the owning apartment would give back the original pointer, so a
            // different address shows that the calls really cross apartments.
            wasProxy = proxy != control;
            // The switch is set with 3 and expected to read back as 1: any difference between
            // non-zero values is lost.
            setResult = proxy->SetParameter(&TUNING_PARAM_SWITCH_B, 3);
            getResult = proxy->GetParameter(&TUNING_PARAM_SWITCH_B, &value);
            descriptorResult = proxy->GetSensorDescriptor(&descriptor);
            BSTR text = nullptr;
            stringResult = proxy->GetString(&TUNING_STRING_FIRST, &text);
            if (text != nullptr)
                name.assign(text, SysStringLen(text));
            // The returned string belongs to the caller. SysFreeString accepts null, so a failed
            // call needs no branch here.
            SysFreeString(text);
            ADVCI_BUFFER_DESC desc = {0, 0, 0};
            BYTE none = 0;
            // With size 0 the call fails with E_OUTOFMEMORY, yet the needed size must still come
            // back through the proxy in desc.size.
            sizeResult = proxy->GetMakernote(&desc, 0, &none);
            makernoteSize = desc.size;
            if (desc.size > 0) {
                makernote.assign(static_cast<size_t>(desc.size), 0);
                // The address only says a buffer is there: it is this thread's, and the
                // engine never writes through it.
                desc.address = reinterpret_cast<uintptr_t>(makernote.data());
                copyResult = proxy->GetMakernote(&desc, desc.size, makernote.data());
            }
            BSTR path = SysAllocString(L"..\\outside.nvm");
            // The same descriptor is passed again, so the later comparison also shows that the
            // refused reload left its data alone.
            reloadResult = proxy->ReloadTuning(path, &descriptor);
            SysFreeString(path);
            ADVCI_OVERRIDE_RECORD record = {{1, 2, 3, 4}, {5, 6, 7, 8}};
            recordResult = proxy->SetFrameOverrideRecord(&record);
            proxy->Release();
        }
        CoUninitialize();
        // Set last and outside the branch: releasing the proxy may still need the pumping thread,
        // and a failed unmarshal must end the loop too.
        done = true;
    });
    while (!done) {  // the apartment's thread must pump for the calls to arrive
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE))
            DispatchMessageW(&msg);
        Sleep(1);
    }
    // By now the client has left COM, so blocking without pumping cannot hold up a call.
    client.join();

    EXPECT_TRUE(wasProxy);
    EXPECT_EQ(S_OK, setResult);
    EXPECT_EQ(S_OK, getResult);
    EXPECT_EQ(1, value);
    EXPECT_EQ(S_OK, descriptorResult);
    EXPECT_EQ(0, std::memcmp(descriptor.data, Sim::SimSensorDescriptor(0).data(), sizeof(descriptor.data)));
    EXPECT_EQ(S_OK, stringResult);
    EXPECT_EQ(SuiteFolder().wide + Sim::kSimTuningBaseName + L".cpf", name);
    EXPECT_EQ(E_OUTOFMEMORY, sizeResult);
    const qv_binary_data blob = qv_mkn_prepare(engine.Makernote(), static_cast<int32_t>(QV_MKN_SECTION2));
    EXPECT_EQ(static_cast<LONG>(blob.size), makernoteSize);
    EXPECT_EQ(S_OK, copyResult);
    // Must stop the test on a mismatch, because memcmp reads blob.size bytes from both buffers.
    ASSERT_EQ(blob.size, makernote.size());
    EXPECT_EQ(0, std::memcmp(makernote.data(), blob.data, blob.size));
    EXPECT_EQ(E_INVALIDARG, reloadResult);
    EXPECT_EQ(S_OK, recordResult);
    EXPECT_TRUE(engine.TuningControl().Switch(Engine::kTuningSwitchB));

    control->Release();
    engine.Uninit();
    CoUninitialize();
}

}  // namespace
