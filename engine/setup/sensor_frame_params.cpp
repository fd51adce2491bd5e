/*
 * Fills the sensor-frame records for one frame, in a normal and a halved variant. Both go through
 * FillDescriptorAndPair, which makes missing records and writes the descriptor and pair, and then
 * compute the crop themselves. The arrays belong to SensorFrameRecords and are reused by later
 * calls, so pointers to them stay valid until it is destroyed.
 */
#include "engine/setup/sensor_frame_params.h"

#include <cstring>
#include <new>

#include "base/trace.h"

namespace Engine {

SensorFrameRecords::~SensorFrameRecords()
{
    delete[] frameDescriptor;
    delete[] pair;
    delete[] crop;
}

namespace {

// Allocates zeroed storage on the first call and leaves an existing array untouched. The count has
// no effect after that, so it must be the same for a given record each time.
template <typename T>
bool Ensure(T*& record, uint32_t count, const char* what)
{
    if (record == nullptr)
        record = new (std::nothrow) T[count]();
    if (record == nullptr)
        Trace::Write(Trace::kError, 0, "sensor frame record %s: out of memory", what);
    return record != nullptr;
}

// Treats a binning of 0 as 1, which avoids dividing by zero.
uint8_t Divisor(uint8_t binning)
{
    return binning == 0 ? 1 : binning;
}

bool FillDescriptorAndPair(SensorFrameRecords* records, const SensorFrameInput& frame, const SensorModeGeometry& mode,
                           bool bin)
{
    if (!Ensure(records->frameDescriptor, SensorFrameRecords::kFrameDescriptorBytes, "descriptor"))
        return false;
    uint8_t* d = records->frameDescriptor;
    std::memcpy(d, frame.first, sizeof(frame.first));
    std::memcpy(d + 8, frame.second, sizeof(frame.second));
    if (bin) {
        // Bytes 8 and 10 are the first and third bytes of frame.second. The division truncates: 5
        // with binning 2 becomes 2.
        d[8] = static_cast<uint8_t>(d[8] / Divisor(mode.horizontalBinning));
        d[10] = static_cast<uint8_t>(d[10] / Divisor(mode.verticalBinning));
    }
    if (!Ensure(records->pair, SensorFrameRecords::kPairWords, "pair"))
        return false;
    std::memcpy(&records->pair[0], d + 4, sizeof(uint16_t));
    std::memcpy(&records->pair[1], d + 6, sizeof(uint16_t));
    // The crop array is made here so that callers can write to it once this returns true.
    return Ensure(records->crop, SensorFrameRecords::kCropWords, "crop");
}

}  // namespace

bool FillSensorFrameParams(SensorFrameRecords* records, const SensorFrameInput& frame,
                           const SensorModeGeometry& mode, const CropWindow& crop, uint16_t frameValue)
{
    if (records == nullptr || !FillDescriptorAndPair(records, frame, mode, true))
        return false;
    const uint16_t* w = crop.words;
    uint16_t* c = records->crop;
    // Half the leftover on each axis centres the window: output width 1920 and crop width 1280
    // give x = 320.
    c[0] = static_cast<uint16_t>((int32_t{mode.outputWidth} - w[1]) / 2);
    c[1] = static_cast<uint16_t>((int32_t{mode.outputHeight} - w[2]) / 2);
    c[2] = w[1];
    c[3] = w[2];
    c[4] = w[3];
    c[5] = w[4];
    c[6] = frameValue;
    records->mode = w[0];
    return true;
}

bool FillSensorFrameParamsHalved(SensorFrameRecords* records, const SensorFrameInput& frame,
                                 const SensorModeGeometry& mode, const CropWindow& crop, uint16_t frameValue,
                                 bool unbinnedSensor)
{
    if (records == nullptr || !FillDescriptorAndPair(records, frame, mode, !unbinnedSensor))
        return false;
    const uint16_t* w = crop.words;
    uint16_t* c = records->crop;
    // Both sizes are halved before centring: 1920 and 1280 become 960 and 640, so x = 160.
    c[0] = static_cast<uint16_t>((int32_t{mode.outputWidth} / 2 - w[1] / 2) / 2);
    c[1] = static_cast<uint16_t>((int32_t{mode.outputHeight} / 2 - w[2] / 2) / 2);
    c[2] = static_cast<uint16_t>(w[1] >> 1);
    c[3] = static_cast<uint16_t>(w[2] >> 1);
    c[4] = static_cast<uint16_t>(w[3] >> 1);
    c[5] = static_cast<uint16_t>(w[4] >> 1);
    c[6] = static_cast<uint16_t>(frameValue >> 1);
    records->mode = w[0];
    return true;
}

}  // namespace Engine
