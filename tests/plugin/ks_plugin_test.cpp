// The filter's media-interface object, aggregated into a stand-in for the filter proxy that
// exposes the simulated driver's IKsControl.
#include "tests/plugin/transform_fixture.h"

#include "engine/driver_protocol.h"
#include "plugin/ks_plugin.h"

namespace TransformTest {
namespace {

// The controlling object: its own IUnknown, the driver's IKsControl, optionally a transform,
// and the inner object's interfaces.
class FilterDouble final : public IUnknown {
public:
    FilterDouble(IKsControl* driver, IMFTransform* transform) : driver_(driver), transform_(transform) {}
    STDMETHODIMP QueryInterface(REFIID iid, void** out) override
    {
        *out = nullptr;
        if (IsEqualIID(iid, IID_IUnknown)) {
            *out = this;
            AddRef();
            return S_OK;
        }
        if (IsEqualIID(iid, __uuidof(IKsControl)) && driver_ != nullptr)
            return driver_->QueryInterface(iid, out);
        if (IsEqualIID(iid, __uuidof(IMFTransform)))
            return transform_ != nullptr ? transform_->QueryInterface(iid, out) : E_NOINTERFACE;
        return inner != nullptr ? inner->QueryInterface(iid, out) : E_NOINTERFACE;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return ++references; }
    STDMETHODIMP_(ULONG) Release() override { return --references; }

    std::atomic<ULONG> references{1};
    IUnknown* inner = nullptr;

private:
    IKsControl* driver_;
    IMFTransform* transform_;
};

class KSPluginTest : public TransformFixture {
protected:
    HRESULT Aggregate(FilterDouble& filter)
    {
        return CKSPlugin::CreateInstance(&filter, IID_IUnknown, reinterpret_cast<void**>(&filter.inner));
    }
};

TEST_F(KSPluginTest, RefusesAPipelineTransformAsHost)
{
    EngineScript& engine = NewEngine();
    MakeCamera(&engine);
    FilterDouble host(driver_, device_);
    EXPECT_EQ(Aggregate(host), E_FAIL);
    EXPECT_EQ(host.inner, nullptr);
    FilterDouble noDriver(nullptr, nullptr);
    EXPECT_EQ(Aggregate(noDriver), E_NOINTERFACE);
    EXPECT_EQ(CAdvCIExtControl::LiveCount(), 0);
    EXPECT_EQ(host.references.load(), 1u);

    // Only aggregated for IUnknown.
    FilterDouble filter(driver_, nullptr);
    void* out = reinterpret_cast<void*>(1);
    EXPECT_EQ(CKSPlugin::CreateInstance(&filter, IID_IAdvCIExtControl, &out), CLASS_E_NOAGGREGATION);
    EXPECT_EQ(out, nullptr);
}

TEST_F(KSPluginTest, ForwardsToItsOwnStartedControl)
{
    EngineScript& engine = NewEngine();
    MakeCamera(&engine);
    FilterDouble filter(driver_, nullptr);
    ASSERT_EQ(Aggregate(filter), S_OK);
    ASSERT_NE(filter.inner, nullptr);
    EXPECT_EQ(CAdvCIExtControl::LiveCount(), 1);
    EXPECT_EQ(engine.startCalls.load(), 1);
    std::vector<uint8_t> word;
    ASSERT_TRUE(driver_->GetPropertyValue(Driver::KSPROPSETID_P8D696B3E, Driver::kFilterInstanceWord, &word));
    EXPECT_EQ(word, std::vector<uint8_t>({1, 0, 0, 0}));
    // Not the pins' shared control.
    EXPECT_FALSE(SUCCEEDED(device_->DeviceAttributes()->GetItem(MF_ADVCI_SHARED_EXTCONTROL, nullptr)));

    {
        ComPtr<IAdvCIExtControl> control;
        ASSERT_EQ(filter.inner->QueryInterface(IID_PPV_ARGS(&control)), S_OK);
        // Its references are the filter's.
        EXPECT_EQ(filter.references.load(), 2u);
        EXPECT_EQ(control->SetSceneMode(static_cast<ADVCI_SCENE_MODE>(3)), S_OK);
        EXPECT_EQ(engine.scenesSet, std::vector<ADVCI_SCENE_MODE>{static_cast<ADVCI_SCENE_MODE>(3)});
        ADVCI_SCENE_MODE mode = static_cast<ADVCI_SCENE_MODE>(0);
        EXPECT_EQ(control->GetSceneMode(&mode), S_OK);
        EXPECT_EQ(mode, static_cast<ADVCI_SCENE_MODE>(3));
        ADVCI_COLOR_EFFECT effect = {};
        EXPECT_EQ(control->GetColorFX(&effect), E_NOTIMPL);
        JPEG_QUALITY_LEVEL level = {};
        EXPECT_EQ(control->GetJpegQuality(&level), E_NOTIMPL);
        EXPECT_EQ(control->SetJpegQuality(level), E_NOTIMPL);
        LONG burst = 0;
        EXPECT_EQ(control->GetBurstCapture(&burst), E_NOTIMPL);
        EXPECT_EQ(control->SetBurstLength(3), E_NOTIMPL);
    }

    // The control interfaces come from the control's engine.
    void* af = nullptr;
    ASSERT_EQ(filter.inner->QueryInterface(IID_IAdvCIAFControl, &af), S_OK);
    EXPECT_EQ(af, static_cast<void*>(&engine.afControl));
    EXPECT_EQ(engine.afControl.references.load(), 2u);
    static_cast<IUnknown*>(af)->Release();
    void* other = reinterpret_cast<void*>(1);
    EXPECT_EQ(filter.inner->QueryInterface(IID_IAdvCIAEControl, &other), E_NOINTERFACE);
    EXPECT_EQ(other, nullptr);
    other = reinterpret_cast<void*>(1);
    EXPECT_EQ(filter.inner->QueryInterface(__uuidof(IMFTransform), &other), E_NOINTERFACE);
    EXPECT_EQ(other, nullptr);
    EXPECT_EQ(filter.inner->QueryInterface(IID_IAdvCIExtControl, nullptr), E_POINTER);

    filter.inner->Release();
    filter.inner = nullptr;
    EXPECT_EQ(CAdvCIExtControl::LiveCount(), 0);
    EXPECT_EQ(engine.uninitCalls.load(), 1);
    EXPECT_EQ(filter.references.load(), 1u);
}

}  // namespace
}  // namespace TransformTest
