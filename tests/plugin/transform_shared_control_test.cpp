// The camera's one control shared by its pin transforms: found or made in the device
// transform's store, counted, and removed by the last transform; the camera-application flag
// and the Direct3D device a transform holds before it attaches.
#include "tests/plugin/transform_fixture.h"

#include <d3d11.h>

#include <thread>

#include "engine/driver_protocol.h"
#include "platform/d3d11/soft_d3d11.h"
#include "plugin/ext_control_attach.h"

namespace TransformTest {
namespace {

// Goes through QueryInterface to the extension and returns a counted pointer. Callers compare the
// raw pointers of temporaries, so the extra reference is gone when the statement ends and does not
// disturb the later LiveCount checks.
ComPtr<IAdvCIExtControl> ExtControlOf(IMFTransform* transform)
{
    ComPtr<IAdvCIExtension> extension;
    EXPECT_EQ(transform->QueryInterface(IID_PPV_ARGS(&extension)), S_OK);
    ComPtr<IAdvCIExtControl> control;
    EXPECT_EQ(extension->GetExtControl(&control), S_OK);
    return control;
}

// Works for an item of any type, because GetItem copies the value into a PROPVARIANT. For an
// interface item that copy holds a reference; without PropVariantClear the check itself would keep
// the control alive and LiveCount would stay above zero.
bool HasItem(IMFAttributes* store, REFGUID key)
{
    PROPVARIANT value;
    PropVariantInit(&value);
    const bool found = SUCCEEDED(store->GetItem(key, &value));
    PropVariantClear(&value);
    return found;
}

// Follows the user count through a whole session: 1 after the first stream, 2 after the second,
// still 2 when creation repeats, 1 when the preview goes, and no item at all after the last
// transform.
TEST_F(TransformFixture, TwoTransformsShareOneControlUntilTheLastGoes)
{
    EngineScript& engine = NewEngine();
    MakeCamera(&engine);
    IMFAttributes* store = device_->DeviceAttributes();
    ComPtr<IMFTransform> preview = ConnectedTransform(kPinPreview);
    ComPtr<IMFTransform> video = ConnectedTransform(kPinCapture);
    ASSERT_EQ(EnsureStream(preview.Get()), S_OK);
    EXPECT_EQ(MFGetAttributeUINT32(store, MF_ADVCI_EXTCONTROL_USERS, 0), 1u);
    ASSERT_EQ(EnsureStream(video.Get()), S_OK);
    EXPECT_EQ(MFGetAttributeUINT32(store, MF_ADVCI_EXTCONTROL_USERS, 0), 2u);
    EXPECT_EQ(engine.startCalls.load(), 1);
    EXPECT_EQ(CAdvCIExtControl::LiveCount(), 1);
    EXPECT_EQ(ExtControlOf(preview.Get()).Get(), ExtControlOf(video.Get()).Get());
    EXPECT_EQ(Plugin(preview.Get())->Control(), Plugin(video.Get())->Control());
    // Stream creation that runs again counts the transform once.
    ASSERT_EQ(EnsureStream(video.Get()), S_OK);
    EXPECT_EQ(MFGetAttributeUINT32(store, MF_ADVCI_EXTCONTROL_USERS, 0), 2u);

    // The fixture's list holds references too, so it is emptied before Reset; otherwise the
    // preview transform would live on and the count would stay at 2. The local video pointer keeps
    // the second transform alive.
    transforms_.clear();
    preview.Reset();
    EXPECT_EQ(MFGetAttributeUINT32(store, MF_ADVCI_EXTCONTROL_USERS, 0), 1u);
    EXPECT_TRUE(HasItem(store, MF_ADVCI_SHARED_EXTCONTROL));
    EXPECT_NE(ExtControlOf(video.Get()).Get(), nullptr);
    EXPECT_EQ(engine.uninitCalls.load(), 0);

    video.Reset();
    // Both items must be gone, not merely a count of 0 left behind. LiveCount at 0 then shows that
    // nothing else held the control, and uninitCalls at 1 that the engine was closed once.
    EXPECT_FALSE(HasItem(store, MF_ADVCI_SHARED_EXTCONTROL));
    EXPECT_FALSE(HasItem(store, MF_ADVCI_EXTCONTROL_USERS));
    EXPECT_EQ(CAdvCIExtControl::LiveCount(), 0);
    EXPECT_EQ(engine.uninitCalls.load(), 1);

    // The next session makes a new control.
    ComPtr<IMFTransform> again = ConnectedTransform(kPinPreview);
    // The engine script counts across sessions, so a second start brings startCalls to 2, while
    // the user count begins again at 1.
    ASSERT_EQ(EnsureStream(again.Get()), S_OK);
    EXPECT_EQ(MFGetAttributeUINT32(store, MF_ADVCI_EXTCONTROL_USERS, 0), 1u);
    EXPECT_EQ(engine.startCalls.load(), 2);
}

// Making the control fails (its engine cannot set up on the driver): the pin gets that
// failure, nothing is stored, and the next type query makes the control.
TEST_F(TransformFixture, FailureWhileMakingTheControlLeavesTheStoreUntouched)
{
    EngineScript& engine = NewEngine();
    const HRESULT fault = HRESULT_FROM_WIN32(ERROR_GEN_FAILURE);
    // One scripted result covers one attempt: the first set-up fails with this code, and the
    // second query further down succeeds.
    engine.initResults = {fault};
    MakeCamera(&engine);
    IMFAttributes* store = device_->DeviceAttributes();
    ComPtr<IMFTransform> transform = ConnectedTransform(kPinPreview);
    ComPtr<IMFMediaType> type;
    // A type query is enough to create the stream and with it the control, so the set-up failure
    // comes back here unchanged.
    EXPECT_EQ(transform->GetOutputAvailableType(0, 0, &type), fault);
    EXPECT_EQ(Plugin(transform.Get())->Control(), nullptr);
    EXPECT_FALSE(HasItem(store, MF_ADVCI_SHARED_EXTCONTROL));
    EXPECT_FALSE(HasItem(store, MF_ADVCI_EXTCONTROL_USERS));
    EXPECT_EQ(CAdvCIExtControl::LiveCount(), 0);
    ComPtr<IAdvCIExtension> extension;
    ASSERT_EQ(transform.As(&extension), S_OK);
    ComPtr<IAdvCIExtControl> none;
    EXPECT_TRUE(FAILED(extension->GetExtControl(&none)));
    EXPECT_EQ(none.Get(), nullptr);

    // The same transform tries again without being reconnected. A count of 1 rather than 2 shows
    // that the failed attempt left nothing behind in the store.
    EXPECT_EQ(transform->GetOutputAvailableType(0, 0, &type), S_OK);
    EXPECT_EQ(MFGetAttributeUINT32(store, MF_ADVCI_EXTCONTROL_USERS, 0), 1u);
    EXPECT_EQ(engine.startCalls.load(), 1);
}

// Pins that start together make one control between them.
TEST_F(TransformFixture, PinsStartingTogetherMakeOneControl)
{
    EngineScript& engine = NewEngine();
    MakeCamera(&engine);
    const DWORD pins[] = {kPinPreview, kPinCapture, kPinPrivateA, kPinPrivateB};
    std::vector<ComPtr<IMFTransform>> transforms;
    for (DWORD pin : pins)
        transforms.push_back(ConnectedTransform(pin));
    // Manual reset (the second argument), so one SetEvent releases all four threads. An auto-reset
    // event would let a single thread through and the joins would wait forever.
    HANDLE go = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    std::vector<std::thread> threads;
    std::atomic<int> made{0};
    for (auto& transform : transforms) {
        // The threads get a raw pointer; the transforms vector owns the reference and is not
        // touched until every thread has been joined.
        IMFTransform* t = transform.Get();
        threads.emplace_back([this, t, go, &made] {
            WaitForSingleObject(go, INFINITE);
            if (EnsureStream(t) == S_OK)
                ++made;
        });
    }
    SetEvent(go);
    for (auto& thread : threads)
        thread.join();
    CloseHandle(go);
    // Four successes, one live control, one start and a count of 4 belong together: a lost update
    // would show as a lower count, a race in creation as a second control or start.
    EXPECT_EQ(made.load(), 4);
    EXPECT_EQ(CAdvCIExtControl::LiveCount(), 1);
    EXPECT_EQ(engine.startCalls.load(), 1);
    EXPECT_EQ(MFGetAttributeUINT32(device_->DeviceAttributes(), MF_ADVCI_EXTCONTROL_USERS, 0), 4u);
    for (auto& transform : transforms)
        EXPECT_EQ(Plugin(transform.Get())->Control(), Plugin(transforms[0].Get())->Control());
}

// The count is forced to 0 behind the transform's back. Its release must then neither wrap the
// unsigned count below zero nor remove the shared control.
TEST_F(TransformFixture, UserCountAlreadyZeroLeavesTheStore)
{
    MakeCamera(nullptr);
    IMFAttributes* store = device_->DeviceAttributes();
    ComPtr<IMFTransform> transform = ConnectedTransform(kPinPreview);
    ASSERT_EQ(EnsureStream(transform.Get()), S_OK);
    ASSERT_EQ(store->SetUINT32(MF_ADVCI_EXTCONTROL_USERS, 0), S_OK);
    transforms_.clear();
    transform.Reset();
    EXPECT_TRUE(HasItem(store, MF_ADVCI_SHARED_EXTCONTROL));
    // The default of 9 tells a stored 0 from a missing item, which would read as 9.
    EXPECT_EQ(MFGetAttributeUINT32(store, MF_ADVCI_EXTCONTROL_USERS, 9), 0u);
    // Only the store keeps the control now.
    EXPECT_EQ(CAdvCIExtControl::LiveCount(), 1);
    // Deleting the items drops the store's reference, the last one, so the control is destroyed
    // here.
    store->DeleteAllItems();
    EXPECT_EQ(CAdvCIExtControl::LiveCount(), 0);
}

TEST_F(TransformFixture, CameraApplicationFlagFromTheHostPath)
{
    struct Case {
        const char* path;
        uint32_t flag;
    };
    // The rows pin down a case-sensitive search for a name inside the path: text after the name
    // (.bak) still matches, other letter case does not, and a name one letter short (.ex) does
    // not. An empty or null path gives 0.
    const Case cases[] = {
        {"C:\\Program Files\\WindowsApps\\Microsoft.WindowsCamera\\WindowsCamera.exe", 1},
        {"D:\\apps\\Tovik.CameraApp.Win.exe", 1},
        {"C:\\x\\Tovik.CameraApp.Win.exe.bak", 1},
        {"C:\\Windows\\windowscamera.exe", 0},
        {"C:\\Windows\\WINDOWSCAMERA.EXE", 0},
        {"C:\\Tovik.CameraApp.Win.ex", 0},
        {"C:\\Program Files\\Skype\\Skype.exe", 0},
        {"", 0},
        {nullptr, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path != nullptr ? c.path : "(null)");
        EXPECT_EQ(SharedControl::CameraApplicationFlag(c.path), c.flag);
    }
    // The test program is itself the host and does not match, which is why the driver is expected
    // to receive the value 0 below.
    EXPECT_EQ(SharedControl::HostCameraApplicationFlag(), 0u);

    // The creating transform's decision reaches the driver when the control starts; the
    // filter-instance word stays 0 for a pin transform, and platform BRN2 gets no flag.
    for (uint32_t platform : {kPlatformDVK1, kPlatformBRN2}) {
        SCOPED_TRACE(platform);
        EngineScript& engine = NewEngine();
        engine.platformTag = platform;
        MakeCamera(&engine);
        // Forgets the calls made while the camera was set up, so that CountCalls sees just those
        // of this round's transform.
        driver_->ClearCalls();
        ComPtr<IMFTransform> transform = ConnectedTransform(kPinPreview);
        ASSERT_EQ(EnsureStream(transform.Get()), S_OK);
        std::vector<uint8_t> value;
        ASSERT_TRUE(driver_->GetPropertyValue(Driver::KSPROPSETID_P8D696B3E, Driver::kFilterInstanceWord, &value));
        // Four zero bytes are the 32-bit word 0.
        EXPECT_EQ(value, std::vector<uint8_t>(4, 0));
        const size_t flagCalls =
            driver_->CountCalls(Sim::KsKind::Property, Driver::KSPROPSETID_P8D696B3E, Driver::kCameraApplicationFlag);
        if (platform == kPlatformBRN2) {
            EXPECT_EQ(flagCalls, 0u);
        } else {
            // The flag is sent even when it is 0, so the number of calls, not the value, tells
            // this platform from the one that gets no flag.
            EXPECT_EQ(flagCalls, 1u);
            ASSERT_TRUE(driver_->GetPropertyValue(Driver::KSPROPSETID_P8D696B3E, Driver::kCameraApplicationFlag, &value));
            EXPECT_EQ(value, std::vector<uint8_t>(4, 0));
        }
        // Each round needs its own camera: the transforms go first, then the device is shut down
        // and released by hand, and the pointer is cleared so that it does not outlast the device.
        transforms_.clear();
        transform.Reset();
        device_->Shutdown();
        device_->Release();
        device_ = nullptr;
    }
}

// A Direct3D manager that hands out one device.
class OneDeviceManager final : public IMFDXGIDeviceManager {
public:
    // The device is borrowed, with no reference taken, so the caller's pointer must outlive the
    // manager.
    explicit OneDeviceManager(ID3D11Device* device) : device_(device) {}
    STDMETHODIMP QueryInterface(REFIID iid, void** out) override
    {
        // No AddRef is needed on success, because this object lives on the stack and its reference
        // counts are fixed numbers.
        if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, __uuidof(IMFDXGIDeviceManager))) {
            *out = static_cast<IMFDXGIDeviceManager*>(this);
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return 2; }
    STDMETHODIMP_(ULONG) Release() override { return 1; }
    STDMETHODIMP CloseDeviceHandle(HANDLE) override { return S_OK; }
    STDMETHODIMP GetVideoService(HANDLE, REFIID iid, void** service) override
    {
        // QueryInterface on the device gives the caller a reference of its own, which the caller
        // has to release.
        return device_->QueryInterface(iid, service);
    }
    STDMETHODIMP LockDevice(HANDLE, REFIID, void**, BOOL) override { return E_NOTIMPL; }
    STDMETHODIMP OpenDeviceHandle(HANDLE* handle) override
    {
        *handle = reinterpret_cast<HANDLE>(1);
        return S_OK;
    }
    STDMETHODIMP ResetDevice(IUnknown*, UINT) override { return E_NOTIMPL; }
    STDMETHODIMP TestDevice(HANDLE) override { return S_OK; }
    STDMETHODIMP UnlockDevice(HANDLE, BOOL) override { return E_NOTIMPL; }

private:
    ID3D11Device* device_;
};

// Order matters here: the manager is handed over while no control exists, so the transform has to
// remember the device and pass it on when the stream is created.
TEST_F(TransformFixture, DeviceTakenBeforeAttachReachesTheNewControl)
{
    EngineScript& engine = NewEngine();
    MakeCamera(&engine);
    ComPtr<ID3D11Device> device;
    ASSERT_EQ(SoftD3D11CreateDevice(nullptr, 0, 0, &device, nullptr, nullptr), S_OK);
    OneDeviceManager manager(device.Get());
    ComPtr<IMFTransform> transform = ConnectedTransform(kPinPreview);
    // The message carries an IUnknown pointer as an integer. The static_cast picks the right base
    // address before the type is lost in the reinterpret_cast.
    ASSERT_EQ(transform->ProcessMessage(MFT_MESSAGE_SET_D3D_MANAGER,
                                        reinterpret_cast<ULONG_PTR>(static_cast<IUnknown*>(&manager))),
              S_OK);
    // Confirms that the hand-over alone made no control; without this the test would not cover the
    // early case.
    ASSERT_EQ(Plugin(transform.Get())->Control(), nullptr);
    ASSERT_EQ(EnsureStream(transform.Get()), S_OK);
    ASSERT_NE(Plugin(transform.Get())->Control(), nullptr);
    // A frame buffer pool on the new control is the visible sign that the device reached it.
    EXPECT_NE(Plugin(transform.Get())->Control()->GetFrameBufferPool(), nullptr);
}

}  // namespace
}  // namespace TransformTest
