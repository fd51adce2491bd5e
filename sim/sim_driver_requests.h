// Application requests as they reach the simulated driver's property-request queue: the
// 808-byte records the driver queues for the standard, extended and private sets, and the
// region-of-interest list the driver hands out when the engine asks for it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/driver_protocol.h"

namespace Sim {

// A standard proc-amp or camera-control request: value at 24, flags at 28.
Driver::DriverPropertyRequest StandardRequest(const GUID& set, ULONG id, int32_t value, uint32_t flags);
// An extended camera-control request: mode flags at 32, value at 40, words at 44 and 48.
Driver::DriverPropertyRequest ExtendedRequest(ULONG id, uint64_t flags, uint64_t value, uint32_t word44 = 0,
                                              uint32_t word48 = 0);
// A request of any set with bytes at an offset of the record (cut to the record).
Driver::DriverPropertyRequest RecordRequest(const GUID& set, ULONG id, size_t offset, const void* bytes, size_t size);
Driver::DriverPropertyRequest WordRequest(const GUID& set, ULONG id, size_t offset, uint32_t word);

// One region-of-interest control with `regions` regions (the list carries one 40-byte region
// per control), and the list: the 16-byte header with its size and count, then the controls.
Driver::RegionControl RegionControlOf(uint32_t controlId, uint32_t regions, int32_t left, int32_t top, int32_t right,
                                      int32_t bottom, uint64_t flags);
std::vector<uint8_t> RegionList(const std::vector<Driver::RegionControl>& controls);

}  // namespace Sim
