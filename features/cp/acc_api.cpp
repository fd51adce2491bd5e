#include "features/cp/acc_api.h"

#include <new>

#include "engine/driver_protocol.h"

namespace Features {

namespace {

struct CallRecord24 {
    uint64_t reference;
    uint32_t a;
    uint32_t b;
    uint64_t c;
};
static_assert(sizeof(CallRecord24) == 24, "driver record");

struct CallRecord16 {
    uint64_t reference;
    uint32_t value;
    uint32_t reserved;
};
static_assert(sizeof(CallRecord16) == 16, "driver record");

// Mode pairs of the load with mode, by mode.
constexpr uint32_t kModePairs[4][2] = {{3, 1}, {3, 2}, {0, 2}, {4, 2}};

HRESULT Send(IKsControl* driver, uint32_t id, void* data, ULONG size)
{
    ULONG bytes = 0;
    return Driver::SendMethod(driver, Driver::KSMETHODSETID_AccApi, id, data, size, &bytes);
}

int32_t Code(HRESULT hr)
{
    return SUCCEEDED(hr) ? 0 : -1;
}

}  // namespace

CAccAPI::CAccAPI(IKsControl* driver) : driver_(driver), isp_(new CAdvCIISP(driver))
{
    Reset();
}

CAccAPI::~CAccAPI() = default;

void CAccAPI::Reset()
{
    {
        std::lock_guard<std::mutex> guard(programLock_);
        for (uint32_t i = 0; i < kAccProgramSlots; ++i)
            programs_[i] = {0, kAccFirstHandle + i, nullptr};
    }
    std::lock_guard<std::mutex> guard(bufferLock_);
    for (BufferSlot& slot : buffers_)
        slot = {0, nullptr};
}

HRESULT CAccAPI::InitAPI(uint32_t threshold)
{
    threshold_ = threshold;
    if (apiHandle_ != 0)
        return S_OK;
    uint64_t handle = 0;
    const HRESULT hr = Send(driver_, kAccOpenSession, &handle, sizeof(handle));
    apiHandle_ = SUCCEEDED(hr) ? handle : 0;
    return hr;
}

void CAccAPI::DeinitAPI()
{
    if (apiHandle_ == 0)
        return;
    uint64_t handle = apiHandle_;
    Send(driver_, kAccCloseSession, &handle, sizeof(handle));
    apiHandle_ = 0;
}

// ---- buffers

IspBufferRecord* CAccAPI::AllocRegistered(uint32_t size, uint32_t flag)
{
    IspBufferRecord* record = isp_->AllocBuffer(size, flag);
    if (record == nullptr)
        return nullptr;
    if (FAILED(RegisterBuffer(record))) {
        isp_->FreeBuffer(record);
        return nullptr;
    }
    return record;
}

HRESULT CAccAPI::AllocBuffer(void** address, uint32_t size)
{
    if (address == nullptr)
        return E_POINTER;
    *address = nullptr;
    IspBufferRecord* record = AllocRegistered(size, 1);
    if (record == nullptr)
        return E_POINTER;
    *address = reinterpret_cast<void*>(static_cast<uintptr_t>(HostAddressOf(*record)));
    return S_OK;
}

HRESULT CAccAPI::FreeBuffer(const void* address)
{
    IspBufferRecord* record = address != nullptr ? UnregisterBuffer(address) : nullptr;
    if (record == nullptr)
        return E_POINTER;
    return isp_->FreeBuffer(record);
}

HRESULT CAccAPI::RegisterBuffer(IspBufferRecord* record)
{
    if (record == nullptr)
        return E_POINTER;
    std::lock_guard<std::mutex> guard(bufferLock_);
    for (BufferSlot& slot : buffers_)
        if (slot.used == 0) {
            slot = {1, record};
            ++bufferCount_;
            return S_OK;
        }
    return E_FAIL;
}

IspBufferRecord* CAccAPI::FindBuffer(const void* address)
{
    const uint64_t a = reinterpret_cast<uintptr_t>(address);
    std::lock_guard<std::mutex> guard(bufferLock_);
    for (BufferSlot& slot : buffers_)
        if (slot.used != 0 && HostAddressOf(*slot.record) == a)
            return slot.record;
    return nullptr;
}

IspBufferRecord* CAccAPI::UnregisterBuffer(const void* address)
{
    const uint64_t a = reinterpret_cast<uintptr_t>(address);
    std::lock_guard<std::mutex> guard(bufferLock_);
    for (BufferSlot& slot : buffers_)
        if (slot.used != 0 && HostAddressOf(*slot.record) == a) {
            IspBufferRecord* record = slot.record;
            slot = {0, nullptr};
            --bufferCount_;
            return record;
        }
    return nullptr;
}

HRESULT CAccAPI::GetDeviceAddress(const void* address, uint32_t size, uint32_t* out)
{
    if (address == nullptr || size == 0 || out == nullptr)
        return E_INVALIDARG;
    IspBufferRecord* record = FindBuffer(address);
    if (record == nullptr)
        return E_POINTER;
    *out = DeviceAddressOf(*record);
    return S_OK;
}

uint32_t CAccAPI::BufferCount() const
{
    std::lock_guard<std::mutex> guard(bufferLock_);
    return bufferCount_;
}

// ---- programs

// The slot is taken before the driver loads the program, so that a full table never leaves a
// program loaded in the driver that nothing can unload; the descriptor must hold every field
// written into it.
HRESULT CAccAPI::Load(void* descriptor, uint32_t size, uint32_t* handle, uint32_t method, uint32_t kind,
                      const uint32_t* modePair)
{
    if (descriptor == nullptr || size == 0 || handle == nullptr)
        return E_INVALIDARG;
    *handle = 0;
    if (size < sizeof(ProgramDescriptorHead))
        return E_INVALIDARG;
    ProgramSlot* slot = nullptr;
    {
        std::lock_guard<std::mutex> guard(programLock_);
        for (ProgramSlot& s : programs_)
            if (s.used == 0) {
                slot = &s;
                s.used = 1;
                break;
            }
    }
    if (slot == nullptr)
        return E_FAIL;
    ProgramDescriptorHead* head = static_cast<ProgramDescriptorHead*>(descriptor);
    head->apiHandle = apiHandle_;
    head->loadKind = kind;
    if (modePair != nullptr) {
        head->modeFirst = modePair[0];
        head->modeSecond = modePair[1];
    }
    const HRESULT hr = Send(driver_, method, descriptor, size);
    std::lock_guard<std::mutex> guard(programLock_);
    if (FAILED(hr)) {
        slot->used = 0;
        return hr;
    }
    slot->descriptor = head;
    ++programCount_;
    *handle = slot->handle;
    return S_OK;
}

HRESULT CAccAPI::LoadProgram(void* descriptor, uint32_t size, uint32_t* handle)
{
    return Load(descriptor, size, handle, kAccLoadProgram, 1, nullptr);
}

HRESULT CAccAPI::LoadProgramWithMode(void* descriptor, uint32_t size, uint32_t* handle, uint32_t mode)
{
    if (mode >= 4)
        return E_FAIL;
    return Load(descriptor, size, handle, kAccLoadProgramWithMode, 2, kModePairs[mode]);
}

ProgramDescriptorHead* CAccAPI::ProgramOf(uint32_t handle)
{
    std::lock_guard<std::mutex> guard(programLock_);
    const uint32_t i = handle - kAccFirstHandle;
    if (handle < kAccFirstHandle || i >= kAccProgramSlots || programs_[i].used == 0 ||
        programs_[i].descriptor == nullptr)
        return nullptr;
    return programs_[i].descriptor;
}

HRESULT CAccAPI::UnloadProgram(uint32_t handle)
{
    ProgramDescriptorHead* program = ProgramOf(handle);
    if (program == nullptr)
        return E_INVALIDARG;
    uint64_t reference = program->reference;
    const HRESULT hr = Send(driver_, kAccUnloadProgram, &reference, sizeof(reference));
    if (SUCCEEDED(hr)) {
        std::lock_guard<std::mutex> guard(programLock_);
        programs_[handle - kAccFirstHandle] = {0, handle, nullptr};
        --programCount_;
    }
    return hr;
}

HRESULT CAccAPI::CallProgram(uint32_t id, uint32_t handle, uint32_t a, uint32_t b, uint64_t c)
{
    ProgramDescriptorHead* program = ProgramOf(handle);
    if (program == nullptr || id < kAccCall9 || id > kAccCall15)
        return E_INVALIDARG;
    const uint64_t reference = program->reference;
    switch (id) {
    case kAccCall9:
    case kAccCall10: {
        if (b == 0 || c == 0)
            return E_INVALIDARG;
        CallRecord24 record = {reference, a, b, c};
        return Send(driver_, id, &record, sizeof(record));
    }
    case kAccCall13:
    case kAccCall14: {
        CallRecord16 record = {reference, id == kAccCall14 ? (a != 0 ? 1u : 0u) : a, 0};
        return Send(driver_, id, &record, sizeof(record));
    }
    default: {
        uint64_t r = reference;
        return Send(driver_, id, &r, sizeof(r));
    }
    }
}

uint32_t CAccAPI::ProgramCount() const
{
    std::lock_guard<std::mutex> guard(programLock_);
    return programCount_;
}

// ---- callbacks

namespace AccCallbacks {

int32_t AllocBuffer(void* context, uint32_t size, void** address)
{
    CAccAPI* api = static_cast<CAccAPI*>(context);
    if (api == nullptr || address == nullptr)
        return -1;
    *address = nullptr;
    const uint32_t flag = api->Threshold() != 0 && size >= api->Threshold() ? 1 : 0;
    IspBufferRecord* record = api->AllocRegistered(size, flag);
    if (record == nullptr)
        return -1;
    *address = reinterpret_cast<void*>(static_cast<uintptr_t>(HostAddressOf(*record)));
    return 0;
}

int32_t FreeBuffer(void* context, void* address)
{
    return context != nullptr ? Code(static_cast<CAccAPI*>(context)->FreeBuffer(address)) : -1;
}

int32_t LoadProgram(void* context, void* descriptor, uint32_t size, uint32_t* handle)
{
    return context != nullptr ? Code(static_cast<CAccAPI*>(context)->LoadProgram(descriptor, size, handle)) : -1;
}

int32_t UnloadProgram(void* context, uint32_t handle)
{
    return context != nullptr ? Code(static_cast<CAccAPI*>(context)->UnloadProgram(handle)) : -1;
}

int32_t DeviceAddress(void* context, void* address, uint32_t size, uint32_t* out)
{
    return context != nullptr ? Code(static_cast<CAccAPI*>(context)->GetDeviceAddress(address, size, out)) : -1;
}

int32_t Validate(void* context, uint32_t value, void* pointer)
{
    return context == nullptr || value == 0 || pointer == nullptr ? -1 : 0;
}

int32_t Call9(void* context, uint32_t handle, uint32_t a, uint32_t b, uint64_t c)
{
    return context != nullptr ? Code(static_cast<CAccAPI*>(context)->CallProgram(kAccCall9, handle, a, b, c)) : -1;
}

int32_t Call10(void* context, uint32_t handle, uint32_t a, uint32_t b, uint64_t c)
{
    return context != nullptr ? Code(static_cast<CAccAPI*>(context)->CallProgram(kAccCall10, handle, a, b, c)) : -1;
}

int32_t Call11(void* context, uint32_t handle)
{
    return context != nullptr ? Code(static_cast<CAccAPI*>(context)->CallProgram(kAccCall11, handle, 0, 0, 0)) : -1;
}

int32_t Call12(void* context, uint32_t handle)
{
    return context != nullptr ? Code(static_cast<CAccAPI*>(context)->CallProgram(kAccCall12, handle, 0, 0, 0)) : -1;
}

int32_t Call13(void* context, uint32_t handle, uint32_t value)
{
    return context != nullptr ? Code(static_cast<CAccAPI*>(context)->CallProgram(kAccCall13, handle, value, 0, 0)) : -1;
}

int32_t Call14(void* context, uint32_t handle, uint32_t value)
{
    return context != nullptr ? Code(static_cast<CAccAPI*>(context)->CallProgram(kAccCall14, handle, value, 0, 0)) : -1;
}

int32_t Call15(void* context, uint32_t handle)
{
    return context != nullptr ? Code(static_cast<CAccAPI*>(context)->CallProgram(kAccCall15, handle, 0, 0, 0)) : -1;
}

int32_t LoadProgramWithMode(void* context, void* descriptor, uint32_t size, uint32_t* handle, uint32_t mode)
{
    return context != nullptr
               ? Code(static_cast<CAccAPI*>(context)->LoadProgramWithMode(descriptor, size, handle, mode))
               : -1;
}

}  // namespace AccCallbacks

}  // namespace Features
