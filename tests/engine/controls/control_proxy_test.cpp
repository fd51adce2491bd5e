// Each control interface called from another apartment: the objects live in a single-threaded
// apartment, the calls come from a multithreaded one through the server's registered
// proxy/stub and arrive on the objects' own thread, window arrays included.
#include <gtest/gtest.h>

#include <windows.h>
#include <objbase.h>

#include <atomic>
#include <thread>

#include "tests/engine/controls/control_fixture.h"

namespace ControlTest {
namespace {

// Builds a control set whose hooks record the calling thread, marshals four of its interfaces into
// streams and calls them from a client thread. The test thread has to make the streams first and
// then pump messages until the client sets done, since the calls run on the test thread. The
// client asserts nothing: it stores results in Seen, and after the join the test thread compares
// them with the expected values and with the fixture's own structures.
class ThreadHooks final : public Engine::ControlHooks {
public:
    bool FrameSize(uint32_t* w, uint32_t* h) const override
    {
        thread = GetCurrentThreadId();
        *w = 1920;
        *h = 1080;
        return true;
    }
    float ZoomFactor() const override { return 1.0f; }
    void AppliedExposure(uint32_t* t, uint16_t* i) const override { *t = *i = 0; }
    bool AutoFocusAvailable() const override { return true; }
    bool FocusCalibrationLimits(int32_t*, int32_t*) const override { return false; }
    // Mutable because FrameSize is const. It stays 0 until FrameSize runs, and no thread has the
    // id 0, so the comparison at the end also proves that the hook was called.
    mutable std::atomic<DWORD> thread{0};
};

class ControlProxyTest : public ControlFixture {
protected:
    // Makes the test thread the home of the objects marshalled later. The check needs S_OK, so a
    // thread on which COM is already initialised (S_FALSE) fails here and the test body does not
    // run.
    void SetUp() override { ASSERT_EQ(S_OK, CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)); }
    void TearDown() override { CoUninitialize(); }

    template <class I>
    IStream* Marshal(REFIID iid, I* object)
    {
        IStream* stream = nullptr;
        // A failure is reported but does not stop the test; a null stream goes on to Unmarshal,
        // which turns it into a null proxy.
        EXPECT_EQ(S_OK, CoMarshalInterThreadInterfaceInStream(iid, object, &stream));
        return stream;
    }
    template <class I>
    static I* Unmarshal(IStream* stream, REFIID iid)
    {
        I* proxy = nullptr;
        // The call releases the stream whether it succeeds or not, so a stream serves for one
        // proxy and needs no clean-up here.
        if (stream == nullptr || FAILED(CoGetInterfaceAndReleaseStream(stream, iid, reinterpret_cast<void**>(&proxy))))
            return nullptr;
        return proxy;
    }
};

TEST_F(ControlProxyTest, EveryInterfaceIsCalledThroughTheProxy)
{
    config.moduleInfo.platformTag = QvFourCC('X', 'Y', 'Z', '1');
    config.flashCapabilities = 1;
    Engine::ControlSet& controls0 = Make();
    // The objects see the apartment's thread through these hooks.
    ThreadHooks threadHooks;
    // The context is a copy, so the second set differs from the first in its hooks alone.
    // Everything below uses s, not controls0.
    Engine::ControlContext context = controls0.Context();
    context.hooks = &threadHooks;
    set.reset(new Engine::ControlSet(context));
    Engine::ControlSet& s = *set;

    IStream* aeStream = Marshal(IID_IAdvCIAEControl, static_cast<IAdvCIAEControl*>(&s.Ae()));
    IStream* awbStream = Marshal(IID_IAdvCIAWBControl, static_cast<IAdvCIAWBControl*>(&s.Awb()));
    IStream* afStream = Marshal(IID_IAdvCIAFControl, static_cast<IAdvCIAFControl*>(&s.Af()));
    IStream* flashStream = Marshal(IID_IAdvCIFlashControl, static_cast<IAdvCIFlashControl*>(&s.Flash()));

    // The initial values differ from the expected ones (E_FAIL against S_OK, 0 against -11 and -1,
    // AUTO against the chosen modes), so a call that was skipped shows up as a failure.
    struct Seen {
        bool proxies = false;
        HRESULT ev = E_FAIL, metering = E_FAIL, window = E_FAIL, badWindow = E_FAIL, readWindow = E_FAIL;
        LONG windowBack[5] = {};
        HRESULT awbSet = E_FAIL, awbGet = E_FAIL, afSet = E_FAIL, afGet = E_FAIL, flashSet = E_FAIL,
                flashGet = E_FAIL, range = E_FAIL;
        ADVCI_AWB_MODE awb = ADVCI_AWB_AUTO;
        ADVCI_FOCUS_MODE af = ADVCI_FOCUS_AUTO;
        ADVCI_FLASH_MODE flash = ADVCI_FLASH_AUTO;
        LONG lo = 0, hi = 0;
    } seen;
    std::atomic<bool> done{false};
    std::thread client([&] {
        // This apartment is not the objects' own, which is why unmarshalling gives proxies instead
        // of direct pointers.
        CoInitializeEx(nullptr, COINIT_MULTITHREADED);
        IAdvCIAEControl* ae0 = Unmarshal<IAdvCIAEControl>(aeStream, IID_IAdvCIAEControl);
        IAdvCIAWBControl* awb0 = Unmarshal<IAdvCIAWBControl>(awbStream, IID_IAdvCIAWBControl);
        IAdvCIAFControl* af0 = Unmarshal<IAdvCIAFControl>(afStream, IID_IAdvCIAFControl);
        IAdvCIFlashControl* flash = Unmarshal<IAdvCIFlashControl>(flashStream, IID_IAdvCIFlashControl);
        // With a proxy missing the calls are skipped, yet the client still reaches done, so the
        // pump loop ends and the check of seen.proxies fails instead of the test hanging.
        if (ae0 != nullptr && awb0 != nullptr && af0 != nullptr && flash != nullptr) {
            seen.proxies = static_cast<void*>(ae0) != static_cast<void*>(&s.Ae()) &&
                           static_cast<void*>(awb0) != static_cast<void*>(&s.Awb());
            seen.ev = ae0->SetEVCompensation(1.0f);
            seen.range = ae0->GetExposureRange(ADVCI_EXPOSURE_PARAM_TIME, ADVCI_EXPOSURE_RANGE_EXTENDED, &seen.lo,
                                              &seen.hi);
            seen.metering = ae0->SetMeteringMode(ADVCI_METERING_SPOT);
            SAFEARRAY* window = MakeWindow(5);
            FillWindow(window, 100, 300, 200, 400);
            seen.window = ae0->SetExposureWindow(window);
            SAFEARRAY* four = MakeWindow(4);
            seen.badWindow = ae0->SetExposureWindow(four);
            SAFEARRAY* back = MakeWindow(5);
            FillWindow(back, 0, 0, 0, 0);
            // The array starts as zeros, so the values must come from the object. The read follows
            // the refused four-element array and thus also shows that the refusal left the first
            // window in place.
            seen.readWindow = ae0->GetExposureWindow(&back);
            LONG* data = nullptr;
            if (back != nullptr && SUCCEEDED(SafeArrayAccessData(back, reinterpret_cast<void**>(&data)))) {
                for (int i = 0; i < 5; ++i)
                    seen.windowBack[i] = data[i];
                // The array must be unlocked before SafeArrayDestroy, which refuses a locked one.
                SafeArrayUnaccessData(back);
            }
            for (SAFEARRAY* a : {window, four, back})
                SafeArrayDestroy(a);
            seen.awbSet = awb0->SetAWBMode(ADVCI_AWB_DAYLIGHT);
            seen.awbGet = awb0->GetAWBMode(&seen.awb);
            seen.afSet = af0->SetFocusMode(ADVCI_FOCUS_HYPERFOCAL);
            seen.afGet = af0->GetFocusMode(&seen.af);
            seen.flashSet = flash->SetFlashMode(ADVCI_FLASH_ON);
            seen.flashGet = flash->GetFlashMode(&seen.flash);
        }
        for (IUnknown* p : {static_cast<IUnknown*>(ae0), static_cast<IUnknown*>(awb0), static_cast<IUnknown*>(af0),
                            static_cast<IUnknown*>(flash)})
            if (p != nullptr)
                p->Release();
        CoUninitialize();
        // Set last, because the calls and the release of the proxies may need the test thread to
        // be pumping.
        done = true;
    });
    while (!done) {  // the apartment's thread pumps for the calls to arrive
        MSG msg;
        // COM delivers the calls as messages to a hidden window of this thread. Joining without
        // this loop would leave both threads waiting for each other.
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE))
            DispatchMessageW(&msg);
        Sleep(1);
    }
    client.join();

    ASSERT_TRUE(seen.proxies);
    EXPECT_EQ(S_OK, seen.ev);
    EXPECT_EQ(1.0f, ae.ev_shift);
    EXPECT_EQ(S_OK, seen.range);
    EXPECT_EQ(-11, seen.lo);
    EXPECT_EQ(-1, seen.hi);
    EXPECT_EQ(S_OK, seen.metering);
    EXPECT_EQ(S_OK, seen.window);
    EXPECT_EQ(GetCurrentThreadId(), threadHooks.thread.load());
    EXPECT_EQ(853, s.State().spotPoint[0]);
    EXPECT_EQ(E_INVALIDARG, seen.badWindow);
    EXPECT_EQ(S_OK, seen.readWindow);
    EXPECT_EQ(100, seen.windowBack[0]);
    EXPECT_EQ(300, seen.windowBack[1]);
    EXPECT_EQ(200, seen.windowBack[2]);
    EXPECT_EQ(400, seen.windowBack[3]);
    EXPECT_EQ(S_OK, seen.awbSet);
    EXPECT_EQ(S_OK, seen.awbGet);
    EXPECT_EQ(ADVCI_AWB_DAYLIGHT, seen.awb);
    // The fixture's structure is checked as well as the getter, which could answer from a value
    // kept in the control.
    EXPECT_EQ(1u, awb.mode);
    EXPECT_EQ(S_OK, seen.afSet);
    EXPECT_EQ(S_OK, seen.afGet);
    EXPECT_EQ(ADVCI_FOCUS_HYPERFOCAL, seen.af);
    EXPECT_EQ(1u, af.mode);
    EXPECT_EQ(S_OK, seen.flashSet);
    EXPECT_EQ(S_OK, seen.flashGet);
    EXPECT_EQ(ADVCI_FLASH_ON, seen.flash);
    EXPECT_EQ(1u, controls.flashModeCode);
}

}  // namespace
}  // namespace ControlTest
