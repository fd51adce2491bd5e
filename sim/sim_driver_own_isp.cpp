// A sensor module with its own image processing: the engine reads and writes the standard
// camera controls through submitted records, and the module answers each GET in the record
// itself with the value last set (a zero value area before any).
#include <cstring>

#include "sim/sim_driver.h"

namespace Sim {

namespace {

bool IsStandardCameraSet(const GUID& set)
{
    return IsEqualGUID(set, PROPSETID_VIDCAP_CAMERACONTROL) || IsEqualGUID(set, PROPSETID_VIDCAP_VIDEOPROCAMP) ||
           IsEqualGUID(set, KSPROPERTYSETID_ExtendedCameraControl);
}

}  // namespace

void SimCameraDriver::SetOwnIspControls(bool on)
{
    std::lock_guard<std::mutex> guard(lock_);
    ownIsp_ = on;
}

bool SimCameraDriver::OwnIspControl(const GUID& set, ULONG id, Driver::PropertyRecord* record) const
{
    std::lock_guard<std::mutex> guard(lock_);
    auto it = ownIspControls_.find({set, id, 0});
    if (it == ownIspControls_.end())
        return false;
    if (record != nullptr)
        *record = it->second;
    return true;
}

void SimCameraDriver::SetOwnIspControl(const GUID& set, ULONG id, const Driver::PropertyRecord& record)
{
    std::lock_guard<std::mutex> guard(lock_);
    ownIspControls_[{set, id, 0}] = record;
}

bool SimCameraDriver::OwnIspRecordLocked(Driver::PropertyRecord* record)
{
    if (!ownIsp_ || !IsStandardCameraSet(record->id.set))
        return false;
    const Key key = {record->id.set, record->id.id, 0};
    if (record->id.flags & Driver::kPropertySet) {
        ownIspControls_[key] = *record;
        return true;
    }
    if (record->id.flags & Driver::kPropertyGet) {
        auto it = ownIspControls_.find(key);
        if (it != ownIspControls_.end())
            std::memcpy(record->value, it->second.value, sizeof(record->value));
        else
            std::memset(record->value, 0, sizeof(record->value));
        return true;
    }
    return false;
}

}  // namespace Sim
