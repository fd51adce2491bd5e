// Which graphics adapter a hardware runtime serves: the adapter with a given number, found
// through Direct3D 9 or DXGI, and its PCI vendor and device ids. The system libraries are
// loaded at run time from the system folder, so that a machine without them only fails the
// lookup.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>

#include "platform/vmq/vmq_sdk.h"

struct IDirect3D9;
struct IDirect3D9Ex;
struct IDXGIFactory1;
struct IDXGIAdapter1;

namespace VMQ {

class DXDevice {
public:
    virtual ~DXDevice();
    virtual bool Init(uint32_t adapter) = 0;
    // Releases the interfaces and clears the numbers.
    virtual void Close();

    uint32_t AdapterCount() const { return adapterCount_; }
    uint32_t VendorId() const { return vendorId_; }
    uint32_t DeviceId() const { return deviceId_; }
    uint64_t DriverVersion() const { return driverVersion_; }
    uint64_t Luid() const { return luid_; }

protected:
    // folder: where the system library is loaded from; empty for the system folder.
    explicit DXDevice(std::wstring folder) : folder_(std::move(folder)) {}
    bool LoadSystemLibrary(const wchar_t* name);
    void FreeSystemLibrary();

    HMODULE module_ = nullptr;
    uint32_t adapterCount_ = 0;
    uint32_t vendorId_ = 0;
    uint32_t deviceId_ = 0;
    uint64_t driverVersion_ = 0;
    uint64_t luid_ = 0;

private:
    std::wstring folder_;
};

class D3D9Device : public DXDevice {
public:
    explicit D3D9Device(std::wstring folder = std::wstring()) : DXDevice(std::move(folder)) {}
    ~D3D9Device() override;
    bool Init(uint32_t adapter) override;
    void Close() override;

private:
    IDirect3D9* d3d9_ = nullptr;
    IDirect3D9Ex* d3d9Ex_ = nullptr;
};

class DXGI1Device : public DXDevice {
public:
    explicit DXGI1Device(std::wstring folder = std::wstring()) : DXDevice(std::move(folder)) {}
    ~DXGI1Device() override;
    bool Init(uint32_t adapter) override;
    void Close() override;

private:
    IDXGIFactory1* factory_ = nullptr;
    IDXGIAdapter1* adapter_ = nullptr;
};

}  // namespace VMQ

// The ids of adapter number `adapter` for the interface *interfaceValue (0x200 Direct3D 9,
// 0x300 DXGI, 0x100 either: the one found is written back; bit 16 ignored). Null id pointers
// skip the ids. 0, -2 for a null interface pointer, -3 for another interface or no adapter.
vmqStatus GetAdapterIds(uint32_t adapter, uint32_t* interfaceValue, uint32_t* vendorId, uint32_t* deviceId);
