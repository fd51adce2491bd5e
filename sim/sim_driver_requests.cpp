/*
 * Builds application requests byte by byte, feeds them to the simulated driver and looks up what
 * came back. The builders start from a zeroed record, copy fields in by offset and return it by
 * value; QueuePropertyRequest then queues it and signals the engine. Regions take another path:
 * RegionList packs them into bytes, SetRegionList stores these under lock_, and
 * RequestMethodLocked copies them out on request. LastSubmitted searches the records in
 * submitted_.
 */
#include "sim/sim_driver_requests.h"

#include <algorithm>
#include <cstring>

#include "sim/sim_driver.h"

namespace Sim {

namespace {

Driver::DriverPropertyRequest Empty(const GUID& set, ULONG id, ULONG flags)
{
    Driver::DriverPropertyRequest request;
    std::memset(&request, 0, sizeof(request));
    request.id = Driver::MakeIdentifier(set, id, flags);
    return request;
}

void Put(Driver::DriverPropertyRequest* request, size_t offset, const void* bytes, size_t size)
{
    // This check comes first because the subtraction below would wrap for an offset past the end.
    if (offset >= sizeof(*request))
        return;
    // Bytes past the end are dropped: eight bytes at offset 804 of the 808-byte record keep their
    // first four.
    const size_t n = std::min(size, sizeof(*request) - offset);
    std::memcpy(reinterpret_cast<uint8_t*>(request) + offset, bytes, n);
}

}  // namespace

Driver::DriverPropertyRequest StandardRequest(const GUID& set, ULONG id, int32_t value, uint32_t flags)
{
    // The application's SET, as the driver queues it.
    Driver::DriverPropertyRequest request = Empty(set, id, Driver::kPropertySet);
    Put(&request, Driver::kStandardValueOffset, &value, sizeof(value));
    Put(&request, Driver::kStandardFlagsOffset, &flags, sizeof(flags));
    return request;
}

Driver::DriverPropertyRequest ExtendedRequest(ULONG id, uint64_t flags, uint64_t value, uint32_t word44,
                                              uint32_t word48)
{
    Driver::DriverPropertyRequest request = Empty(KSPROPERTYSETID_ExtendedCameraControl, id, Driver::kPropertySet);
    Put(&request, Driver::kExtendedFlagsOffset, &flags, sizeof(flags));
    Put(&request, Driver::kExtendedValueOffset, &value, sizeof(value));
    // The 64-bit value at 40 covers bytes 40 to 47, so the word at 44 lies over its upper half. A
    // zero word is skipped to keep that half: value 0x500000002 keeps its 5, while word44 = 7
    // replaces it. The value must therefore be written first.
    if (word44 != 0)
        Put(&request, Driver::kExtendedWord44Offset, &word44, sizeof(word44));
    Put(&request, Driver::kExtendedWord48Offset, &word48, sizeof(word48));
    return request;
}

Driver::DriverPropertyRequest RecordRequest(const GUID& set, ULONG id, size_t offset, const void* bytes, size_t size)
{
    Driver::DriverPropertyRequest request = Empty(set, id, Driver::kPropertySet);
    Put(&request, offset, bytes, size);
    return request;
}

Driver::DriverPropertyRequest WordRequest(const GUID& set, ULONG id, size_t offset, uint32_t word)
{
    return RecordRequest(set, id, offset, &word, sizeof(word));
}

// The region count goes into the header as given; only one rectangle is stored, whatever the count
// says.
Driver::RegionControl RegionControlOf(uint32_t controlId, uint32_t regions, int32_t left, int32_t top, int32_t right,
                                      int32_t bottom, uint64_t flags)
{
    Driver::RegionControl control;
    std::memset(&control, 0, sizeof(control));
    control.header.controlId = controlId;
    control.header.regionCount = regions;
    control.region.left = left;
    control.region.top = top;
    control.region.right = right;
    control.region.bottom = bottom;
    control.region.flags = flags;
    return control;
}

std::vector<uint8_t> RegionList(const std::vector<Driver::RegionControl>& controls)
{
    Driver::RegionListHeader header = {};
    // The size covers header and controls together. No controls still give a 16-byte list with
    // count 0, which RequestMethodLocked serves as a list rather than as not found.
    header.size = static_cast<uint32_t>(sizeof(header) + controls.size() * sizeof(Driver::RegionControl));
    header.controlCount = static_cast<uint32_t>(controls.size());
    std::vector<uint8_t> list(header.size, 0);
    std::memcpy(list.data(), &header, sizeof(header));
    if (!controls.empty())
        std::memcpy(list.data() + sizeof(header), controls.data(), controls.size() * sizeof(Driver::RegionControl));
    return list;
}

// ---- the driver's side

HRESULT SimCameraDriver::QueuePropertyRequest(const Driver::DriverPropertyRequest& request)
{
    PushPropertyRequest(request);
    return SignalEvent(Driver::KSEVENTSETID_PluginProperty);
}

void SimCameraDriver::SetRegionList(const std::vector<uint8_t>& list)
{
    std::lock_guard<std::mutex> guard(lock_);
    regionList_ = list;
}

bool SimCameraDriver::LastSubmitted(const GUID& set, ULONG id, Driver::PropertyRecord* record) const
{
    std::lock_guard<std::mutex> guard(lock_);
    // Searched from the back, so the newest matching record wins. A null record only asks whether
    // there is one, and without a match the output is untouched.
    for (auto it = submitted_.rbegin(); it != submitted_.rend(); ++it) {
        if (IsEqualGUID(it->id.set, set) && it->id.id == id) {
            if (record != nullptr)
                *record = *it;
            return true;
        }
    }
    return false;
}

// The return value says whether the call belongs here, and *result says how it went, so failures
// also return true. *bytes is written only on success. The caller holds lock_.
bool SimCameraDriver::RequestMethodLocked(const Driver::KsIdentifier& id, void* data, ULONG dataLength, ULONG* bytes,
                                          HRESULT* result)
{
    if (!IsEqualGUID(id.set, Driver::KSMETHODSETID_3AData) || id.id != Driver::k3ADataRegionList)
        return false;
    // The list the application set, into the buffer of the size its request gave.
    if (regionList_.empty()) {
        *result = HRESULT_FROM_WIN32(ERROR_NOT_FOUND);
        return true;
    }
    if (data == nullptr || dataLength == 0) {
        *result = E_INVALIDARG;
        return true;
    }
    // A short buffer gets the start of the list: 16 bytes receive just the header, whose size
    // field still tells the full length.
    const ULONG n = std::min<ULONG>(dataLength, static_cast<ULONG>(regionList_.size()));
    std::memcpy(data, regionList_.data(), n);
    *bytes = n;
    *result = S_OK;
    return true;
}

}  // namespace Sim
