#include <initguid.h>

#include "features/orientation/accelerometer.h"

#include <propvarutil.h>
#include <sensors.h>

#include <new>
#include <vector>

#include "base/trace.h"
#include "platform/sensors/qv_sensors.h"

namespace Platform {

using Sync::ScopedLock;

namespace {

// 100-ns units from 1601-01-01 to 1970-01-01.
constexpr int64_t kEpochOffset = 116444736000000000LL;

bool Unavailable(SensorState state)
{
    return state == SENSOR_STATE_NOT_AVAILABLE || state == SENSOR_STATE_ACCESS_DENIED || state == SENSOR_STATE_ERROR;
}

HRESULT ReadAxis(ISensorDataReport* report, DWORD pid, float* out)
{
    PROPERTYKEY key = SENSOR_DATA_TYPE_ACCELERATION_X_G;
    key.pid = pid;
    PROPVARIANT value;
    PropVariantInit(&value);
    HRESULT hr = report->GetSensorValue(key, &value);
    if (SUCCEEDED(hr)) {
        if (value.vt == VT_R8)
            *out = static_cast<float>(value.dblVal);
        else
            hr = E_UNEXPECTED;
    }
    PropVariantClear(&value);
    return hr;
}

template <class T>
void ReleaseAndClear(T*& p)
{
    if (p != nullptr)
        p->Release();
    p = nullptr;
}

}  // namespace

int64_t MicrosecondsSince1970(const FILETIME& time)
{
    const int64_t t = static_cast<int64_t>((static_cast<uint64_t>(time.dwHighDateTime) << 32) | time.dwLowDateTime);
    return (t - kEpochOffset) / 10;
}

HRESULT CreatePlatformSensorManager(ISensorManager** out)
{
    if (out == nullptr)
        return E_POINTER;
    *out = nullptr;
    HRESULT hr = CoCreateInstance(CLSID_SensorManager, nullptr, CLSCTX_INPROC_SERVER, IID_ISensorManager,
                                  reinterpret_cast<void**>(out));
    if (SUCCEEDED(hr))
        return hr;
    // The platform has no sensor manager registered here: the stand-in beside the module, kept
    // loaded for the life of the process.
    static HMODULE module = LoadLibraryW(L"qvsensors64.dll");
    auto create = module != nullptr ? reinterpret_cast<QvSensorsCreateManagerFn>(reinterpret_cast<void*>(
                                          GetProcAddress(module, "QvSensorsCreateManager")))
                                    : nullptr;
    return create != nullptr ? create(out) : hr;
}

// ---- events

AccelerometerEvents::AccelerometerEvents(AccelerometerSensor* owner, SensorState state) : owner_(owner), state_(state)
{
}

STDMETHODIMP AccelerometerEvents::QueryInterface(REFIID iid, void** out)
{
    if (out == nullptr)
        return E_POINTER;
    if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_ISensorEvents)) {
        *out = static_cast<ISensorEvents*>(this);
        AddRef();
        return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
}

STDMETHODIMP_(ULONG) AccelerometerEvents::AddRef()
{
    return InterlockedIncrement(reinterpret_cast<volatile LONG*>(&refs_));
}

STDMETHODIMP_(ULONG) AccelerometerEvents::Release()
{
    const ULONG left = InterlockedDecrement(reinterpret_cast<volatile LONG*>(&refs_));
    if (left == 0)
        delete this;
    return left;
}

STDMETHODIMP AccelerometerEvents::OnStateChanged(ISensor*, SensorState state)
{
    ScopedLock guard(lock_);
    state_ = state;
    return S_OK;
}

STDMETHODIMP AccelerometerEvents::OnDataUpdated(ISensor*, ISensorDataReport* report)
{
    if (report == nullptr)
        return E_INVALIDARG;
    AccelerometerReading reading = {};
    std::vector<PlatformEventsObserver*> observers;
    {
        ScopedLock guard(lock_);
        HRESULT hr = ReadAxis(report, 2, &reading.x);
        if (SUCCEEDED(hr))
            hr = ReadAxis(report, 3, &reading.y);
        if (SUCCEEDED(hr))
            hr = ReadAxis(report, 4, &reading.z);
        SYSTEMTIME when = {};
        if (SUCCEEDED(hr))
            hr = report->GetTimestamp(&when);
        FILETIME time = {};
        if (SUCCEEDED(hr) && !SystemTimeToFileTime(&when, &time))
            hr = HRESULT_FROM_WIN32(GetLastError());
        if (FAILED(hr))
            return hr;
        reading.timestamp = MicrosecondsSince1970(time);
        latest_ = reading;
        // Called from a copy taken here: the map is never walked outside the lock while
        // observers come and go (one removed meanwhile may still hear this reading).
        observers.reserve(observers_.size());
        for (const auto& entry : observers_)
            observers.push_back(entry.second);
    }
    for (PlatformEventsObserver* observer : observers)
        observer->OnPlatformEvent(&reading);
    return S_OK;
}

STDMETHODIMP AccelerometerEvents::OnEvent(ISensor*, REFGUID, IPortableDeviceValues*)
{
    return S_OK;
}

STDMETHODIMP AccelerometerEvents::OnLeave(REFSENSOR_ID)
{
    ScopedLock guard(lock_);
    if (owner_ != nullptr)
        owner_->LeaveLocked();
    state_ = SENSOR_STATE_NOT_AVAILABLE;
    return S_OK;
}

void AccelerometerEvents::AddObserver(uint64_t key, PlatformEventsObserver* observer)
{
    ScopedLock guard(lock_);
    observers_.emplace(key, observer);
}

void AccelerometerEvents::RemoveObserver(uint64_t key)
{
    ScopedLock guard(lock_);
    observers_.erase(key);
}

void AccelerometerEvents::Detach()
{
    ScopedLock guard(lock_);
    owner_ = nullptr;
}

SensorState AccelerometerEvents::State()
{
    ScopedLock guard(lock_);
    return state_;
}

AccelerometerReading AccelerometerEvents::Latest()
{
    ScopedLock guard(lock_);
    return latest_;
}

// ---- sensor

AccelerometerSensor::AccelerometerSensor(SensorManagerFactory factory) : factory_(factory) {}

AccelerometerSensor::~AccelerometerSensor()
{
    Stop();
}

HRESULT AccelerometerSensor::Start()
{
    if (events_ != nullptr)
        return S_FALSE;
    HRESULT hr = factory_ != nullptr ? factory_(&manager_) : E_POINTER;
    if (SUCCEEDED(hr))
        hr = manager_->GetSensorsByType(SENSOR_TYPE_ACCELEROMETER_3D, &collection_);
    ULONG count = 0;
    if (SUCCEEDED(hr))
        hr = collection_->GetCount(&count);
    if (SUCCEEDED(hr) && count == 0)
        hr = kNoAccelerometer;
    if (SUCCEEDED(hr))
        hr = collection_->GetAt(0, &sensor_);
    SensorState state = SENSOR_STATE_ERROR;
    if (SUCCEEDED(hr))
        hr = sensor_->GetState(&state);
    if (SUCCEEDED(hr) && Unavailable(state))
        hr = E_ACCESSDENIED;
    if (SUCCEEDED(hr)) {
        events_ = new (std::nothrow) AccelerometerEvents(this, state);
        if (events_ == nullptr)
            hr = E_OUTOFMEMORY;
    }
    if (SUCCEEDED(hr) && state == SENSOR_STATE_READY) {
        ISensorDataReport* report = nullptr;
        ScopedLock guard(events_->Lock());
        hr = sensor_->GetData(&report);
        if (SUCCEEDED(hr))
            hr = events_->OnDataUpdated(sensor_, report);
        ReleaseAndClear(report);
    }
    if (SUCCEEDED(hr))
        hr = sensor_->SetEventSink(events_);
    if (FAILED(hr)) {
        Trace::Write(Trace::kInfo, 0, "accelerometer: start 0x%08lx", static_cast<unsigned long>(hr));
        Stop();
    }
    return hr;
}

void AccelerometerSensor::Stop()
{
    ISensor* sensor = nullptr;
    if (events_ != nullptr) {
        ScopedLock guard(events_->Lock());
        sensor = sensor_;
        sensor_ = nullptr;
    } else {
        sensor = sensor_;
        sensor_ = nullptr;
    }
    // A sensor that left was released then; it is not used again.
    if (sensor != nullptr) {
        sensor->SetEventSink(nullptr);
        sensor->Release();
    }
    ReleaseAndClear(collection_);
    ReleaseAndClear(manager_);
    if (events_ != nullptr)
        events_->Detach();
    ReleaseAndClear(events_);
}

void AccelerometerSensor::AddObserver(uint64_t key, PlatformEventsObserver* observer)
{
    if (events_ != nullptr && observer != nullptr)
        events_->AddObserver(key, observer);
}

void AccelerometerSensor::RemoveObserver(uint64_t key)
{
    if (events_ != nullptr)
        events_->RemoveObserver(key);
}

void AccelerometerSensor::LeaveLocked()
{
    if (sensor_ == nullptr)
        return;
    sensor_->SetEventSink(nullptr);
    sensor_->Release();
    sensor_ = nullptr;
}

}  // namespace Platform
