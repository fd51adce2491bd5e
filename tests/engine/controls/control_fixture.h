// The control interfaces on records of the test's own: an AE, AF and AWB input, two runtime
// records, the engine's control values and configuration, a 3A lock, live values the test
// sets, and a driver that records every record submitted to its request queue and every
// property set straight on it, in order, and can fail the next ones.
#pragma once

#include <gtest/gtest.h>

#include <windows.h>
#include <oleauto.h>

#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

#include "engine/controls/control_set.h"
#include "engine/driver_protocol.h"

namespace ControlTest {

// One call the driver received: a queued record (method) or a property SET.
struct DriverCall {
    bool queued = false;
    GUID set = {};
    uint32_t id = 0;
    std::vector<uint8_t> bytes;  // the 808-byte record, or the property's value

    uint32_t U32(size_t offset) const
    {
        uint32_t v = 0;
        if (offset + 4 <= bytes.size())
            std::memcpy(&v, bytes.data() + offset, 4);
        return v;
    }
    uint64_t U64(size_t offset) const
    {
        uint64_t v = 0;
        if (offset + 8 <= bytes.size())
            std::memcpy(&v, bytes.data() + offset, 8);
        return v;
    }
};

class RecordingDriver final : public IKsControl {
public:
    STDMETHODIMP QueryInterface(REFIID iid, void** out) override
    {
        if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, __uuidof(IKsControl))) {
            *out = static_cast<IKsControl*>(this);
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return 2; }
    STDMETHODIMP_(ULONG) Release() override { return 1; }
    STDMETHODIMP KsProperty(PKSPROPERTY property, ULONG, LPVOID data, ULONG length, ULONG* returned) override
    {
        const Driver::KsIdentifier* id = reinterpret_cast<const Driver::KsIdentifier*>(property);
        DriverCall call;
        call.set = id->set;
        call.id = id->id;
        const uint8_t* p = static_cast<const uint8_t*>(data);
        call.bytes.assign(p, p + length);
        if (returned != nullptr)
            *returned = 0;
        return Record(std::move(call));
    }
    STDMETHODIMP KsMethod(PKSMETHOD, ULONG, LPVOID data, ULONG length, ULONG* returned) override
    {
        if (length != sizeof(Driver::PropertyRecord))
            return E_INVALIDARG;
        const Driver::PropertyRecord* record = static_cast<const Driver::PropertyRecord*>(data);
        DriverCall call;
        call.queued = true;
        call.set = record->id.set;
        call.id = record->id.id;
        const uint8_t* p = static_cast<const uint8_t*>(data);
        call.bytes.assign(p, p + length);
        if (returned != nullptr)
            *returned = 0;
        return Record(std::move(call));
    }
    STDMETHODIMP KsEvent(PKSEVENT, ULONG, LPVOID, ULONG, ULONG*) override { return E_NOTIMPL; }

    // The next n calls fail with this result (and are still recorded).
    void FailNext(int n, HRESULT result)
    {
        std::lock_guard<std::mutex> guard(lock_);
        failures_ = n;
        failure_ = result;
    }
    // Every call of this set and id fails with this result (and is still recorded).
    void FailSet(const GUID& set, uint32_t id, HRESULT result)
    {
        std::lock_guard<std::mutex> guard(lock_);
        failSet_ = set;
        failId_ = id;
        failSetResult_ = result;
    }
    std::vector<DriverCall> Calls() const
    {
        std::lock_guard<std::mutex> guard(lock_);
        return calls_;
    }
    void Clear()
    {
        std::lock_guard<std::mutex> guard(lock_);
        calls_.clear();
    }

private:
    HRESULT Record(DriverCall&& call)
    {
        std::lock_guard<std::mutex> guard(lock_);
        const bool failedSet = FAILED(failSetResult_) && IsEqualGUID(call.set, failSet_) && call.id == failId_;
        calls_.push_back(std::move(call));
        if (failedSet)
            return failSetResult_;
        if (failures_ > 0) {
            --failures_;
            return failure_;
        }
        return S_OK;
    }

    mutable std::mutex lock_;
    std::vector<DriverCall> calls_;
    int failures_ = 0;
    HRESULT failure_ = S_OK;
    GUID failSet_ = {};
    uint32_t failId_ = 0;
    HRESULT failSetResult_ = S_OK;
};

struct TestHooks final : Engine::ControlHooks {
    bool FrameSize(uint32_t* w, uint32_t* h) const override
    {
        *w = width;
        *h = height;
        return width != 0 && height != 0;
    }
    float ZoomFactor() const override { return zoom; }
    void AppliedExposure(uint32_t* timeUs, uint16_t* isoOut) const override
    {
        *timeUs = appliedTimeUs;
        *isoOut = appliedIso;
    }
    bool AutoFocusAvailable() const override { return autoFocus; }
    bool FocusCalibrationLimits(int32_t* first, int32_t* second) const override
    {
        *first = limits[0];
        *second = limits[1];
        return hasLimits;
    }

    uint32_t width = 1920;
    uint32_t height = 1080;
    float zoom = 1.0f;
    uint32_t appliedTimeUs = 0;
    uint16_t appliedIso = 0;
    bool autoFocus = true;
    bool hasLimits = false;
    int32_t limits[2] = {};
};

// The records as the engine starts them.
class ControlFixture : public ::testing::Test {
protected:
    ControlFixture()
    {
        ae.flicker_mode = 3;
        ae.manual_exposure_time_us = -1;
        ae.manual_iso = -1;
        config.isoMin = 100;
        config.isoMax = 1600;
    }

    // The set over the records; call after changing the configuration.
    Engine::ControlSet& Make()
    {
        Engine::ControlContext context;
        context.lock = &lock;
        context.driver = &driver;
        context.ae = &ae;
        context.af = &af;
        context.awb = &awb;
        context.mainParams = &mainParams;
        context.secondParams = &secondParams;
        context.controls = &controls;
        context.powerLineMode = &powerLine;
        context.config = &config;
        context.hooks = &hooks;
        set.reset(new Engine::ControlSet(context));
        return *set;
    }
    void Platform(uint32_t tag, DeviceKind kind = DeviceKind::Main, uint32_t irSensor = 0)
    {
        config.moduleInfo.platformTag = tag;
        config.deviceKind = kind;
        config.irSensorFlag = irSensor;
    }
    std::vector<DriverCall> Queued(const GUID& propertySet, uint32_t id) const
    {
        std::vector<DriverCall> out;
        for (const DriverCall& c : driver.Calls())
            if (c.queued && IsEqualGUID(c.set, propertySet) && c.id == id)
                out.push_back(c);
        return out;
    }

    RecordingDriver driver;
    Sync::CriticalSection lock;
    qv_oxa_ae_input ae = {};
    qv_oxa_af_input af = {};
    qv_oxa_awb_input awb = {};
    NPX3WEXRuntimeParams mainParams = {};
    NPX3WEXRuntimeParams secondParams = {};
    Engine::EngineControls controls;
    uint32_t powerLine = 3;
    Engine::EngineConfig config;
    TestHooks hooks;
    std::unique_ptr<Engine::ControlSet> set;
};

// A one-dimensional SAFEARRAY of LONGs with these bounds (or of another element size).
inline SAFEARRAY* MakeWindow(LONG count, LONG lower = 0, VARTYPE type = VT_I4)
{
    SAFEARRAYBOUND bound = {static_cast<ULONG>(count), lower};
    return SafeArrayCreate(type, 1, &bound);
}

inline void FillWindow(SAFEARRAY* window, LONG left, LONG right, LONG top, LONG bottom)
{
    LONG* data = nullptr;
    ASSERT_EQ(S_OK, SafeArrayAccessData(window, reinterpret_cast<void**>(&data)));
    data[0] = left;
    data[1] = right;
    data[2] = top;
    data[3] = bottom;
    data[4] = 0x5A5A;
    SafeArrayUnaccessData(window);
}

}  // namespace ControlTest
