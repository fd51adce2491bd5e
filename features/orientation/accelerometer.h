// The device's 3-D accelerometer through the platform's sensor interface: the subscription the
// engine starts and stops, and the events object that turns each report into a reading and
// hands it, unchanged, to the observers.
#pragma once

#include <windows.h>
#include <sensorsapi.h>

#include <cstdint>
#include <map>

#include "base/critical_section.h"
#include "engine/orientation_services.h"

namespace Platform {

// No accelerometer on the device.
constexpr HRESULT kNoAccelerometer = static_cast<HRESULT>(0x8004D00C);

// Makes the platform's sensor manager; where the platform has none registered, the stand-in's.
using SensorManagerFactory = HRESULT (*)(ISensorManager** out);
HRESULT CreatePlatformSensorManager(ISensorManager** out);

// A report's file time as microseconds since 1970-01-01 UTC.
int64_t MicrosecondsSince1970(const FILETIME& time);

class AccelerometerSensor;

class AccelerometerEvents final : public ISensorEvents {
public:
    AccelerometerEvents(AccelerometerSensor* owner, SensorState state);

    // IUnknown: IUnknown and ISensorEvents.
    STDMETHODIMP QueryInterface(REFIID iid, void** out) override;
    STDMETHODIMP_(ULONG) AddRef() override;
    STDMETHODIMP_(ULONG) Release() override;
    // ISensorEvents
    STDMETHODIMP OnStateChanged(ISensor* sensor, SensorState state) override;
    STDMETHODIMP OnDataUpdated(ISensor* sensor, ISensorDataReport* report) override;
    STDMETHODIMP OnEvent(ISensor* sensor, REFGUID eventId, IPortableDeviceValues* data) override;
    STDMETHODIMP OnLeave(REFSENSOR_ID id) override;

    void AddObserver(uint64_t key, PlatformEventsObserver* observer);
    void RemoveObserver(uint64_t key);
    // The owner goes: a sink the platform still holds no longer reaches it.
    void Detach();
    Sync::CriticalSection& Lock() { return lock_; }
    SensorState State();
    AccelerometerReading Latest();

private:
    ~AccelerometerEvents() = default;

    ULONG refs_ = 1;
    AccelerometerReading latest_ = {};
    AccelerometerSensor* owner_;
    SensorState state_;
    Sync::CriticalSection lock_;
    std::map<uint64_t, PlatformEventsObserver*> observers_;
};

class AccelerometerSensor final : public Engine::OrientationServices {
public:
    explicit AccelerometerSensor(SensorManagerFactory factory = &CreatePlatformSensorManager);
    ~AccelerometerSensor() override;
    AccelerometerSensor(const AccelerometerSensor&) = delete;
    AccelerometerSensor& operator=(const AccelerometerSensor&) = delete;

    HRESULT Start() override;
    void Stop() override;
    void AddObserver(uint64_t key, PlatformEventsObserver* observer) override;
    void RemoveObserver(uint64_t key) override;

    AccelerometerEvents* Events() const { return events_; }
    bool HoldsSensor() const { return sensor_ != nullptr; }

private:
    friend class AccelerometerEvents;
    // The sensor left: its sink cleared and the sensor released (under the events lock).
    void LeaveLocked();

    SensorManagerFactory factory_;
    ISensor* sensor_ = nullptr;
    ISensorManager* manager_ = nullptr;
    ISensorCollection* collection_ = nullptr;
    AccelerometerEvents* events_ = nullptr;
};

}  // namespace Platform
