// Adapter identification on Wine's Direct3D 9 and DXGI (one adapter under Xvfb). The expected
// ids are read from DXGI here, without the code under test.
#include <windows.h>

#include <dxgi.h>
#include <gtest/gtest.h>

#include "encode/vmq_adapter.h"
#include "tests/encode/vmq_fixture.h"

namespace {

struct Adapters {
    UINT count = 0;
    DWORD vendor = 0;
    DWORD device = 0;
};

Adapters ReadDxgi()
{
    Adapters a;
    IDXGIFactory1* factory = nullptr;
    if (FAILED(CreateDXGIFactory1(__uuidof(IDXGIFactory1), reinterpret_cast<void**>(&factory))))
        return a;
    IDXGIAdapter1* adapter = nullptr;
    while (SUCCEEDED(factory->EnumAdapters1(a.count, &adapter))) {
        if (a.count == 0) {
            DXGI_ADAPTER_DESC1 desc = {};
            adapter->GetDesc1(&desc);
            a.vendor = desc.VendorId;
            a.device = desc.DeviceId;
        }
        adapter->Release();
        ++a.count;
    }
    factory->Release();
    return a;
}

TEST(VmqAdapterIds, LookupsTable)
{
    const Adapters dxgi = ReadDxgi();
    ASSERT_GE(dxgi.count, 1u) << "Wine gives one adapter under Xvfb";
    const struct {
        const char* name;
        uint32_t adapter;
        uint32_t interfaceIn;
        vmqStatus expected;
        uint32_t interfaceOut;
    } cases[] = {
        {"DXGI", 0, 0x300, VMQ_ERR_NONE, 0x300},
        {"bit 16 is ignored and kept", 0, 0x10300, VMQ_ERR_NONE, 0x10300},
        {"Direct3D 9", 0, 0x200, VMQ_ERR_NONE, 0x200},
        {"any interface: Direct3D 9 answers first and is written back", 0, 0x100, VMQ_ERR_NONE, 0x200},
        {"adapter number equal to the count, DXGI", dxgi.count, 0x300, VMQ_ERR_UNSUPPORTED, 0x300},
        {"adapter number equal to the count, Direct3D 9", dxgi.count, 0x200, VMQ_ERR_UNSUPPORTED, 0x200},
        {"adapter number equal to the count, any", dxgi.count, 0x100, VMQ_ERR_UNSUPPORTED, 0x100},
        {"an interface that is none of the three", 0, 0x400, VMQ_ERR_UNSUPPORTED, 0x400},
        {"no interface", 0, 0, VMQ_ERR_UNSUPPORTED, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        uint32_t interfaceValue = c.interfaceIn;
        uint32_t vendor = 0xDEAD, device = 0xBEEF;
        EXPECT_EQ(GetAdapterIds(c.adapter, &interfaceValue, &vendor, &device), c.expected);
        EXPECT_EQ(interfaceValue, c.interfaceOut);
        if (c.expected == VMQ_ERR_NONE) {
            EXPECT_EQ(vendor, dxgi.vendor);
            EXPECT_EQ(device, dxgi.device);
        } else {
            EXPECT_EQ(vendor, 0xDEADu);
            EXPECT_EQ(device, 0xBEEFu);
        }
    }
}

TEST(VmqAdapterIds, NullPointers)
{
    EXPECT_EQ(GetAdapterIds(0, nullptr, nullptr, nullptr), VMQ_ERR_NULL_PTR);
    uint32_t interfaceValue = 0x300, vendor = 0xDEAD;
    EXPECT_EQ(GetAdapterIds(0, &interfaceValue, &vendor, nullptr), VMQ_ERR_NONE);
    EXPECT_EQ(vendor, 0xDEADu) << "ids are written only with both pointers";
}

TEST(VmqAdapterDevices, ReportIdsAndLuidAndFailWithoutTheirLibrary)
{
    const Adapters dxgi = ReadDxgi();
    VMQ::DXGI1Device d;
    ASSERT_TRUE(d.Init(0));
    EXPECT_EQ(d.VendorId(), dxgi.vendor);
    EXPECT_EQ(d.DeviceId(), dxgi.device);
    EXPECT_NE(d.Luid(), 0u);
    VMQ::D3D9Device d9;
    ASSERT_TRUE(d9.Init(0));
    EXPECT_EQ(d9.AdapterCount(), dxgi.count);
    EXPECT_EQ(d9.Luid(), d.Luid()) << "the same adapter seen through both";
    d9.Close();
    EXPECT_EQ(d9.AdapterCount(), 0u);
    EXPECT_EQ(d9.VendorId(), 0u);
    EXPECT_EQ(d9.Luid(), 0u);

    VmqTest::TempFolder empty(L"nodx");
    VMQ::DXGI1Device noDxgi(empty.Path());
    EXPECT_FALSE(noDxgi.Init(0));
    VMQ::D3D9Device noD3d9(empty.Path());
    EXPECT_FALSE(noD3d9.Init(0));
}

}  // namespace
