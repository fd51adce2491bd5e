// The shared camera control on the simulated driver: device kinds with and without an
// engine, construction failures, aggregation, the driver-side controls (JPEG quality,
// feature, mute, thumbnail scale, private format, custom map), the pins' stream formats and
// the face objects' share of them, the face-feedback mode and the Direct3D device hand-over.
#include <gtest/gtest.h>

#include <windows.h>
#include <mfapi.h>
#include <mfidl.h>
#include <wrl/client.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/ext_control.h"
#include "plugin/media_types.h"
#include "sim/sim_driver.h"
#include "tests/support/engine_doubles.h"

using Microsoft::WRL::ComPtr;
using Sim::KsKind;

namespace {

// Sets just the major type, the subtype and the frame size. The creation check is an EXPECT
// because ASSERT cannot be used in a function that returns a value.
ComPtr<IMFMediaType> VideoType(uint32_t width, uint32_t height, const GUID& subtype = MFVideoFormat_NV12)
{
    ComPtr<IMFMediaType> type;
    EXPECT_EQ(S_OK, MFCreateMediaType(&type));
    type->SetGUID(MF_MT_MAJOR_TYPE, MFMediaType_Video);
    type->SetGUID(MF_MT_SUBTYPE, subtype);
    MFSetAttributeSize(type.Get(), MF_MT_FRAME_SIZE, width, height);
    return type;
}

// The offset counts bytes, not words, and four bytes must follow it. Copying avoids reading a word
// through a pointer that may not be aligned.
uint32_t WordAt(const std::vector<uint8_t>& bytes, size_t offset)
{
    uint32_t w = 0;
    std::memcpy(&w, bytes.data() + offset, 4);
    return w;
}

// Holds one driver and the scripts for the doubles, new for each test. A control stored in
// control_ is released by TearDown, while a test that keeps one in a local variable has to release
// it itself.
class ExtControlTest : public testing::Test {
protected:
    // The tests make media types, so Media Foundation is started once for the suite and shut down
    // after its last test.
    static void SetUpTestSuite() { ASSERT_EQ(S_OK, MFStartup(MF_VERSION, MFSTARTUP_LITE)); }
    static void TearDownTestSuite() { MFShutdown(); }

    void SetUp() override
    {
        // The engine answers scene modes and offers the exposure control.
        script_.sceneResult = S_OK;
        script_.offersAeControl = true;
        // Ties the scripts to the doubles without installing them. A test without UseEngineDouble
        // or UseFaceDoubles therefore runs with no factory at all.
        doubles_.Use(&script_);
        doubles_.Use(&faces_);
        // Factories and pool hooks are static and outlive a control. They are cleared here and
        // again in TearDown, so that no test inherits another's.
        CAdvCIExtControl::SetEngineFactory(nullptr);
        CAdvCIExtControl::SetFaceFactories(nullptr, nullptr);
        CAdvCIExtControl::SetFrameBufferPoolHooks({nullptr, nullptr});
        driver_ = new Sim::SimCameraDriver();
        // A baseline taken before the test, so that TearDown compares with it instead of assuming
        // zero.
        live_ = CAdvCIExtControl::LiveCount();
    }
    void TearDown() override
    {
        // The control has to go first, because the two counts below are right only once it has
        // been deleted.
        if (control_ != nullptr)
            control_->Release();
        EXPECT_EQ(live_, CAdvCIExtControl::LiveCount()) << "every control deleted";
        // The one reference left is the fixture's own, from the driver's construction.
        EXPECT_EQ(1u, driver_->References()) << "the control's reference on the driver went back";
        driver_->Release();
        CAdvCIExtControl::SetEngineFactory(nullptr);
        CAdvCIExtControl::SetFaceFactories(nullptr, nullptr);
        CAdvCIExtControl::SetFrameBufferPoolHooks({nullptr, nullptr});
    }

    // The kind is set on the driver first, because CreateInstance reads it from the driver's
    // descriptor. A failing ASSERT leaves this helper but not the calling test.
    void Create(int8_t kind)
    {
        driver_->SetDeviceKind(kind);
        ASSERT_EQ(S_OK, CAdvCIExtControl::CreateInstance(&control_, driver_, nullptr));
    }
    // Has to come before Create, since the factory is asked for an engine during creation.
    void UseEngineDouble() { doubles_.InstallEngineFactory(); }
    void UseFaceDoubles() { doubles_.InstallFaceFactories(); }
    size_t Calls(KsKind kind, const GUID& set, ULONG id) { return driver_->CountCalls(kind, set, id); }

    // Declared before doubles_, which was given pointers to both scripts. Members are destroyed in
    // reverse order, so the scripts outlive it.
    TestSupport::EngineScript script_;
    TestSupport::FaceScript faces_;
    TestSupport::EngineDoubles doubles_;
    Sim::SimCameraDriver* driver_ = nullptr;
    CAdvCIExtControl* control_ = nullptr;
    long live_ = 0;
};

// ---- device kinds

struct KindCase {
    // Signed, as the descriptor is read: the byte 200 becomes -56, and the next field holds the
    // same value widened to 32 bits.
    int8_t descriptorByte;
    int32_t kind;
    HRESULT start;  // without an engine
};

// No factory is installed, so no control has an engine. Start reports E_POINTER for the kinds that
// should have one and S_OK for kinds 3 and -56, which work without.
TEST_F(ExtControlTest, WithoutAnEngineEveryKindAnswersForItsMissingEngine)
{
    const KindCase cases[] = {
        {0, 0, E_POINTER},  {1, 1, E_POINTER}, {2, 2, E_POINTER}, {3, 3, S_OK},
        {6, 6, E_POINTER}, {9, 9, E_POINTER}, {static_cast<int8_t>(200), -56, S_OK},
    };
    for (const KindCase& c : cases) {
        driver_->SetDeviceKind(c.descriptorByte);
        CAdvCIExtControl* control = nullptr;
        ASSERT_EQ(S_OK, CAdvCIExtControl::CreateInstance(&control, driver_, nullptr)) << int(c.descriptorByte);
        EXPECT_EQ(c.kind, static_cast<int32_t>(control->Kind()));
        EXPECT_EQ(nullptr, control->Engine());

        // Starts as a non-null value, so the null check below proves that a refused QueryInterface
        // clears the pointer.
        void* ae = reinterpret_cast<void*>(1);
        EXPECT_EQ(E_NOINTERFACE, control->QueryInterface(IID_IAdvCIAEControl, &ae)) << c.kind;
        EXPECT_EQ(nullptr, ae);
        // Forgets the calls made during creation, so that the count after Start covers Start
        // alone.
        driver_->ClearCalls();
        EXPECT_EQ(c.start, control->Start(7, 2)) << c.kind;
        EXPECT_EQ(0u, driver_->CallCount()) << "nothing sent without an engine";
        EXPECT_EQ(E_NOTIMPL, control->SetSceneMode(SCENE_MODE_PORTRAIT)) << c.kind;
        ADVCI_SCENE_MODE mode;
        EXPECT_EQ(E_NOTIMPL, control->GetSceneMode(&mode)) << c.kind;
        EXPECT_EQ(E_POINTER, control->GetSceneMode(nullptr));
        control->Release();
    }
}

// The columns say whether the factory is asked for an engine, whether Start is passed on to it,
// and what the control then answers to Start and to reading and setting the scene mode.
struct EngineKindCase {
    int8_t kind;
    bool engine;
    bool engineStart;
    HRESULT start;
    HRESULT getScene;
    HRESULT setScene;
};

// The kinds fall into three groups. 0, 6 and 9 pass everything on to the engine; 1 and 2 have an
// engine but neither start it nor read a scene mode from it; 3 and -56 have none, and the factory
// is not even asked.
TEST_F(ExtControlTest, EngineKindsReachTheirEngine)
{
    UseEngineDouble();
    const EngineKindCase cases[] = {
        {0, true, true, E_ABORT, S_OK, S_OK},
        {1, true, false, S_OK, E_NOTIMPL, S_OK},
        {2, true, false, S_OK, E_NOTIMPL, S_OK},
        {3, false, false, S_OK, E_NOTIMPL, E_NOTIMPL},
        {6, true, true, E_ABORT, S_OK, S_OK},
        {9, true, true, E_ABORT, S_OK, S_OK},
        {static_cast<int8_t>(200), false, false, S_OK, E_NOTIMPL, E_NOTIMPL},
    };
    for (const EngineKindCase& c : cases) {
        // The script lives through the whole loop, so its counters are reset for each kind.
        script_.factoryCalls = 0;
        script_.startCalls = 0;
        script_.startResult = E_ABORT;  // passed through for the main kinds only
        Create(c.kind);
        EXPECT_EQ(c.engine ? 1 : 0, script_.factoryCalls) << int(c.kind);
        EXPECT_EQ(c.engine, control_->Engine() != nullptr);
        if (c.engine) {
            EXPECT_EQ(1, script_.initCalls);
        }

        // Both values are set before Start, which is the call that sends them to the driver.
        control_->SetFilterInstanceWord(1);
        control_->SetCameraApplicationFlag(1);
        driver_->ClearCalls();
        EXPECT_EQ(c.start, control_->Start(7, 2)) << int(c.kind);
        EXPECT_EQ(c.engineStart ? 1 : 0, script_.startCalls) << int(c.kind);
        if (c.engineStart) {
            EXPECT_EQ(7u, script_.startQueue);
            EXPECT_EQ(2, script_.startPriority);
        }
        // The settings depend on having an engine and not on starting it. Kinds 1 and 2 send them
        // without an engine start, and kind 0 sends them even though its engine answers E_ABORT.
        const size_t settings = c.engine ? 1 : 0;
        EXPECT_EQ(settings, Calls(KsKind::Property, Driver::KSPROPSETID_P8D696B3E, 3)) << int(c.kind);
        EXPECT_EQ(settings, Calls(KsKind::Property, Driver::KSPROPSETID_P8D696B3E, 4)) << int(c.kind);

        // Starts at a different mode from the expected one, so NIGHT must have come from the
        // engine.
        ADVCI_SCENE_MODE mode = SCENE_MODE_AUTO;
        EXPECT_EQ(c.getScene, control_->GetSceneMode(&mode)) << int(c.kind);
        if (c.getScene == S_OK) {
            EXPECT_EQ(SCENE_MODE_NIGHT, mode);
        }
        EXPECT_EQ(c.setScene, control_->SetSceneMode(SCENE_MODE_MACRO)) << int(c.kind);

        ComPtr<IUnknown> ae;
        const HRESULT qi = control_->QueryInterface(IID_IAdvCIAEControl, reinterpret_cast<void**>(ae.GetAddressOf()));
        EXPECT_EQ(c.engine ? S_OK : E_NOINTERFACE, qi) << int(c.kind);
        if (c.engine) {
            EXPECT_EQ(static_cast<IUnknown*>(&script_.aeControl), ae.Get());
        }
        // Gives back the one reference that QueryInterface handed out. A count of zero afterwards
        // shows that the control kept none for itself.
        ae.Reset();
        EXPECT_EQ(0u, script_.aeControl.references.load());

        // Released inside the loop so that the engine's end can be checked for each kind. The
        // pointer is cleared because TearDown would otherwise release it again.
        control_->Release();
        control_ = nullptr;
        if (c.engine) {
            EXPECT_EQ(1, script_.uninitCalls);
            EXPECT_EQ(1, script_.destroyed);
        }
        // The next round expects exactly one init, one uninit and one destruction, so these have
        // to start at zero again.
        script_.initCalls = script_.uninitCalls = script_.destroyed = 0;
    }
}

TEST_F(ExtControlTest, StartSendsBothDriverSettings)
{
    UseEngineDouble();
    Create(0);
    control_->SetFilterInstanceWord(1);
    control_->SetCameraApplicationFlag(1);
    ASSERT_EQ(S_OK, control_->Start(5, 0));
    std::vector<uint8_t> value;
    ASSERT_TRUE(driver_->GetPropertyValue(Driver::KSPROPSETID_P8D696B3E, 3, &value));
    // Each setting is a 32-bit value of 1, with the low byte first.
    EXPECT_EQ((std::vector<uint8_t>{1, 0, 0, 0}), value);
    ASSERT_TRUE(driver_->GetPropertyValue(Driver::KSPROPSETID_P8D696B3E, 4, &value));
    EXPECT_EQ((std::vector<uint8_t>{1, 0, 0, 0}), value);
}

TEST_F(ExtControlTest, BRN2EngineSendsNoCameraApplicationFlagAndHasNoFaceObjects)
{
    UseEngineDouble();
    UseFaceDoubles();
    // Set before Create, because whether face objects are made is decided during creation.
    script_.platformTag = kPlatformBRN2;
    Create(0);
    EXPECT_EQ(nullptr, control_->FaceDetector());
    EXPECT_EQ(nullptr, control_->FaceFeedback(0));
    ASSERT_EQ(S_OK, control_->Start(5, 0));
    // Sent once although no filter word was set here: the first setting does not depend on a
    // setter call, and only the second is left out on this platform.
    EXPECT_EQ(1u, Calls(KsKind::Property, Driver::KSPROPSETID_P8D696B3E, 3));
    EXPECT_EQ(0u, Calls(KsKind::Property, Driver::KSPROPSETID_P8D696B3E, 4));
}

TEST_F(ExtControlTest, SceneModeRefusalOfTheEngineReachesTheCaller)
{
    UseEngineDouble();
    script_.sceneResult = E_INVALIDARG;
    Create(0);
    // The engine's script gives the refusal. The recorded mode below shows that the control passed
    // the value on and did not judge it itself.
    EXPECT_EQ(E_INVALIDARG, control_->SetSceneMode(SCENE_MODE_5));
    ASSERT_EQ(1u, script_.scenesSet.size());
    EXPECT_EQ(SCENE_MODE_5, script_.scenesSet[0]);
}

// ---- construction

TEST_F(ExtControlTest, CreateInstanceChecksItsArguments)
{
    CAdvCIExtControl* control = reinterpret_cast<CAdvCIExtControl*>(1);
    EXPECT_EQ(E_POINTER, CAdvCIExtControl::CreateInstance(nullptr, driver_, nullptr));
    EXPECT_EQ(E_POINTER, CAdvCIExtControl::CreateInstance(&control, nullptr, nullptr));
}

TEST_F(ExtControlTest, UnreadableDescriptorFailsCreationAndDeletesTheObject)
{
    // The descriptor is read through this property. No engine factory is installed here, so the
    // driver's error becomes the result of the creation.
    driver_->FailNext(KsKind::Property, Driver::KSPROPSETID_SensorControl, 4, E_ACCESSDENIED);
    CAdvCIExtControl* control = reinterpret_cast<CAdvCIExtControl*>(1);
    EXPECT_EQ(E_ACCESSDENIED, CAdvCIExtControl::CreateInstance(&control, driver_, nullptr));
    EXPECT_EQ(nullptr, control);
    // TearDown checks that the object and its driver reference are gone.
}

TEST_F(ExtControlTest, DescriptorShorterThanItsKindByteIsUnreadable)
{
    Sim::KsReply shortReply;
    // The driver call succeeds but its 160 bytes end before the kind byte. The control has to
    // notice the length itself instead of reading past the end.
    shortReply.payload.assign(160, 0);
    driver_->ScriptNext(KsKind::Property, Driver::KSPROPSETID_SensorControl, 4, shortReply);
    CAdvCIExtControl* control = nullptr;
    EXPECT_EQ(HRESULT_FROM_WIN32(ERROR_INVALID_DATA), CAdvCIExtControl::CreateInstance(&control, driver_, nullptr));
    EXPECT_EQ(nullptr, control);
}

// The same failed read as in the test without an engine, but here an engine double is installed.
// Creation goes on with kind 1, and since that engine's init succeeds the whole creation does.
TEST_F(ExtControlTest, UnreadableDescriptorMeansKind1AndItsEngineDecides)
{
    UseEngineDouble();
    driver_->FailNext(KsKind::Property, Driver::KSPROPSETID_SensorControl, 4, E_ACCESSDENIED);
    ASSERT_EQ(S_OK, CAdvCIExtControl::CreateInstance(&control_, driver_, nullptr));
    EXPECT_EQ(DeviceKind::StandardControls, control_->Kind());
    EXPECT_EQ(1, script_.factoryKind);
}

TEST_F(ExtControlTest, FailedEngineInitDeletesTheObjectAndShutsTheEngineDown)
{
    UseEngineDouble();
    // The engine exists by the time its init fails, so it still has to be shut down and deleted,
    // once each.
    script_.initResult = E_UNEXPECTED;
    driver_->SetDeviceKind(0);
    CAdvCIExtControl* control = nullptr;
    EXPECT_EQ(E_UNEXPECTED, CAdvCIExtControl::CreateInstance(&control, driver_, nullptr));
    EXPECT_EQ(nullptr, control);
    EXPECT_EQ(1, script_.uninitCalls);
    EXPECT_EQ(1, script_.destroyed);
}

TEST_F(ExtControlTest, FailedEngineAllocationIsOutOfMemory)
{
    UseEngineDouble();
    // Here no engine is made at all; the factory's own error code is what CreateInstance returns.
    script_.factoryResult = E_OUTOFMEMORY;
    driver_->SetDeviceKind(6);
    CAdvCIExtControl* control = nullptr;
    EXPECT_EQ(E_OUTOFMEMORY, CAdvCIExtControl::CreateInstance(&control, driver_, nullptr));
}

// ---- COM identity and aggregation

TEST_F(ExtControlTest, InnerUnknownIsTheIdentityWithoutAnOuterObject)
{
    Create(3);
    // One reference is the fixture's, the other the control's.
    EXPECT_EQ(2u, driver_->References()) << "holds the driver";
    ComPtr<IUnknown> unknown;
    ASSERT_EQ(S_OK, control_->QueryInterface(IID_PPV_ARGS(&unknown)));
    // COM needs a single IUnknown pointer to stand for an object's identity. Here it is the inner
    // unknown, not the control's public interface.
    EXPECT_EQ(control_->InnerUnknown(), unknown.Get());
    ComPtr<IAdvCIExtControl> ext;
    ASSERT_EQ(S_OK, unknown.As(&ext));
    EXPECT_EQ(static_cast<IAdvCIExtControl*>(control_), ext.Get());

    CAdvCIExtControl* back = nullptr;
    // Gets back from a plain IUnknown to the class and adds a reference, which is why back is
    // released.
    ASSERT_EQ(S_OK, CAdvCIExtControl::FromUnknown(unknown.Get(), &back));
    EXPECT_EQ(control_, back);
    back->Release();
    // The driver is a COM object of another class, so the conversion is refused and the old
    // pointer in back is overwritten with null.
    EXPECT_EQ(E_NOINTERFACE, CAdvCIExtControl::FromUnknown(driver_, &back));
    EXPECT_EQ(nullptr, back);

    // With both pointers dropped just the creation reference is left, so AddRef must answer 2 and
    // Release 1.
    ext.Reset();
    unknown.Reset();
    EXPECT_EQ(2u, control_->AddRef());
    EXPECT_EQ(1u, control_->Release());
}

// The smallest object that can aggregate a control: it answers IUnknown itself and passes other
// interfaces to the inner object. It lives on the stack, so its Release counts down without
// deleting.
class OuterObject final : public IUnknown {
public:
    STDMETHODIMP QueryInterface(REFIID iid, void** out) override
    {
        if (IsEqualIID(iid, IID_IUnknown)) {
            *out = static_cast<IUnknown*>(this);
            AddRef();
            return S_OK;
        }
        return inner != nullptr ? inner->QueryInterface(iid, out) : E_NOINTERFACE;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return ++references; }
    STDMETHODIMP_(ULONG) Release() override { return --references; }
    IUnknown* inner = nullptr;
    // Starts at the test's own reference, so a count of 1 means that no one else holds the object.
    ULONG references = 1;
};

TEST_F(ExtControlTest, AggregatedControlDelegatesItsIdentityToTheOuterObject)
{
    OuterObject outer;
    driver_->SetDeviceKind(0);
    CAdvCIExtControl* control = nullptr;
    ASSERT_EQ(S_OK, CAdvCIExtControl::CreateInstance(&control, driver_, &outer));
    // Borrowed without adding a reference. It stands for the creation reference, which the test
    // gives back through it at the end.
    outer.inner = control->InnerUnknown();
    // Just the fixture's reference: unlike a control on its own, an aggregated one does not add to
    // the driver's count.
    EXPECT_EQ(1u, driver_->References()) << "no reference on the outer object's driver";

    // The control's AddRef lands on the outer object, so the answer is that object's count: 1 for
    // the test plus this one.
    EXPECT_EQ(2u, control->AddRef());
    EXPECT_EQ(2u, outer.references);
    control->Release();
    IUnknown* unknown = nullptr;
    ASSERT_EQ(S_OK, control->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&unknown)));
    EXPECT_EQ(static_cast<IUnknown*>(&outer), unknown);
    unknown->Release();

    IAdvCIExtControl* ext = nullptr;
    // The request goes from the outer object to the inner unknown, which returns the control's
    // interface. The reference added for it is counted on the outer object again.
    ASSERT_EQ(S_OK, outer.QueryInterface(IID_IAdvCIExtControl, reinterpret_cast<void**>(&ext)));
    EXPECT_EQ(static_cast<IAdvCIExtControl*>(control), ext);
    EXPECT_EQ(2u, outer.references) << "the reference is the outer object's";
    ext->Release();
    EXPECT_EQ(1u, outer.references);

    // The inner unknown keeps its own count, apart from the outer object's. Releasing through the
    // control's interface would lower the outer count and leave the control alive.
    EXPECT_EQ(0u, outer.inner->Release()) << "the outer object's release ends the control";
    outer.inner = nullptr;
}

// ---- driver-side controls

TEST_F(ExtControlTest, JpegQualitySendsOneRequestPerChange)
{
    Create(3);
    EXPECT_EQ(S_OK, control_->SetJpegQuality(JPEG_FINE));
    // The level is already stored, so the second call succeeds without a request; the count of one
    // below depends on that.
    EXPECT_EQ(S_OK, control_->SetJpegQuality(JPEG_FINE));
    std::vector<Driver::PropertyRecord> sent = driver_->SubmittedRecords();
    ASSERT_EQ(1u, sent.size());
    EXPECT_TRUE(IsEqualGUID(Driver::KSPROPSETID_JpegQuality, sent[0].id.set));
    EXPECT_EQ(0u, sent[0].id.id);
    EXPECT_EQ(2u, sent[0].id.flags);
    uint32_t level = 0;
    // The level stands 32 bytes into the submitted record.
    std::memcpy(&level, reinterpret_cast<const uint8_t*>(&sent[0]) + 32, 4);
    EXPECT_EQ(1u, level);
    // Begins with another level than expected, so the check proves that the call wrote it.
    JPEG_QUALITY_LEVEL stored = JPEG_NORMAL;
    EXPECT_EQ(S_OK, control_->GetJpegQuality(&stored));
    EXPECT_EQ(JPEG_FINE, stored);

    // One value on each side of the valid levels. Neither may reach the driver or replace the
    // stored level.
    EXPECT_EQ(E_INVALIDARG, control_->SetJpegQuality(static_cast<JPEG_QUALITY_LEVEL>(3)));
    EXPECT_EQ(E_INVALIDARG, control_->SetJpegQuality(static_cast<JPEG_QUALITY_LEVEL>(-1)));
    EXPECT_EQ(1u, driver_->SubmittedRecords().size());
    EXPECT_EQ(S_OK, control_->GetJpegQuality(&stored));
    EXPECT_EQ(JPEG_FINE, stored);
    EXPECT_EQ(E_POINTER, control_->GetJpegQuality(nullptr));
}

TEST_F(ExtControlTest, RefusedJpegQualityIsNotStoredSoARetryIsSent)
{
    Create(3);
    // Fails the next submission to the driver's queue, and just that one, so the retry below gets
    // through.
    driver_->FailNext(KsKind::Method, Driver::KSMETHODSETID_DriverQueue, 2, E_ACCESSDENIED);
    EXPECT_EQ(E_ACCESSDENIED, control_->SetJpegQuality(JPEG_NORMAL));
    JPEG_QUALITY_LEVEL stored = JPEG_FINE;
    control_->GetJpegQuality(&stored);
    // Still the level a new control starts with, because the refused one was not stored.
    EXPECT_EQ(JPEG_SUPER_FINE, stored);
    // Had the refused level been stored, this call would count as no change and send nothing.
    EXPECT_EQ(S_OK, control_->SetJpegQuality(JPEG_NORMAL));
    uint32_t level = 0;
    ASSERT_TRUE(driver_->GetJpegQuality(&level));
    EXPECT_EQ(2u, level);
}

TEST_F(ExtControlTest, FeatureOnlyForStabilisation)
{
    Create(0);
    driver_->ClearCalls();
    // Starts at 9, so the zero below shows that a refused query still clears the output.
    ULONG enabled = 9;
    EXPECT_EQ(E_NOTIMPL, control_->SetFeature(static_cast<ADVCI_FEATURE_ID>(3), 1));
    EXPECT_EQ(E_NOTIMPL, control_->GetFeature(static_cast<ADVCI_FEATURE_ID>(8), &enabled));
    EXPECT_EQ(0u, enabled);
    EXPECT_EQ(0u, driver_->CallCount()) << "no driver call for another feature";

    // Any on value is reduced to 1 before it is sent: the 5 arrives as the first word of an
    // eight-byte value.
    EXPECT_EQ(S_OK, control_->SetFeature(FID_VIDEO_STABLIZATION, 5));
    std::vector<Sim::KsCallRecord> calls = driver_->Calls();
    ASSERT_EQ(1u, calls.size());
    EXPECT_TRUE(IsEqualGUID(Driver::KSPROPSETID_Feature, calls[0].set));
    EXPECT_EQ(0u, calls[0].id);
    EXPECT_EQ(2u, calls[0].flags);
    EXPECT_EQ((std::vector<uint8_t>{1, 0, 0, 0, 0, 0, 0, 0}), calls[0].data);

    // A driver value of 3 is reported as 1, so the reading side reduces the value as well.
    driver_->SetPropertyValue(Driver::KSPROPSETID_Feature, 0, {3, 0, 0, 0, 0, 0, 0, 0});
    EXPECT_EQ(S_OK, control_->GetFeature(FID_VIDEO_STABLIZATION, &enabled));
    EXPECT_EQ(1u, enabled);
    // The variable still holds 1 from the successful read, so the zero proves that a failed read
    // resets it.
    driver_->FailNext(KsKind::Property, Driver::KSPROPSETID_Feature, 0, E_FAIL);
    EXPECT_EQ(E_FAIL, control_->GetFeature(FID_VIDEO_STABLIZATION, &enabled));
    EXPECT_EQ(0u, enabled);
    EXPECT_EQ(E_POINTER, control_->GetFeature(FID_VIDEO_STABLIZATION, nullptr));
    EXPECT_EQ(E_NOTIMPL, control_->SetBurstCapture(1));
    // Answers E_NOTIMPL and not E_POINTER, so the pointer is not looked at first.
    EXPECT_EQ(E_NOTIMPL, control_->GetBurstLength(nullptr));
}

TEST_F(ExtControlTest, MuteIsTheCameraControlPrivacyRecordInPlace)
{
    Create(0);
    driver_->ClearCalls();
    // The 5 is reduced to 1, as the word at offset 24 shows below.
    EXPECT_EQ(S_OK, control_->SetMuteMode(5));
    std::vector<Sim::KsCallRecord> calls = driver_->Calls();
    ASSERT_EQ(1u, calls.size());
    EXPECT_TRUE(IsEqualGUID(PROPSETID_VIDCAP_CAMERACONTROL, calls[0].set));
    EXPECT_EQ(8u, calls[0].id);
    EXPECT_EQ(2u, calls[0].flags);
    // Request and data have the same 40 bytes because the record serves as both. The property
    // header fills the first 24, so the value is at 24 and its flags at 28.
    EXPECT_EQ(40u, calls[0].request.size());
    ASSERT_EQ(40u, calls[0].data.size());
    EXPECT_EQ(1u, WordAt(calls[0].data, 24));
    EXPECT_EQ(2u, WordAt(calls[0].data, 28));

    LONG mode = 7;
    EXPECT_EQ(S_OK, control_->GetMuteMode(&mode));
    EXPECT_EQ(1, mode);
    // Arms one failure. The output falls from 1 to 0, so a caller that ignores the error sees the
    // camera as not muted.
    driver_->FailNext(KsKind::Property, PROPSETID_VIDCAP_CAMERACONTROL, 8, E_ACCESSDENIED);
    EXPECT_EQ(E_ACCESSDENIED, control_->GetMuteMode(&mode));
    EXPECT_EQ(0, mode);
    // Armed again because the failure before it was used up by the read.
    driver_->FailNext(KsKind::Property, PROPSETID_VIDCAP_CAMERACONTROL, 8, E_ACCESSDENIED);
    EXPECT_EQ(E_ACCESSDENIED, control_->SetMuteMode(0));
}

TEST_F(ExtControlTest, ThumbnailScaleIsOneOfTheDriversCodes)
{
    Create(0);
    uint32_t code = 0;
    driver_->SetThumbnailScale(4);
    EXPECT_EQ(S_OK, control_->GetThumbnailScale(&code));
    EXPECT_EQ(4u, code);
    driver_->SetThumbnailScale(3);
    // Cleared first, so the zero afterwards shows that the rejected code 3 was not handed out. The
    // driver call itself succeeds; it is the control that turns the value into an error.
    code = 0;
    EXPECT_EQ(Driver::kBadDriverData, control_->GetThumbnailScale(&code));
    EXPECT_EQ(0u, code);
    driver_->FailNext(KsKind::Property, Driver::KSPROPSETID_PE482BC14, 0, E_FAIL);
    EXPECT_EQ(E_FAIL, control_->GetThumbnailScale(&code));
    EXPECT_EQ(E_POINTER, control_->GetThumbnailScale(nullptr));
}

TEST_F(ExtControlTest, PrivateFormatFlagIsANonZeroValue)
{
    Create(0);
    EXPECT_FALSE(control_->GetPrivateFormatFlag());
    // The low 32 bits are zero, so the flag would read as false if the value were cut to 32 bits.
    driver_->SetPrivateFormatFlag(0x100000000ull);
    EXPECT_TRUE(control_->GetPrivateFormatFlag());
    // There is no way to report an error here, so a failed read counts as false even though the
    // driver's value is still set.
    driver_->FailNext(KsKind::Property, Driver::KSPROPSETID_P930BD568, 0, E_FAIL);
    EXPECT_FALSE(control_->GetPrivateFormatFlag());
}

TEST_F(ExtControlTest, CustomMapIsReadBySizeThenContents)
{
    Create(0);
    // Filled with 0 to 47, so a shifted or dropped byte would show in the comparison.
    std::vector<uint8_t> map(48);
    for (size_t i = 0; i < map.size(); ++i)
        map[i] = static_cast<uint8_t>(i);
    driver_->SetCustomMediaTypeMap(1, map);

    ULONG size = 0;
    // A null buffer with size 0 asks for the size: the answer is ERROR_MORE_DATA, with 48 written
    // to size.
    EXPECT_EQ(HRESULT_FROM_WIN32(ERROR_MORE_DATA), control_->GetCustomMediaTypeMap(1, nullptr, &size));
    EXPECT_EQ(48u, size);
    std::vector<Sim::KsCallRecord> calls = driver_->Calls();
    // The request is a 24-byte property header followed by the stream index at offset 24.
    ASSERT_EQ(32u, calls.back().request.size());
    EXPECT_EQ(1u, WordAt(calls.back().request, 24)) << "stream index";

    CustomMediaTypeMapEntry entries[2] = {};
    size = sizeof(entries);
    EXPECT_EQ(S_OK, control_->GetCustomMediaTypeMap(1, entries, &size));
    EXPECT_EQ(48u, size);
    EXPECT_EQ(0, std::memcmp(entries, map.data(), 48));

    size = 0;
    // The map was given to stream 1, so stream 0 has none; that is an error of its own and not an
    // empty map.
    EXPECT_EQ(HRESULT_FROM_WIN32(ERROR_NOT_FOUND), control_->GetCustomMediaTypeMap(0, nullptr, &size));
    // The scripted reply claims 96 bytes where the map has 48. The control must refuse the count
    // instead of passing it on as the size.
    Sim::KsReply lie;
    lie.hasBytesReturned = true;
    lie.bytesReturned = 96;
    driver_->ScriptNext(KsKind::Property, Driver::KSPROPSETID_SensorControl, 19, lie);
    size = sizeof(entries);
    EXPECT_EQ(Driver::kBadDriverData, control_->GetCustomMediaTypeMap(1, entries, &size));
    EXPECT_EQ(E_POINTER, control_->GetCustomMediaTypeMap(1, entries, nullptr));
}

// ---- stream formats

TEST_F(ExtControlTest, UnknownPinIsRefusedAndNothingIsSent)
{
    Create(0);
    driver_->ClearCalls();
    ComPtr<IMFMediaType> type = VideoType(640, 480);
    // This pin has a name and a place in the record, but it cannot be set, just like the null GUID
    // after it.
    EXPECT_EQ(E_FAIL, control_->SetStreamMediaType(PINNAME_ADVCI_STREAM_A, type.Get(), type.Get()));
    EXPECT_EQ(E_FAIL, control_->SetStreamMediaType(GUID_NULL, type.Get(), type.Get()));
    EXPECT_EQ(0u, driver_->CallCount());
}

TEST_F(ExtControlTest, StreamFormatRecordFollowsThePinsAndThePreviewAspect)
{
    Create(0);
    // One call in a sequence. The flag is what the first word of the record must be after that
    // call.
    struct Step {
        const GUID* pin;
        uint32_t width, height;
        uint32_t flag;
    };
    // The order matters because the control remembers earlier sizes. 640x360 matches 1920x1080, as
    // 640 times 1080 equals 1920 times 360, and sets the flag. 640x480 matches 4000x3000 and
    // clears it. 500x500 matches neither and keeps the 0.
    const Step steps[] = {
        {&PINNAME_VIDEO_PREVIEW, 640, 360, 0},    // capture and image sizes not known yet
        {&PINNAME_VIDEO_CAPTURE, 1920, 1080, 1},
        {&PINNAME_IMAGE, 4000, 3000, 0},
        {&PINNAME_VIDEO_PREVIEW, 640, 360, 1},    // the capture's 16:9
        {&PINNAME_VIDEO_PREVIEW, 640, 480, 0},    // the image's 4:3
        {&PINNAME_VIDEO_PREVIEW, 500, 500, 0},    // neither: unchanged
        {&PINNAME_ADVCI_STREAM_B, 1280, 720, 0},
    };
    for (const Step& s : steps) {
        ComPtr<IMFMediaType> type = VideoType(s.width, s.height);
        ASSERT_EQ(S_OK, control_->SetStreamMediaType(*s.pin, type.Get(), type.Get()));
        std::vector<uint8_t> record;
        ASSERT_TRUE(driver_->GetPropertyValue(Driver::KSPROPSETID_P0ACC4AF0, 0, &record));
        // One flag word and five entries of 24 bytes, each a width, a height and a subtype GUID: 4
        // + 5 * 24 = 124.
        ASSERT_EQ(124u, record.size());
        EXPECT_EQ(s.flag, WordAt(record, 0)) << s.width << "x" << s.height;
    }
    std::vector<uint8_t> record;
    driver_->GetPropertyValue(Driver::KSPROPSETID_P0ACC4AF0, 0, &record);
    Driver::StreamFormatInfo info;
    std::memcpy(&info, record.data(), sizeof(info));
    // In pin order: preview, capture, image, stream A, stream B. Preview shows its last size, 500
    // by 500, and stream A stays empty because it was not set.
    const uint32_t sizes[5][2] = {{500, 500}, {1920, 1080}, {4000, 3000}, {0, 0}, {1280, 720}};
    for (int pin = 0; pin < 5; ++pin) {
        EXPECT_EQ(sizes[pin][0], info.entries[pin].width) << pin;
        EXPECT_EQ(sizes[pin][1], info.entries[pin].height) << pin;
        EXPECT_TRUE(IsEqualGUID(pin == 3 ? GUID_NULL : MFVideoFormat_NV12, info.entries[pin].subtype)) << pin;
    }
    std::vector<Sim::KsCallRecord> calls = driver_->Calls();
    EXPECT_EQ(2u, calls.back().flags);
}

TEST_F(ExtControlTest, FaceObjectsLearnTheirPinsTypes)
{
    UseEngineDouble();
    UseFaceDoubles();
    script_.faceSettings = true;
    Create(0);
    ASSERT_NE(nullptr, control_->FaceDetector());
    // Feedback object 0 belongs to the preview pin and 1 to the capture pin; the image pin has
    // none, as the lists below show.
    ASSERT_NE(nullptr, control_->FaceFeedback(0));
    ASSERT_NE(nullptr, control_->FaceFeedback(1));
    EXPECT_EQ(11u, faces_.detectionFirst);
    EXPECT_EQ(22u, faces_.detectionSecond);

    ComPtr<IMFMediaType> preview = VideoType(640, 360);
    ComPtr<IMFMediaType> capture = VideoType(1920, 1080);
    ComPtr<IMFMediaType> image = VideoType(4000, 3000);
    // The second type given with each call. It must not show up in the lists until the engine
    // selects the input type.
    ComPtr<IMFMediaType> alternative = VideoType(1080, 1920);
    control_->SetStreamMediaType(PINNAME_VIDEO_PREVIEW, preview.Get(), alternative.Get());
    control_->SetStreamMediaType(PINNAME_VIDEO_CAPTURE, capture.Get(), alternative.Get());
    control_->SetStreamMediaType(PINNAME_IMAGE, image.Get(), alternative.Get());
    EXPECT_EQ((std::vector<int>{0, 1, 2}), faces_.detectorPins);
    // Compares pointers, not contents: the face objects must get the very type that was passed in.
    // The ComPtrs above keep the types alive, so no address is used twice.
    EXPECT_EQ((std::vector<IMFMediaType*>{preview.Get(), capture.Get(), image.Get()}), faces_.detectorTypes);
    EXPECT_EQ((std::vector<IMFMediaType*>{preview.Get()}), faces_.feedbackTypes[0]);
    EXPECT_EQ((std::vector<IMFMediaType*>{capture.Get()}), faces_.feedbackTypes[1]);
    EXPECT_EQ((std::vector<int>{0, 1, 2}), script_.enhancementPins);

    // Changed after creation and after earlier calls, so the engine's choice has to be asked for
    // again with each format.
    script_.selectsInputType = true;
    control_->SetStreamMediaType(PINNAME_VIDEO_PREVIEW, preview.Get(), alternative.Get());
    EXPECT_EQ(alternative.Get(), faces_.detectorTypes.back());
    EXPECT_EQ(alternative.Get(), faces_.feedbackTypes[0].back());
}

TEST_F(ExtControlTest, Kind2EngineGetsNoEnhancementTypes)
{
    UseEngineDouble();
    UseFaceDoubles();
    Create(2);
    EXPECT_EQ(nullptr, control_->FaceDetector()) << "face objects only for the main engine kinds";
    ComPtr<IMFMediaType> type = VideoType(640, 480);
    // Still succeeds: an engine of this kind is passed over for the enhancement type, which is no
    // reason to refuse the format.
    ASSERT_EQ(S_OK, control_->SetStreamMediaType(PINNAME_VIDEO_PREVIEW, type.Get(), type.Get()));
    EXPECT_TRUE(script_.enhancementPins.empty());
}

// ---- face feedback and face detector value

TEST_F(ExtControlTest, FaceFeedbackModeSendsTheConfigurationWhenOn)
{
    UseEngineDouble();
    UseFaceDoubles();
    Create(0);
    // Just 0 and 1 are valid modes, and anything else is refused.
    uint32_t mode = 2;
    EXPECT_EQ(E_FAIL, control_->SetFDFBMode(&mode));
    EXPECT_EQ(E_POINTER, control_->SetFDFBMode(nullptr));

    mode = 1;
    ASSERT_EQ(S_OK, control_->SetFDFBMode(&mode));
    std::vector<uint8_t> config = driver_->FdfbConfig();
    ASSERT_EQ(148u, config.size());
    EXPECT_EQ(0u, WordAt(config, 0));
    // The same 13 goes to the driver and to both feedback objects, as the log below shows.
    EXPECT_EQ(13u, WordAt(config, 8));
    // The capture pin's object comes before the preview's, and each one is enabled before it is
    // configured.
    EXPECT_EQ((std::vector<std::string>{"enable1 1", "config1 13", "enable0 1", "config0 13"}), faces_.feedbackLog);

    faces_.feedbackLog.clear();
    mode = 0;
    ASSERT_EQ(S_OK, control_->SetFDFBMode(&mode));
    // Still the one call from switching on: switching off does not send the configuration again
    // and just disables the objects.
    EXPECT_EQ(1u, Calls(KsKind::Method, Driver::KSMETHODSETID_P3BA5BE81, 1));
    EXPECT_EQ((std::vector<std::string>{"enable1 0", "enable0 0"}), faces_.feedbackLog);

    faces_.feedbackLog.clear();
    driver_->FailNext(KsKind::Method, Driver::KSMETHODSETID_P3BA5BE81, 1, E_ACCESSDENIED);
    mode = 1;
    EXPECT_EQ(E_ACCESSDENIED, control_->SetFDFBMode(&mode));
    // The driver is asked first, so its refusal leaves the feedback objects untouched.
    EXPECT_TRUE(faces_.feedbackLog.empty());
}

TEST_F(ExtControlTest, FaceDetectorValueNeedsADetector)
{
    // Three cases with different answers: a kind without an engine is E_NOTIMPL, a main kind
    // without a detector is E_FAIL, and with a detector the value reaches its settings.
    Create(3);
    EXPECT_EQ(E_NOTIMPL, control_->SetFaceDetectorValue(5));
    // Released and cleared by hand, because the next Create would overwrite the pointer and leak
    // the control.
    control_->Release();
    control_ = nullptr;

    Create(0);
    EXPECT_EQ(E_FAIL, control_->SetFaceDetectorValue(5)) << "no face detector";
    control_->Release();
    control_ = nullptr;

    // Installed last, since the two cases above depend on there being no factories.
    UseEngineDouble();
    UseFaceDoubles();
    Create(0);
    EXPECT_EQ(S_OK, control_->SetFaceDetectorValue(5));
    EXPECT_EQ(5u, faces_.settingsValue);
}

// ---- Direct3D device and frame-buffer pool

struct PoolLog {
    int made = 0;
    int destroyed = 0;
    ID3D11Device* device = nullptr;
};
// Global because the hooks are plain functions without a context argument.
PoolLog g_pools;

// The pool is really a heap-allocated int behind a cast pointer. It may be compared and destroyed
// but not used as a pool, and DestroyPool has to cast it back before deleting it.
FrameBufferPool* MakePool(ID3D11Device* device)
{
    ++g_pools.made;
    g_pools.device = device;
    return reinterpret_cast<FrameBufferPool*>(new int(g_pools.made));
}

void DestroyPool(FrameBufferPool* pool)
{
    ++g_pools.destroyed;
    delete reinterpret_cast<int*>(pool);
}

TEST_F(ExtControlTest, DeviceChangeReplacesThePoolAndReachesTheFeedbackObjects)
{
    UseEngineDouble();
    UseFaceDoubles();
    Create(0);
    // An address with no device behind it. It is passed along and compared, so nothing in this
    // test may call through it.
    auto* device = reinterpret_cast<ID3D11Device*>(uintptr_t{0x1000});
    EXPECT_EQ(E_POINTER, control_->SetD3DDevice(nullptr));

    // With no hooks installed the device is still accepted and passed to the feedback objects;
    // there is just no pool.
    EXPECT_EQ(S_OK, control_->SetD3DDevice(device)) << "without a pool maker";
    EXPECT_EQ(nullptr, control_->GetFrameBufferPool());
    EXPECT_EQ((std::vector<std::string>{"device1 0", "device0 0"}), faces_.feedbackLog) << "capture pin first";

    g_pools = {};
    // Installed after the control was created and had taken a device, so the hooks must be looked
    // up again when a device is set.
    CAdvCIExtControl::SetFrameBufferPoolHooks({MakePool, DestroyPool});
    ASSERT_EQ(S_OK, control_->SetD3DDevice(device));
    EXPECT_EQ(device, g_pools.device);
    // A second owner of the first pool, as a reader of frames would be while the device changes.
    std::shared_ptr<FrameBufferPool> first = control_->GetFrameBufferPool();
    ASSERT_NE(nullptr, first);

    // Even the same device again makes a new pool, so the number made rises to 2.
    ASSERT_EQ(S_OK, control_->SetD3DDevice(device));
    EXPECT_EQ(2, g_pools.made);
    EXPECT_NE(first, control_->GetFrameBufferPool());
    EXPECT_EQ(0, g_pools.destroyed) << "a reader still holds the old pool";
    // The control dropped the old pool when it took the new one, so this was the last owner and
    // the pool is destroyed now.
    first.reset();
    EXPECT_EQ(1, g_pools.destroyed);
    // Deleting the control ends its hold on the second pool. As the test kept no copy of that one,
    // the number destroyed reaches 2.
    control_->Release();
    control_ = nullptr;
    EXPECT_EQ(2, g_pools.destroyed);
}

}  // namespace
