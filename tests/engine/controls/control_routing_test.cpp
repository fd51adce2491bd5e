// The control interfaces of the real engine reached by QueryInterface on the shared camera
// control and on the filter's media-interface object: the engine's own objects, with the
// control's identity and reference count, each changing the engine's 3A inputs.
#include <gtest/gtest.h>

#include <windows.h>

#include <atomic>

#include "engine/ext_control.h"
#include "engine/setup/engine_3a.h"
#include "platform/com/module.h"
#include "plugin/ks_plugin.h"
#include "sim/sim_driver.h"
#include "support/sim_engine_test.h"

namespace {

class ControlRoutingTest : public TestSupport::SimEngineTest {
protected:
    static void SetUpTestSuite()
    {
        StartSuite(L"qv_control_routing");
        // The filter object locks the server module while it lives.
        static Com::ModuleBase module(GUID_NULL, nullptr, 0);
    }
    void SetUp() override
    {
        SimEngineTest::SetUp();
        CAdvCIExtControl::SetEngineFactory(&Engine::CAdvCI3A::Create);
    }
    void TearDown() override
    {
        CAdvCIExtControl::SetEngineFactory(nullptr);
        SimEngineTest::TearDown();
    }
    static Engine::CAdvCI3A& EngineOf(CAdvCIExtControl* control)
    {
        return *static_cast<Engine::CAdvCI3A*>(control->Engine());
    }
};

// Stands for the filter proxy: its own IUnknown, the driver's IKsControl, the inner object's
// interfaces.
class FilterOuter final : public IUnknown {
public:
    explicit FilterOuter(IKsControl* driver) : driver_(driver) {}
    STDMETHODIMP QueryInterface(REFIID iid, void** out) override
    {
        *out = nullptr;
        if (IsEqualIID(iid, IID_IUnknown)) {
            *out = this;
            AddRef();
            return S_OK;
        }
        if (IsEqualIID(iid, __uuidof(IKsControl)))
            return driver_->QueryInterface(iid, out);
        return inner != nullptr ? inner->QueryInterface(iid, out) : E_NOINTERFACE;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return ++references; }
    STDMETHODIMP_(ULONG) Release() override { return --references; }

    std::atomic<ULONG> references{1};
    IUnknown* inner = nullptr;

private:
    IKsControl* driver_;
};

TEST_F(ControlRoutingTest, SharedControlHandsOutTheEnginesInterfaces)
{
    CAdvCIExtControl* control = nullptr;
    ASSERT_EQ(S_OK, CAdvCIExtControl::CreateInstance(&control, driver, nullptr));
    IAdvCIAEControl* ae = nullptr;
    ASSERT_EQ(S_OK, control->QueryInterface(IID_IAdvCIAEControl, reinterpret_cast<void**>(&ae)));
    ASSERT_NE(nullptr, ae);
    // The control's reference count: one from creation, one from the query.
    EXPECT_EQ(3u, ae->AddRef());
    EXPECT_EQ(2u, control->Release());
    // Its identity is the control's.
    IUnknown* viaControl = nullptr;
    IUnknown* viaAe = nullptr;
    ASSERT_EQ(S_OK, control->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&viaControl)));
    ASSERT_EQ(S_OK, ae->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&viaAe)));
    EXPECT_EQ(viaControl, viaAe);
    viaAe->Release();
    IAdvCIExtControl* back = nullptr;
    ASSERT_EQ(S_OK, ae->QueryInterface(IID_IAdvCIExtControl, reinterpret_cast<void**>(&back)));
    EXPECT_EQ(static_cast<IAdvCIExtControl*>(control), back);
    back->Release();

    ASSERT_EQ(S_OK, ae->SetEVCompensation(1.0f));
    {
        Sync::ScopedLock guard(EngineOf(control).Lock3A());
        EXPECT_EQ(1.0f, EngineOf(control).Loop().AeInput().ev_shift);
    }
    Driver::PropertyRecord record;
    EXPECT_TRUE(driver->LastSubmitted(KSPROPERTYSETID_ExtendedCameraControl, 16, &record));

    // The other four from the control and from one another, all with the control's identity.
    for (const IID* iid :
         {&IID_IAdvCIAWBControl, &IID_IAdvCIAFControl, &IID_IAdvCIFlashControl, &IID_IAdvCITuningControl}) {
        IUnknown* object = nullptr;
        ASSERT_EQ(S_OK, control->QueryInterface(*iid, reinterpret_cast<void**>(&object)));
        IUnknown* sibling = nullptr;
        ASSERT_EQ(S_OK, object->QueryInterface(IID_IAdvCIAEControl, reinterpret_cast<void**>(&sibling)));
        EXPECT_EQ(static_cast<IUnknown*>(ae), sibling);
        IUnknown* identity = nullptr;
        ASSERT_EQ(S_OK, object->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&identity)));
        EXPECT_EQ(viaControl, identity);
        identity->Release();
        sibling->Release();
        object->Release();
    }
    void* other = reinterpret_cast<void*>(1);
    EXPECT_EQ(E_NOINTERFACE, ae->QueryInterface(IID_IAdvCIExtension, &other));
    EXPECT_EQ(nullptr, other);

    // The scene and colour effect of IAdvCIExtControl are the engine's.
    EXPECT_EQ(S_OK, control->SetSceneMode(SCENE_MODE_SPORTS));
    ADVCI_SCENE_MODE scene = SCENE_MODE_AUTO;
    EXPECT_EQ(S_OK, control->GetSceneMode(&scene));
    EXPECT_EQ(SCENE_MODE_SPORTS, scene);
    EXPECT_TRUE(driver->LastSubmitted(KSPROPERTYSETID_ExtendedCameraControl, 7, &record));
    EXPECT_EQ(S_OK, control->SetColorFX(COLORFX_SkinWhiten_High));
    ADVCI_COLOR_EFFECT effect = COLORFX_None;
    EXPECT_EQ(S_OK, control->GetColorFX(&effect));
    EXPECT_EQ(COLORFX_SkinWhiten_High, effect);
    EXPECT_EQ(E_INVALIDARG, control->SetColorFX(static_cast<ADVCI_COLOR_EFFECT>(9)));

    viaControl->Release();
    EXPECT_EQ(1u, ae->Release());
    EXPECT_EQ(0u, control->Release());
    EXPECT_EQ(0, CAdvCIExtControl::LiveCount());
}

TEST_F(ControlRoutingTest, FilterObjectDelegatesToItsControl)
{
    FilterOuter filter(driver);
    ASSERT_EQ(S_OK, CKSPlugin::CreateInstance(&filter, IID_IUnknown, reinterpret_cast<void**>(&filter.inner)));
    IAdvCIAEControl* ae = nullptr;
    ASSERT_EQ(S_OK, filter.inner->QueryInterface(IID_IAdvCIAEControl, reinterpret_cast<void**>(&ae)));
    ASSERT_NE(nullptr, ae);
    // The reference went to the filter, the controlling object.
    EXPECT_EQ(2u, filter.references.load());
    LONG lo = 0, hi = 0;
    EXPECT_EQ(S_OK, ae->GetExposureRange(ADVCI_EXPOSURE_PARAM_TIME, ADVCI_EXPOSURE_RANGE_NORMAL, &lo, &hi));
    EXPECT_EQ(-11, lo);
    for (const IID* iid :
         {&IID_IAdvCIAWBControl, &IID_IAdvCIAFControl, &IID_IAdvCIFlashControl, &IID_IAdvCITuningControl}) {
        IUnknown* object = nullptr;
        ASSERT_EQ(S_OK, filter.inner->QueryInterface(*iid, reinterpret_cast<void**>(&object)));
        object->Release();
    }
    ae->Release();
    EXPECT_EQ(1u, filter.references.load());
    filter.inner->Release();
    filter.inner = nullptr;
    EXPECT_EQ(0, CAdvCIExtControl::LiveCount());
}

}  // namespace
