// ISP-visible buffers allocated and freed in the driver, and the ISP version it reports.
#pragma once

#include <cstdint>

#include "engine/driver_protocol.h"

namespace Engine {

// Exchanged with the driver: it fills the first 12 bytes.
struct IspBufferRecord {
    uint8_t driverFields[12];
    uint32_t size;
    uint32_t flag;
    uint32_t reserved;
};
static_assert(sizeof(IspBufferRecord) == 24, "driver record");
static_assert(offsetof(IspBufferRecord, size) == 12, "driver record");
static_assert(offsetof(IspBufferRecord, flag) == 16, "driver record");

class CAdvCIISP {
public:
    explicit CAdvCIISP(IKsControl* driver) : driver_(driver) {}
    virtual ~CAdvCIISP() = default;
    CAdvCIISP(const CAdvCIISP&) = delete;
    CAdvCIISP& operator=(const CAdvCIISP&) = delete;

    // Pair A defaults to (24, 0), pair B (the ISP version) to (2, 1).
    HRESULT GetVersion(uint32_t (&pairA)[2], uint32_t (&pairB)[2]);
    // The record the driver filled, or null when it refused.
    IspBufferRecord* AllocBuffer(uint32_t size, uint32_t flag);
    // Deletes the record once the driver freed it; a refusal leaves it with the caller.
    HRESULT FreeBuffer(IspBufferRecord* record);

private:
    IKsControl* driver_;
};

}  // namespace Engine
