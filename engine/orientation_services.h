// The device's accelerometer as the engine subscribes to it: readings in g with their time,
// handed to observers; the feature implements the subscription and the module installs the
// factory, so the engine never names it.
#pragma once

#include <windows.h>

#include <cmath>
#include <cstdint>
#include <memory>

namespace Platform {

struct AccelerometerReading {
    float x, y, z;      // g
    int64_t timestamp;  // microseconds since 1970-01-01 UTC
};

class PlatformEventsObserver {
public:
    virtual void OnPlatformEvent(const AccelerometerReading* reading) = 0;

protected:
    ~PlatformEventsObserver() = default;
};

}  // namespace Platform

namespace Engine {

class OrientationServices {
public:
    virtual ~OrientationServices() = default;
    virtual HRESULT Start() = 0;
    virtual void Stop() = 0;
    // An existing key keeps its observer.
    virtual void AddObserver(uint64_t key, Platform::PlatformEventsObserver* observer) = 0;
    virtual void RemoveObserver(uint64_t key) = 0;
};

using OrientationFactory = HRESULT (*)(std::unique_ptr<OrientationServices>* out);

namespace Detail {
inline OrientationFactory& InstalledOrientationFactory()
{
    static OrientationFactory factory = nullptr;
    return factory;
}
}  // namespace Detail

// Installed by the module at load; null: the engine subscribes to no accelerometer.
inline void SetOrientationFactory(OrientationFactory factory) { Detail::InstalledOrientationFactory() = factory; }
inline OrientationFactory GetOrientationFactory() { return Detail::InstalledOrientationFactory(); }

// How far the device is turned clockwise from upright (gravity along -y), in quarter turns as
// degrees; -1 while it lies flat (gravity mostly along z), where no turn can be told.
inline int32_t DeviceDegrees(const Platform::AccelerometerReading& r)
{
    const double planar = std::sqrt(double(r.x) * r.x + double(r.y) * r.y);
    if (!(planar > 0.5) || std::fabs(r.z) > planar)
        return -1;
    const double degrees = std::atan2(double(r.x), -double(r.y)) * 180.0 / 3.14159265358979323846;
    const int32_t quarter = static_cast<int32_t>(std::lround(degrees / 90.0));
    return ((quarter % 4) + 4) % 4 * 90;
}

}  // namespace Engine
