/*
 * Answers which vendor and device ids belong to an adapter number, by loading the system's
 * Direct3D 9 or DXGI library and asking it. Two device classes each own a library handle and the
 * interfaces obtained from it; interfaces are always released before the library is unloaded.
 * GetAdapterIds goes through a small process-wide table of earlier answers, and only a question
 * not answered there creates a device object. That object lives for one lookup and fills a plain
 * record, so no interface outlives the query.
 */
#include "encode/vmq_adapter.h"

#include <d3d9.h>
#include <dxgi.h>

#include "encode/vmq_search_folders.h"

namespace VMQ {

namespace {

constexpr UINT kD3D9SdkVersion = 32;

using Direct3DCreate9Fn = IDirect3D9*(WINAPI*)(UINT);
using Direct3DCreate9ExFn = HRESULT(WINAPI*)(UINT, IDirect3D9Ex**);
using CreateDXGIFactory1Fn = HRESULT(WINAPI*)(REFIID, void**);

template <typename Fn>
Fn Resolve(HMODULE module, const char* name)
{
    // The step through a plain function pointer type avoids compiler warnings about casting
    // between unrelated function types. A missing export gives null, which callers must test.
    return reinterpret_cast<Fn>(reinterpret_cast<void (*)(void)>(GetProcAddress(module, name)));
}

// Takes the pointer by reference to null it, so Close can run any number of times.
template <typename T>
void ReleaseInterface(T*& p)
{
    if (p) {
        p->Release();
        p = nullptr;
    }
}

// The high half goes into the upper 32 bits: high 1 and low 0x10 give 0x100000010. A value of 0 is
// used elsewhere to mean that no LUID is known.
uint64_t LuidValue(const LUID& luid)
{
    return (uint64_t(uint32_t(luid.HighPart)) << 32) | luid.LowPart;
}

}  // namespace

// Runs after the derived destructors, which have released their interfaces by then; releasing one
// after its library was unloaded would call into unmapped code.
DXDevice::~DXDevice() { FreeSystemLibrary(); }

// Leaves the library loaded, so that a following Init on the same object can reuse it.
void DXDevice::Close()
{
    adapterCount_ = 0;
    vendorId_ = 0;
    deviceId_ = 0;
    luid_ = 0;
}

bool DXDevice::LoadSystemLibrary(const wchar_t* name)
{
    FreeSystemLibrary();
    std::wstring folder = folder_.empty() ? SystemFolder() : folder_;
    if (folder.empty())
        return false;
    // The two parts are joined as they are, so the folder has to end with its own separator.
    module_ = LoadLibraryFullPath(folder + name);
    return module_ != nullptr;
}

void DXDevice::FreeSystemLibrary()
{
    if (module_) {
        FreeLibrary(module_);
        module_ = nullptr;
    }
}

D3D9Device::~D3D9Device()
{
    // The base destructor can no longer reach this class's Close, so the interfaces have to be
    // released here.
    Close();
    driverVersion_ = 0;
}

void D3D9Device::Close()
{
    ReleaseInterface(d3d9Ex_);
    ReleaseInterface(d3d9_);
    DXDevice::Close();
}

// Can be called again for another adapter, since the first step drops the previous state. After a
// failure the object may still hold interfaces, which the next Close releases.
bool D3D9Device::Init(uint32_t adapter)
{
    Close();
    if (!module_ && !LoadSystemLibrary(L"d3d9.dll"))
        return false;
    auto create = Resolve<Direct3DCreate9Fn>(module_, "Direct3DCreate9");
    if (!create)
        return false;
    d3d9_ = create(kD3D9SdkVersion);
    if (!d3d9_)
        return false;
    adapterCount_ = d3d9_->GetAdapterCount();
    if (adapter >= adapterCount_)
        return false;
    D3DADAPTER_IDENTIFIER9 id = {};
    if (FAILED(d3d9_->GetAdapterIdentifier(adapter, 0, &id)))
        return false;
    vendorId_ = id.VendorId;
    deviceId_ = id.DeviceId;
    driverVersion_ = uint64_t(id.DriverVersion.QuadPart);
    // The LUID is optional: it only helps to find the DXGI twin of an adapter without ids.
    auto createEx = Resolve<Direct3DCreate9ExFn>(module_, "Direct3DCreate9Ex");
    if (createEx && SUCCEEDED(createEx(kD3D9SdkVersion, &d3d9Ex_)) && d3d9Ex_) {
        LUID luid = {};
        if (SUCCEEDED(d3d9Ex_->GetAdapterLUID(adapter, &luid)))
            luid_ = LuidValue(luid);
    }
    return true;
}

DXGI1Device::~DXGI1Device()
{
    Close();
    driverVersion_ = 0;
}

void DXGI1Device::Close()
{
    ReleaseInterface(adapter_);
    ReleaseInterface(factory_);
    DXDevice::Close();
}

bool DXGI1Device::Init(uint32_t adapter)
{
    Close();
    if (!module_ && !LoadSystemLibrary(L"dxgi.dll"))
        return false;
    auto create = Resolve<CreateDXGIFactory1Fn>(module_, "CreateDXGIFactory1");
    if (!create)
        return false;
    if (FAILED(create(__uuidof(IDXGIFactory1), reinterpret_cast<void**>(&factory_))) || !factory_)
        return false;
    // DXGI has no call that returns the number of adapters, so the loop runs to the end even after
    // a match. With three adapters and number 1 wanted, 0 and 2 are released, 1 keeps its
    // reference and the count ends at 3.
    for (UINT i = 0;; ++i) {
        IDXGIAdapter1* a = nullptr;
        if (FAILED(factory_->EnumAdapters1(i, &a)) || !a)
            break;
        if (i == adapter)
            adapter_ = a;
        else
            a->Release();
        adapterCount_ = i + 1;
    }
    // A number past the last adapter ends here; the LUID search in LookupThroughD3D9 relies on
    // this to stop.
    if (!adapter_)
        return false;
    DXGI_ADAPTER_DESC1 desc = {};
    if (FAILED(adapter_->GetDesc1(&desc)))
        return false;
    vendorId_ = desc.VendorId;
    deviceId_ = desc.DeviceId;
    luid_ = LuidValue(desc.AdapterLuid);
    return true;
}

}  // namespace VMQ

namespace {

struct AdapterRecord {
    uint32_t adapterCount;
    uint32_t vendorId;
    uint32_t deviceId;
    // Filled only by a Direct3D 9 lookup that reports ids itself; it stays 0 on the other paths.
    uint64_t driverVersion;
};

bool LookupThroughDXGI(uint32_t adapter, AdapterRecord* record)
{
    VMQ::DXGI1Device dxgi;
    if (!dxgi.Init(adapter))
        return false;
    record->adapterCount = dxgi.AdapterCount();
    record->vendorId = dxgi.VendorId();
    record->deviceId = dxgi.DeviceId();
    return true;
}

// Succeeds once Direct3D 9 knows the adapter, even when no ids can be found; the vendor and device
// ids then stay 0 in the record.
bool LookupThroughD3D9(uint32_t adapter, AdapterRecord* record)
{
    VMQ::D3D9Device d3d9;
    if (!d3d9.Init(adapter))
        return false;
    record->adapterCount = d3d9.AdapterCount();
    if (d3d9.VendorId() && d3d9.DeviceId()) {
        record->vendorId = d3d9.VendorId();
        record->deviceId = d3d9.DeviceId();
        record->driverVersion = d3d9.DriverVersion();
        return true;
    }
    // An adapter without ids: take them from its DXGI twin, found by LUID.
    if (d3d9.Luid() == 0)
        return true;
    VMQ::DXGI1Device dxgi;
    // One object serves the whole search, so the library is loaded once while each Init makes a
    // new factory. The loop ends at the first number that fails.
    for (uint32_t n = 0; dxgi.Init(n); ++n) {
        if (dxgi.Luid() == d3d9.Luid()) {
            record->vendorId = dxgi.VendorId();
            record->deviceId = dxgi.DeviceId();
            record->driverVersion = 0;
            break;
        }
    }
    return true;
}

// Every session opening asks about the same few adapters, and each answer costs a load of a
// system graphics library and a device factory: the first answer for an adapter and interface
// is kept for the life of the process, failures included.
constexpr uint32_t kRememberedAdapters = 4;

struct RememberedLookup {
    // Tells a remembered failure from a question never asked; static storage starts it as false.
    bool asked;
    bool found;
    uint32_t foundInterface;
    AdapterRecord record;
};

SRWLOCK g_lookupLock = SRWLOCK_INIT;
RememberedLookup g_lookups[kRememberedAdapters][3];

// How many adapters each interface showed on adapter 0's lookup (0: not known): a number at
// or past it is no adapter, without loading the library again to hear so.
uint32_t g_d3d9Adapters = 0;
uint32_t g_dxgiAdapters = 0;

// Adapter 0 is never ruled out, because its lookup is what supplies the count. With a count of 2,
// adapter 1 is still looked up and adapter 2 is refused at once.
bool KnownAbsent(uint32_t adapter, uint32_t count) { return adapter != 0 && count != 0 && adapter >= count; }

bool LookupD3D9(uint32_t adapter, AdapterRecord* record)
{
    if (KnownAbsent(adapter, g_d3d9Adapters))
        return false;
    const bool found = LookupThroughD3D9(adapter, record);
    if (found && adapter == 0)
        g_d3d9Adapters = record->adapterCount;
    return found;
}

bool LookupDXGI(uint32_t adapter, AdapterRecord* record)
{
    if (KnownAbsent(adapter, g_dxgiAdapters))
        return false;
    const bool found = LookupThroughDXGI(adapter, record);
    if (found && adapter == 0)
        g_dxgiAdapters = record->adapterCount;
    return found;
}

bool Lookup(uint32_t adapter, uint32_t requested, uint32_t* foundInterface, AdapterRecord* record)
{
    switch (requested) {
    case VMQ_IMPL_VIA_D3D9:
        *foundInterface = VMQ_IMPL_VIA_D3D9;
        return LookupD3D9(adapter, record);
    case VMQ_IMPL_VIA_D3D11:
        *foundInterface = VMQ_IMPL_VIA_D3D11;
        return LookupDXGI(adapter, record);
    case VMQ_IMPL_VIA_ANY:
        // Direct3D 9 has priority; DXGI is asked only when that lookup fails.
        if (LookupD3D9(adapter, record)) {
            *foundInterface = VMQ_IMPL_VIA_D3D9;
            return true;
        }
        *record = AdapterRecord{};
        if (LookupDXGI(adapter, record)) {
            *foundInterface = VMQ_IMPL_VIA_D3D11;
            return true;
        }
        return false;
    default:
        return false;
    }
}

// Results must stay below 3, the second dimension of g_lookups. The either-interface request has
// its own column because its answer also says which interface was found.
int RememberedColumn(uint32_t requested)
{
    switch (requested) {
    case VMQ_IMPL_VIA_D3D9:
        return 0;
    case VMQ_IMPL_VIA_D3D11:
        return 1;
    case VMQ_IMPL_VIA_ANY:
        return 2;
    default:
        return -1;
    }
}

bool RememberedLookupOf(uint32_t adapter, uint32_t requested, uint32_t* foundInterface, AdapterRecord* record)
{
    const int column = RememberedColumn(requested);
    if (column < 0)
        return false;
    // Numbers beyond the table are looked up afresh on each call.
    if (adapter >= kRememberedAdapters)
        return Lookup(adapter, requested, foundInterface, record);
    // The lock stays held during the slow lookup, so a second caller with the same question waits
    // for the answer instead of loading the library too.
    AcquireSRWLockExclusive(&g_lookupLock);
    RememberedLookup& entry = g_lookups[adapter][column];
    if (!entry.asked) {
        entry.record = AdapterRecord{};
        entry.foundInterface = 0;
        entry.found = Lookup(adapter, requested, &entry.foundInterface, &entry.record);
        // Set for failures as well, so an adapter that appears later is not noticed by this entry.
        entry.asked = true;
    }
    const RememberedLookup answer = entry;
    ReleaseSRWLockExclusive(&g_lookupLock);
    *foundInterface = answer.foundInterface;
    *record = answer.record;
    return answer.found;
}

}  // namespace

vmqStatus GetAdapterIds(uint32_t adapter, uint32_t* interfaceValue, uint32_t* vendorId, uint32_t* deviceId)
{
    if (!interfaceValue)
        return VMQ_ERR_NULL_PTR;
    // The flag is removed only for the comparison: 0x10100 is handled as 0x100. The caller's value
    // is overwritten only for an either-interface request, and then without the flag.
    const uint32_t requested = *interfaceValue & ~uint32_t(VMQ_IMPL_FLAG_16);
    AdapterRecord record = {};
    uint32_t foundInterface = 0;
    if (!RememberedLookupOf(adapter, requested, &foundInterface, &record))
        return VMQ_ERR_UNSUPPORTED;
    if (requested == VMQ_IMPL_VIA_ANY)
        *interfaceValue = foundInterface;
    // Both pointers are needed; with one of them null, neither id is written.
    if (vendorId && deviceId) {
        *vendorId = record.vendorId;
        *deviceId = record.deviceId;
    }
    return VMQ_ERR_NONE;
}
