// The RGB-IR camera's infrared channel: a statistics record of its own, read with
// KSMETHODSETID_3AData id 12 after the infrared statistics event, each frame with its own
// number and time.
#include <cstring>

#include "sim/sim_driver.h"

namespace Sim {

namespace {

constexpr ULONG k3ADataInfraredStatistics = 12;
constexpr size_t kTimestamp = 8, kFrameNumber = 16;
constexpr uint64_t kInfraredFramePeriod100ns = 333333;

}  // namespace

// An empty record switches the channel off: NextInfraredFrame then fails and InfraredMethodLocked
// leaves the request unhandled.
void SimCameraDriver::SetInfraredStatistics(const std::vector<uint8_t>& record)
{
    std::lock_guard<std::mutex> guard(lock_);
    infraredStatistics_ = record;
}

// Counts only reads that delivered a record; those refused for a missing or short buffer are left
// out.
size_t SimCameraDriver::InfraredReads() const
{
    std::lock_guard<std::mutex> guard(lock_);
    return infraredReads_;
}

HRESULT SimCameraDriver::NextInfraredFrame()
{
    std::lock_guard<std::mutex> guard(lock_);
    // At least 20 bytes are needed, 16 before the number and 4 for it, which also covers the time
    // at bytes 8 to 15.
    if (infraredStatistics_.size() < kFrameNumber + sizeof(uint32_t))
        return E_FAIL;
    uint32_t number = 0;
    uint64_t time = 0;
    std::memcpy(&number, infraredStatistics_.data() + kFrameNumber, sizeof(number));
    std::memcpy(&time, infraredStatistics_.data() + kTimestamp, sizeof(time));
    // Number and time advance in the stored record itself, so they continue from the values it was
    // set with.
    ++number;
    time += kInfraredFramePeriod100ns;
    std::memcpy(infraredStatistics_.data() + kFrameNumber, &number, sizeof(number));
    std::memcpy(infraredStatistics_.data() + kTimestamp, &time, sizeof(time));
    // The first matching event is signalled. Without one the call fails, although the record has
    // already moved on to the next frame.
    for (const EnabledEvent& e : events_) {
        if (IsEqualGUID(e.set, Driver::KSEVENTSETID_IrStatistics))
            return SetEvent(e.handle) ? S_OK : HRESULT_FROM_WIN32(GetLastError());
    }
    return E_FAIL;
}

bool SimCameraDriver::InfraredMethodLocked(const Driver::KsIdentifier& id, void* data, ULONG dataLength, ULONG* bytes,
                                           HRESULT* result)
{
    if (!IsEqualGUID(id.set, Driver::KSMETHODSETID_3AData) || id.id != k3ADataInfraredStatistics ||
        infraredStatistics_.empty())
        return false;
    // A larger buffer is accepted, and *bytes then tells how much of it was filled.
    if (data == nullptr || dataLength < infraredStatistics_.size()) {
        *result = E_INVALIDARG;
        return true;
    }
    std::memcpy(data, infraredStatistics_.data(), infraredStatistics_.size());
    *bytes = static_cast<ULONG>(infraredStatistics_.size());
    *result = S_OK;
    ++infraredReads_;
    return true;
}

}  // namespace Sim
