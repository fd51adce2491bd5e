// The host side of the driver's acceleration API: an API session in the driver, ISP programs
// loaded and called through it, and the registry of ISP-visible buffers that the HDR and
// low-light stills hand to the driver. The tables have fixed sizes (256 programs, 256 buffers);
// each runs under its own lock, the driver calls outside them.
#pragma once

#include <windows.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>

#include "engine/setup/isp_buffers.h"

namespace Features {

using Engine::CAdvCIISP;
using Engine::IspBufferRecord;

// The driver's 12 bytes of a buffer record: u64 host address, u32 device address.
inline uint64_t HostAddressOf(const IspBufferRecord& record)
{
    uint64_t a = 0;
    std::memcpy(&a, record.driverFields, sizeof(a));
    return a;
}
inline uint32_t DeviceAddressOf(const IspBufferRecord& record)
{
    uint32_t a = 0;
    std::memcpy(&a, record.driverFields + 8, sizeof(a));
    return a;
}

// What the API writes of a caller's program descriptor (the rest is the library's).
struct ProgramDescriptorHead {
    uint64_t reference;  // sent back to the driver in every later call
    uint64_t apiHandle;
    uint32_t reserved16;
    uint32_t loadKind;  // 1 plain, 2 with mode
    uint64_t reserved24;
    uint32_t modeFirst;
    uint32_t modeSecond;
};
static_assert(sizeof(ProgramDescriptorHead) == 40, "program descriptor");
static_assert(offsetof(ProgramDescriptorHead, loadKind) == 20 && offsetof(ProgramDescriptorHead, modeFirst) == 32,
              "program descriptor fields");

constexpr uint32_t kAccProgramSlots = 256;
constexpr uint32_t kAccBufferSlots = 256;
constexpr uint32_t kAccFirstHandle = 0xFF000000u;

// Method ids of KSMETHODSETID_AccApi used here.
enum AccApiMethod : uint32_t {
    kAccOpenSession = 3,
    kAccCloseSession = 4,
    kAccLoadProgram = 5,
    kAccUnloadProgram = 6,
    kAccCall9 = 9,
    kAccCall10 = 10,
    kAccCall11 = 11,
    kAccCall12 = 12,
    kAccCall13 = 13,
    kAccCall14 = 14,
    kAccCall15 = 15,
    kAccLoadProgramWithMode = 16,
};

class CAccAPI {
public:
    explicit CAccAPI(IKsControl* driver);
    virtual ~CAccAPI();
    CAccAPI(const CAccAPI&) = delete;
    CAccAPI& operator=(const CAccAPI&) = delete;

    // Clears both tables; program handle i becomes 0xFF000000 + i. The counts stay.
    void Reset();
    // Opens the API session once; the threshold is kept either way.
    HRESULT InitAPI(uint32_t threshold);
    void DeinitAPI();
    bool HasSession() const { return apiHandle_ != 0; }
    uint64_t ApiHandle() const { return apiHandle_; }
    uint32_t Threshold() const { return threshold_; }

    // ---- buffers
    HRESULT AllocBuffer(void** address, uint32_t size);
    // Allocation with the flag of the callbacks (1 when a threshold is set and size reaches it).
    IspBufferRecord* AllocRegistered(uint32_t size, uint32_t flag);
    HRESULT FreeBuffer(const void* address);
    HRESULT RegisterBuffer(IspBufferRecord* record);
    IspBufferRecord* FindBuffer(const void* address);
    // Removes the record from the table and hands it back (null when unknown).
    IspBufferRecord* UnregisterBuffer(const void* address);
    HRESULT GetDeviceAddress(const void* address, uint32_t size, uint32_t* out);
    uint32_t BufferCount() const;
    CAdvCIISP* Isp() { return isp_.get(); }

    // ---- programs
    HRESULT LoadProgram(void* descriptor, uint32_t size, uint32_t* handle);
    HRESULT LoadProgramWithMode(void* descriptor, uint32_t size, uint32_t* handle, uint32_t mode);
    HRESULT UnloadProgram(uint32_t handle);
    // Calls 9 to 15; a, b, c as each call's record carries them.
    HRESULT CallProgram(uint32_t id, uint32_t handle, uint32_t a, uint32_t b, uint64_t c);
    uint32_t ProgramCount() const;

private:
    struct ProgramSlot {
        uint32_t used;
        uint32_t handle;
        ProgramDescriptorHead* descriptor;
    };
    struct BufferSlot {
        uint32_t used;
        IspBufferRecord* record;
    };

    HRESULT Load(void* descriptor, uint32_t size, uint32_t* handle, uint32_t method, uint32_t kind,
                 const uint32_t* modePair);
    ProgramDescriptorHead* ProgramOf(uint32_t handle);

    mutable std::mutex programLock_;
    mutable std::mutex bufferLock_;
    IKsControl* driver_;
    std::unique_ptr<CAdvCIISP> isp_;
    uint64_t apiHandle_ = 0;
    ProgramSlot programs_[kAccProgramSlots] = {};
    uint32_t programCount_ = 0;
    BufferSlot buffers_[kAccBufferSlots] = {};
    uint32_t bufferCount_ = 0;
    uint32_t threshold_ = 0;
};

// The acceleration callbacks handed to the library: the CAccAPI first, 0 on success and -1 on
// failure or a null context.
namespace AccCallbacks {
int32_t AllocBuffer(void* context, uint32_t size, void** address);
int32_t FreeBuffer(void* context, void* address);
int32_t LoadProgram(void* context, void* descriptor, uint32_t size, uint32_t* handle);
int32_t UnloadProgram(void* context, uint32_t handle);
int32_t DeviceAddress(void* context, void* address, uint32_t size, uint32_t* out);
int32_t Validate(void* context, uint32_t value, void* pointer);
int32_t Call9(void* context, uint32_t handle, uint32_t a, uint32_t b, uint64_t c);
int32_t Call10(void* context, uint32_t handle, uint32_t a, uint32_t b, uint64_t c);
int32_t Call11(void* context, uint32_t handle);
int32_t Call12(void* context, uint32_t handle);
int32_t Call13(void* context, uint32_t handle, uint32_t value);
int32_t Call14(void* context, uint32_t handle, uint32_t value);
int32_t Call15(void* context, uint32_t handle);
int32_t LoadProgramWithMode(void* context, void* descriptor, uint32_t size, uint32_t* handle, uint32_t mode);
}  // namespace AccCallbacks

}  // namespace Features
