// The sensor platform's stand-in: an in-process sensor manager with one 3-D accelerometer,
// for where the platform's sensor manager is not registered. The simulator and the tests turn
// the device through the Sim entries; each new reading goes to the sensor's event sink on the
// caller's thread, as the platform's sensor threads would deliver it.
#pragma once

#include <windows.h>
#include <sensorsapi.h>

#if defined(QV_SENSORS_BUILD)
#define QV_SENSORS_API __declspec(dllexport)
#else
#define QV_SENSORS_API __declspec(dllimport)
#endif

extern "C" {

// A sensor manager of the stand-in (S_OK), counted for the caller.
QV_SENSORS_API HRESULT QvSensorsCreateManager(ISensorManager** out);
typedef HRESULT (*QvSensorsCreateManagerFn)(ISensorManager** out);

// The device: present or not, and the accelerometer's state (SensorState values).
QV_SENSORS_API void QvSensorsSimSetDevice(BOOL present, SensorState state);
// A new reading in g at a time (null: now), delivered to the sink if one is set.
QV_SENSORS_API void QvSensorsSimSetAcceleration(double x, double y, double z, const SYSTEMTIME* time);
// The next value read from a report fails with this result (S_OK: none fails).
QV_SENSORS_API void QvSensorsSimFailNextValue(HRESULT result);
// The sensor goes away: the sink hears OnLeave.
QV_SENSORS_API void QvSensorsSimLeave(void);
// Calls on the sensor made while nobody held it (a released sensor used again).
QV_SENSORS_API ULONG QvSensorsSimCallsAfterRelease(void);
// The sink currently set (for checks); not counted.
QV_SENSORS_API BOOL QvSensorsSimHasSink(void);
// Back to a present, ready device at rest (0, -1, 0) with no failures scripted.
QV_SENSORS_API void QvSensorsSimReset(void);

}  // extern "C"
