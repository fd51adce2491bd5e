// The sensor platform's stand-in (see qv_sensors.h): one manager class, one collection class,
// one accelerometer per process and a report per reading.
#include <initguid.h>

#include "platform/sensors/qv_sensors.h"

#include <propvarutil.h>
#include <sensors.h>

#include <atomic>
#include <mutex>

namespace {

struct Reading {
    double x = 0, y = -1, z = 0;
    SYSTEMTIME time = {};
};

struct Device {
    std::mutex lock;
    BOOL present = TRUE;
    SensorState state = SENSOR_STATE_READY;
    Reading reading;
    HRESULT failNext = S_OK;
    ISensorEvents* sink = nullptr;  // held
    ULONG callsAfterRelease = 0;
};

Device& Dev()
{
    static Device device;
    return device;
}

// {4D3F3A1E-6C0B-4B6E-9E41-2A7C0E5B9D11}: the stand-in accelerometer's id.
const GUID kSensorId = {0x4d3f3a1e, 0x6c0b, 0x4b6e, {0x9e, 0x41, 0x2a, 0x7c, 0x0e, 0x5b, 0x9d, 0x11}};

SYSTEMTIME Now()
{
    SYSTEMTIME t;
    GetSystemTime(&t);
    return t;
}

template <class Interface>
class Counted : public Interface {
public:
    virtual ~Counted() = default;
    STDMETHODIMP_(ULONG) AddRef() override { return ++refs_; }
    STDMETHODIMP_(ULONG) Release() override
    {
        const ULONG left = --refs_;
        if (left == 0)
            delete this;
        return left;
    }
    STDMETHODIMP QueryInterface(REFIID iid, void** out) override
    {
        if (out == nullptr)
            return E_POINTER;
        if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, __uuidof(Interface))) {
            *out = static_cast<Interface*>(this);
            AddRef();
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }

private:
    std::atomic<ULONG> refs_{1};
};

class Report final : public Counted<ISensorDataReport> {
public:
    explicit Report(const Reading& r) : reading_(r) {}
    STDMETHODIMP GetTimestamp(SYSTEMTIME* time) override
    {
        if (time == nullptr)
            return E_POINTER;
        *time = reading_.time;
        return S_OK;
    }
    STDMETHODIMP GetSensorValue(REFPROPERTYKEY key, PROPVARIANT* value) override
    {
        if (value == nullptr)
            return E_POINTER;
        {
            Device& d = Dev();
            std::lock_guard<std::mutex> guard(d.lock);
            if (FAILED(d.failNext)) {
                const HRESULT hr = d.failNext;
                d.failNext = S_OK;
                return hr;
            }
        }
        if (!IsEqualGUID(key.fmtid, SENSOR_DATA_TYPE_ACCELERATION_X_G.fmtid) || key.pid < 2 || key.pid > 4)
            return HRESULT_FROM_WIN32(ERROR_NOT_FOUND);
        PropVariantInit(value);
        value->vt = VT_R8;
        value->dblVal = key.pid == 2 ? reading_.x : (key.pid == 3 ? reading_.y : reading_.z);
        return S_OK;
    }
    STDMETHODIMP GetSensorValues(IPortableDeviceKeyCollection*, IPortableDeviceValues**) override { return E_NOTIMPL; }

private:
    Reading reading_;
};

// The one accelerometer: it lives with the module; its count tells whether anybody holds it.
class Accelerometer final : public ISensor {
public:
    STDMETHODIMP QueryInterface(REFIID iid, void** out) override
    {
        if (out == nullptr)
            return E_POINTER;
        if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_ISensor)) {
            *out = static_cast<ISensor*>(this);
            AddRef();
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return ++refs_; }
    STDMETHODIMP_(ULONG) Release() override { return refs_ == 0 ? 0 : --refs_; }

    STDMETHODIMP GetID(SENSOR_ID* id) override
    {
        Use();
        if (id == nullptr)
            return E_POINTER;
        *id = kSensorId;
        return S_OK;
    }
    STDMETHODIMP GetCategory(SENSOR_CATEGORY_ID* category) override
    {
        Use();
        if (category == nullptr)
            return E_POINTER;
        *category = SENSOR_CATEGORY_MOTION;
        return S_OK;
    }
    STDMETHODIMP GetType(SENSOR_TYPE_ID* type) override
    {
        Use();
        if (type == nullptr)
            return E_POINTER;
        *type = SENSOR_TYPE_ACCELEROMETER_3D;
        return S_OK;
    }
    STDMETHODIMP GetFriendlyName(BSTR*) override { return Unused(); }
    STDMETHODIMP GetProperty(REFPROPERTYKEY, PROPVARIANT*) override { return Unused(); }
    STDMETHODIMP GetProperties(IPortableDeviceKeyCollection*, IPortableDeviceValues**) override { return Unused(); }
    STDMETHODIMP GetSupportedDataFields(IPortableDeviceKeyCollection**) override { return Unused(); }
    STDMETHODIMP SetProperties(IPortableDeviceValues*, IPortableDeviceValues**) override { return Unused(); }
    STDMETHODIMP SupportsDataField(REFPROPERTYKEY, VARIANT_BOOL*) override { return Unused(); }
    STDMETHODIMP GetState(SensorState* state) override
    {
        Use();
        if (state == nullptr)
            return E_POINTER;
        Device& d = Dev();
        std::lock_guard<std::mutex> guard(d.lock);
        *state = d.state;
        return S_OK;
    }
    STDMETHODIMP GetData(ISensorDataReport** report) override
    {
        Use();
        if (report == nullptr)
            return E_POINTER;
        Device& d = Dev();
        std::lock_guard<std::mutex> guard(d.lock);
        if (d.state != SENSOR_STATE_READY)
            return HRESULT_FROM_WIN32(ERROR_NOT_READY);
        *report = new (std::nothrow) Report(d.reading);
        return *report != nullptr ? S_OK : E_OUTOFMEMORY;
    }
    STDMETHODIMP SupportsEvent(REFGUID, VARIANT_BOOL*) override { return Unused(); }
    STDMETHODIMP GetEventInterest(GUID**, ULONG*) override { return Unused(); }
    STDMETHODIMP SetEventInterest(GUID*, ULONG) override { return Unused(); }
    STDMETHODIMP SetEventSink(ISensorEvents* sink) override
    {
        Use();
        if (sink != nullptr)
            sink->AddRef();
        ISensorEvents* old = nullptr;
        {
            Device& d = Dev();
            std::lock_guard<std::mutex> guard(d.lock);
            old = d.sink;
            d.sink = sink;
        }
        if (old != nullptr)
            old->Release();
        return S_OK;
    }

private:
    void Use()
    {
        if (refs_ == 0) {
            Device& d = Dev();
            std::lock_guard<std::mutex> guard(d.lock);
            ++d.callsAfterRelease;
        }
    }
    HRESULT Unused()
    {
        Use();
        return E_NOTIMPL;
    }
    std::atomic<ULONG> refs_{0};
};

Accelerometer& TheSensor()
{
    static Accelerometer sensor;
    return sensor;
}

class Collection final : public Counted<ISensorCollection> {
public:
    explicit Collection(bool withSensor) : withSensor_(withSensor) {}
    STDMETHODIMP GetAt(ULONG index, ISensor** sensor) override
    {
        if (sensor == nullptr)
            return E_POINTER;
        if (!withSensor_ || index != 0)
            return E_INVALIDARG;
        *sensor = &TheSensor();
        (*sensor)->AddRef();
        return S_OK;
    }
    STDMETHODIMP GetCount(ULONG* count) override
    {
        if (count == nullptr)
            return E_POINTER;
        *count = withSensor_ ? 1 : 0;
        return S_OK;
    }
    STDMETHODIMP Add(ISensor*) override { return E_NOTIMPL; }
    STDMETHODIMP Remove(ISensor*) override { return E_NOTIMPL; }
    STDMETHODIMP RemoveByID(REFSENSOR_ID) override { return E_NOTIMPL; }
    STDMETHODIMP Clear() override { return E_NOTIMPL; }

private:
    bool withSensor_;
};

class Manager final : public Counted<ISensorManager> {
public:
    STDMETHODIMP GetSensorsByCategory(REFSENSOR_CATEGORY_ID, ISensorCollection**) override { return E_NOTIMPL; }
    STDMETHODIMP GetSensorsByType(REFSENSOR_TYPE_ID type, ISensorCollection** found) override
    {
        if (found == nullptr)
            return E_POINTER;
        bool present = false;
        {
            Device& d = Dev();
            std::lock_guard<std::mutex> guard(d.lock);
            present = d.present != FALSE;
        }
        *found = new (std::nothrow) Collection(present && IsEqualGUID(type, SENSOR_TYPE_ACCELEROMETER_3D));
        return *found != nullptr ? S_OK : E_OUTOFMEMORY;
    }
    STDMETHODIMP GetSensorByID(REFSENSOR_ID, ISensor**) override { return E_NOTIMPL; }
    STDMETHODIMP SetEventSink(ISensorManagerEvents*) override { return E_NOTIMPL; }
    STDMETHODIMP RequestPermissions(HWND, ISensorCollection*, WINBOOL) override { return E_NOTIMPL; }
};

// The sink, held for the call.
ISensorEvents* TakeSink()
{
    Device& d = Dev();
    std::lock_guard<std::mutex> guard(d.lock);
    if (d.sink != nullptr)
        d.sink->AddRef();
    return d.sink;
}

}  // namespace

extern "C" {

HRESULT QvSensorsCreateManager(ISensorManager** out)
{
    if (out == nullptr)
        return E_POINTER;
    *out = new (std::nothrow) Manager();
    return *out != nullptr ? S_OK : E_OUTOFMEMORY;
}

void QvSensorsSimSetDevice(BOOL present, SensorState state)
{
    Device& d = Dev();
    std::lock_guard<std::mutex> guard(d.lock);
    d.present = present;
    d.state = state;
}

void QvSensorsSimSetAcceleration(double x, double y, double z, const SYSTEMTIME* time)
{
    Reading r;
    r.x = x;
    r.y = y;
    r.z = z;
    r.time = time != nullptr ? *time : Now();
    {
        Device& d = Dev();
        std::lock_guard<std::mutex> guard(d.lock);
        d.reading = r;
    }
    ISensorEvents* sink = TakeSink();
    if (sink == nullptr)
        return;
    Report* report = new (std::nothrow) Report(r);
    if (report != nullptr) {
        sink->OnDataUpdated(&TheSensor(), report);
        report->Release();
    }
    sink->Release();
}

void QvSensorsSimFailNextValue(HRESULT result)
{
    Device& d = Dev();
    std::lock_guard<std::mutex> guard(d.lock);
    d.failNext = result;
}

void QvSensorsSimLeave(void)
{
    ISensorEvents* sink = TakeSink();
    if (sink == nullptr)
        return;
    sink->OnLeave(kSensorId);
    sink->Release();
}

ULONG QvSensorsSimCallsAfterRelease(void)
{
    Device& d = Dev();
    std::lock_guard<std::mutex> guard(d.lock);
    return d.callsAfterRelease;
}

BOOL QvSensorsSimHasSink(void)
{
    Device& d = Dev();
    std::lock_guard<std::mutex> guard(d.lock);
    return d.sink != nullptr;
}

void QvSensorsSimReset(void)
{
    ISensorEvents* old = nullptr;
    {
        Device& d = Dev();
        std::lock_guard<std::mutex> guard(d.lock);
        d.present = TRUE;
        d.state = SENSOR_STATE_READY;
        d.reading = Reading();
        d.reading.time = Now();
        d.failNext = S_OK;
        d.callsAfterRelease = 0;
        old = d.sink;
        d.sink = nullptr;
    }
    if (old != nullptr)
        old->Release();
}

}  // extern "C"
