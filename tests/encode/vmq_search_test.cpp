// The library search and the choice among the libraries found, one scenario per row: runtime
// copies placed in registry folders, the module's folder and the system folder, Dispatch
// entries pointing at them, and which copy the opened session runs on.
#include <windows.h>

#include <dxgi.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "encode/vmq_disp_handle.h"
#include "encode/vmq_dispatcher.h"
#include "tests/encode/vmq_fixture.h"

namespace {

using VmqTest::RuntimeCopy;

const wchar_t kSw[] = L"libvmqsw64.dll";
const wchar_t kHw[] = L"libvmqhw64.dll";

enum Place { kReg1, kReg2, kModule, kSystem };
const wchar_t* const kPlaceNames[] = {L"reg1", L"reg2", L"module", L"system"};

struct CopySpec {
    Place place;
    const wchar_t* build;  // which stand-in
    const wchar_t* name;   // its file name there
    uint16_t major, minor;
    vmqStatus initStatus;
};

enum Ids { kSoftwareIds, kAdapterIds, kOtherIds, kZeroVendor };
enum Omit : uint32_t { kWhole = 0, kNoDevice = 1, kNoPath = 2, kMeritAsString = 4 };

struct EntrySpec {
    HKEY root;
    const wchar_t* subkey;
    int copy;                   // index of the copy the Path names, or -1 for literalPath
    const wchar_t* literalPath;
    DWORD merit;
    Ids ids;
    uint32_t omit;
};

struct Scenario {
    const char* name;
    vmqIMPL impl;
    std::vector<CopySpec> copies;
    std::vector<EntrySpec> entries;
    vmqStatus expected;
    int chosen;         // copy the session runs on, -1 for none
    int32_t storageId;  // where the chosen handle says it was found
};

const HKEY kUser = HKEY_CURRENT_USER;
const HKEY kMachine = HKEY_LOCAL_MACHINE;
const VmqStandInBehaviour kFine = {1, 19, 0, 0};

CopySpec Copy(Place place, const wchar_t* build = kSw, uint16_t major = 1, uint16_t minor = 19, vmqStatus init = 0,
              const wchar_t* name = nullptr)
{
    return {place, build, name ? name : build, major, minor, init};
}

EntrySpec Entry(HKEY root, const wchar_t* subkey, int copy, DWORD merit, Ids ids = kSoftwareIds, uint32_t omit = kWhole)
{
    return {root, subkey, copy, nullptr, merit, ids, omit};
}

const Scenario kScenarios[] = {
    {"the current user's entries come before the machine's, whatever their Merit", VMQ_IMPL_SOFTWARE,
     {Copy(kReg1), Copy(kReg2)}, {Entry(kUser, L"First", 0, 1), Entry(kMachine, L"Second", 1, 9)}, 0, 0, 0},
    {"the machine's entries when the current user has none", VMQ_IMPL_SOFTWARE,
     {Copy(kReg1)}, {Entry(kMachine, L"Only", 0, 1)}, 0, 0, 1},
    {"the higher Merit is loaded first", VMQ_IMPL_SOFTWARE,
     {Copy(kReg1), Copy(kReg2)}, {Entry(kUser, L"Low", 0, 2), Entry(kUser, L"High", 1, 8)}, 0, 1, 0},
    {"an entry with Merit 0 is never loaded", VMQ_IMPL_SOFTWARE,
     {Copy(kReg1)}, {Entry(kUser, L"Zero", 0, 0)}, VMQ_ERR_UNSUPPORTED, -1, 0},
    {"with only Merit 0 entries the module's folder serves", VMQ_IMPL_SOFTWARE,
     {Copy(kReg1), Copy(kModule)}, {Entry(kUser, L"Zero", 0, 0)}, 0, 1, -1},
    {"an entry without DeviceID is skipped", VMQ_IMPL_SOFTWARE,
     {Copy(kReg1), Copy(kReg2)}, {Entry(kUser, L"NoDevice", 0, 9, kSoftwareIds, kNoDevice), Entry(kUser, L"Whole", 1, 1)},
     0, 1, 0},
    {"an entry without Path is skipped", VMQ_IMPL_SOFTWARE,
     {Copy(kReg1), Copy(kReg2)}, {Entry(kUser, L"NoPath", 0, 9, kSoftwareIds, kNoPath), Entry(kUser, L"Whole", 1, 1)},
     0, 1, 0},
    {"an entry whose Merit is not a DWORD is skipped", VMQ_IMPL_SOFTWARE,
     {Copy(kReg1), Copy(kReg2)},
     {Entry(kUser, L"Text", 0, 9, kSoftwareIds, kMeritAsString), Entry(kUser, L"Whole", 1, 1)}, 0, 1, 0},
    {"equal Merit: the entry enumerated first is tried first", VMQ_IMPL_SOFTWARE,
     {Copy(kReg1), Copy(kReg2)}, {Entry(kUser, L"A", 0, 5), Entry(kUser, L"B", 1, 5)}, 0, 0, 0},
    {"equal Merit: the other entry after the first failed to load", VMQ_IMPL_SOFTWARE,
     {Copy(kReg1, kSw, 1, 19, VMQ_ERR_UNSUPPORTED), Copy(kReg2)}, {Entry(kUser, L"A", 0, 5), Entry(kUser, L"B", 1, 5)},
     0, 1, 0},
    {"a software request takes an entry whatever its ids", VMQ_IMPL_SOFTWARE,
     {Copy(kReg1)}, {Entry(kUser, L"Odd", 0, 3, kZeroVendor)}, 0, 0, 0},
    {"a hardware entry for another adapter is skipped", VMQ_IMPL_HARDWARE | VMQ_IMPL_VIA_D3D11,
     {Copy(kReg1, kHw), Copy(kReg2, kHw)}, {Entry(kUser, L"Other", 0, 9, kOtherIds), Entry(kUser, L"Match", 1, 1, kAdapterIds)},
     0, 1, 0},
    {"a warning at init is refused by the registry and folder searches, taken by the default one", VMQ_IMPL_SOFTWARE,
     {Copy(kSystem, kSw, 1, 19, VMQ_WRN_PARTIAL), Copy(kModule, kSw, 1, 19, VMQ_WRN_PARTIAL)},
     {Entry(kUser, L"Warns", 0, 9)}, VMQ_WRN_PARTIAL, 0, -1},
    {"a runtime of API 1.7 in the module's folder is not taken", VMQ_IMPL_SOFTWARE,
     {Copy(kModule, kSw, 1, 7)}, {}, VMQ_ERR_UNSUPPORTED, -1, 0},
    {"a runtime of API 1.10 in the module's folder is taken", VMQ_IMPL_SOFTWARE,
     {Copy(kModule, kSw, 1, 10)}, {}, 0, 0, -1},
    {"of 1.19 and 1.17 the lower minor version is chosen, found second", VMQ_IMPL_SOFTWARE,
     {Copy(kReg1, kSw, 1, 19), Copy(kModule, kSw, 1, 17)}, {Entry(kUser, L"R", 0, 5)}, 0, 1, -1},
    {"of 1.17 and 1.19 the lower minor version is chosen, found first", VMQ_IMPL_SOFTWARE,
     {Copy(kReg1, kSw, 1, 17), Copy(kModule, kSw, 1, 19)}, {Entry(kUser, L"R", 0, 5)}, 0, 0, 0},
    {"different major versions keep the order of discovery", VMQ_IMPL_SOFTWARE,
     {Copy(kReg1, kSw, 2, 0), Copy(kModule, kSw, 1, 19)}, {Entry(kUser, L"R", 0, 5)}, 0, 0, 0},
    {"a clean load beats a warning; a rejected runtime's version does not stay with the handle", VMQ_IMPL_SOFTWARE,
     {Copy(kReg1, kSw, 1, 19), Copy(kModule, kSw, 1, 7), Copy(kSystem, kSw, 1, 19, VMQ_WRN_PARTIAL)},
     {Entry(kUser, L"R", 0, 5)}, 0, 0, 0},
    {"a warning after a runtime refused for its version carries no version of its own", VMQ_IMPL_SOFTWARE,
     {Copy(kModule, kSw, 1, 7), Copy(kSystem, kSw, 1, 19, VMQ_WRN_PARTIAL)}, {}, VMQ_WRN_PARTIAL, 1, -1},
    {"a per-user path naming another file is not loaded", VMQ_IMPL_SOFTWARE,
     {Copy(kReg1, kSw, 1, 19, 0, L"custom.dll"), Copy(kReg2)},
     {Entry(kUser, L"Custom", 0, 9), Entry(kUser, L"Standard", 1, 1)}, 0, 1, 0},
    {"a registry path that is not absolute is not loaded", VMQ_IMPL_SOFTWARE,
     {}, {{kMachine, L"Bare", -1, L"libvmqsw64.dll", 9, kSoftwareIds, kWhole}}, VMQ_ERR_UNSUPPORTED, -1, 0},
    {"a hardware request finds the hardware runtime in the system folder", VMQ_IMPL_HARDWARE | VMQ_IMPL_VIA_D3D11,
     {Copy(kSystem, kHw)}, {}, 0, 0, -1},
    {"the software runtime is not taken for a hardware-only request", VMQ_IMPL_HARDWARE | VMQ_IMPL_VIA_D3D11,
     {Copy(kModule, kSw), Copy(kSystem, kSw)}, {}, VMQ_ERR_UNSUPPORTED, -1, 0},
};

// Ids of DXGI adapter 0, read here without the code under test.
void AdapterZeroIds(DWORD* vendor, DWORD* device)
{
    *vendor = *device = 0;
    IDXGIFactory1* factory = nullptr;
    if (FAILED(CreateDXGIFactory1(__uuidof(IDXGIFactory1), reinterpret_cast<void**>(&factory))))
        return;
    IDXGIAdapter1* adapter = nullptr;
    if (SUCCEEDED(factory->EnumAdapters1(0, &adapter))) {
        DXGI_ADAPTER_DESC1 desc = {};
        adapter->GetDesc1(&desc);
        *vendor = desc.VendorId;
        *device = desc.DeviceId;
        adapter->Release();
    }
    factory->Release();
}

void WriteEntry(const EntrySpec& e, const std::vector<std::unique_ptr<RuntimeCopy>>& copies)
{
    DWORD adapterVendor = 0, adapterDevice = 0;
    AdapterZeroIds(&adapterVendor, &adapterDevice);
    DWORD vendor = 0, device = 0;
    switch (e.ids) {
    case kSoftwareIds: break;
    case kAdapterIds: vendor = adapterVendor; device = adapterDevice; break;
    case kOtherIds: vendor = adapterVendor + 1; device = adapterDevice; break;
    case kZeroVendor: vendor = 0; device = 0x1234; break;
    }
    HKEY key = VmqTest::CreateKey(e.root, std::wstring(VmqTest::kDispatchKey) + L"\\" + e.subkey);
    VmqTest::SetDword(key, L"VendorID", vendor);
    if (!(e.omit & kNoDevice))
        VmqTest::SetDword(key, L"DeviceID", device);
    if (e.omit & kMeritAsString)
        VmqTest::SetString(key, L"Merit", std::to_wstring(e.merit));
    else
        VmqTest::SetDword(key, L"Merit", e.merit);
    if (!(e.omit & kNoPath))
        VmqTest::SetString(key, L"Path", e.copy >= 0 ? copies[size_t(e.copy)]->Path() : std::wstring(e.literalPath));
    RegCloseKey(key);
}

class VmqSearch : public ::testing::Test {
protected:
    void SetUp() override { VmqTest::ClearVmqKeys(); }
    void TearDown() override
    {
        VMQ::SetRuntimeFolders(nullptr, nullptr);
        VmqTest::ClearVmqKeys();
    }
};

TEST_F(VmqSearch, ScenarioTable)
{
    for (const Scenario& s : kScenarios) {
        SCOPED_TRACE(s.name);
        VmqTest::ClearVmqKeys();
        VmqTest::TempFolder root(L"search");
        std::wstring places[4];
        for (int p = 0; p < 4; ++p)
            places[p] = root.Sub(kPlaceNames[p]);
        std::vector<std::unique_ptr<RuntimeCopy>> copies;
        for (const CopySpec& c : s.copies)
            copies.push_back(std::make_unique<RuntimeCopy>(
                c.build, places[c.place], c.name, VmqStandInBehaviour{c.major, c.minor, c.initStatus, 0}));
        for (const EntrySpec& e : s.entries)
            WriteEntry(e, copies);
        VMQ::SetRuntimeFolders(places[kModule].c_str(), places[kSystem].c_str());

        vmqVersion version = {};
        version.Major = 1;
        vmqSession session = nullptr;
        vmqStatus st = VMQInit(s.impl, &version, &session);
        EXPECT_EQ(st, s.expected);
        if (s.chosen < 0) {
            EXPECT_EQ(session, nullptr);
        } else if (session) {
            auto* handle = reinterpret_cast<VMQ_DISP_HANDLE*>(session);
            EXPECT_EQ(handle->module, copies[size_t(s.chosen)]->Module());
            EXPECT_EQ(handle->storageId, s.storageId);
            if (s.expected == VMQ_WRN_PARTIAL) {
                EXPECT_EQ(handle->loadedVersion.Version, 0u) << "a warning leaves the version unqueried";
            }
            EXPECT_EQ(copies[size_t(s.chosen)]->OpenSessions(), 1u);
            EXPECT_EQ(VMQClose(session), VMQ_ERR_NONE);
        }
        // Every candidate that was not chosen was closed again.
        for (const auto& c : copies)
            EXPECT_EQ(c->OpenSessions(), 0u);
    }
}

TEST_F(VmqSearch, RequestKindAboveNineWithoutAudioBitLeavesTheSessionUntouched)
{
    vmqSession session = reinterpret_cast<vmqSession>(uintptr_t(0x1234));
    EXPECT_EQ(VMQInit(10, nullptr, &session), VMQ_ERR_UNSUPPORTED);
    EXPECT_EQ(session, reinterpret_cast<vmqSession>(uintptr_t(0x1234)));
    EXPECT_EQ(VMQInit(VMQ_IMPL_SOFTWARE, nullptr, nullptr), VMQ_ERR_NULL_PTR);
}

TEST_F(VmqSearch, ExtensionBuffersOtherThanOneThreadsParameterFailEveryLoad)
{
    VmqTest::TempFolder root(L"ext");
    std::wstring module = root.Sub(L"module"), system = root.Sub(L"system");
    RuntimeCopy runtime(kSw, module, kSw, kFine);
    VMQ::SetRuntimeFolders(module.c_str(), system.c_str());

    uint8_t threads[132] = {};
    auto* good = reinterpret_cast<vmqExtBuffer*>(threads);
    good->BufferId = VMQ_MAKE_FOURCC('T', 'H', 'D', 'P');
    good->BufferSz = 132;
    uint8_t shortThreads[128] = {};
    auto* wrongSize = reinterpret_cast<vmqExtBuffer*>(shortThreads);
    wrongSize->BufferId = VMQ_MAKE_FOURCC('T', 'H', 'D', 'P');
    wrongSize->BufferSz = 128;
    vmqExtBuffer other = {VMQ_MAKE_FOURCC('N', 'U', 'S', 'E'), 132};

    vmqExtBuffer* one[] = {good};
    vmqExtBuffer* two[] = {good, good};
    vmqExtBuffer* sized[] = {wrongSize};
    vmqExtBuffer* foreign[] = {&other};
    vmqExtBuffer* missing[] = {nullptr};
    const struct {
        const char* name;
        vmqExtBuffer** buffers;
        uint16_t count;
        vmqStatus expected;
    } cases[] = {
        {"none", nullptr, 0, VMQ_ERR_NONE},
        {"one threads parameter", one, 1, VMQ_ERR_NONE},
        {"two buffers", two, 2, VMQ_ERR_UNSUPPORTED},
        {"threads parameter of 128 bytes", sized, 1, VMQ_ERR_UNSUPPORTED},
        {"another buffer", foreign, 1, VMQ_ERR_UNSUPPORTED},
        {"a null buffer", missing, 1, VMQ_ERR_UNSUPPORTED},
        {"a count without an array", nullptr, 1, VMQ_ERR_UNSUPPORTED},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        vmqInitParam par = {};
        par.Implementation = VMQ_IMPL_SOFTWARE;
        par.Version.Major = 1;
        par.ExtParam = c.buffers;
        par.NumExtParam = c.count;
        vmqSession session = nullptr;
        EXPECT_EQ(VMQInitEx(par, &session), c.expected);
        if (c.expected == VMQ_ERR_NONE) {
            VmqStandInLastInit last = runtime.LastInit();
            EXPECT_EQ(last.entry, uint32_t(VMQ_STANDIN_OPENED_BY_INITEX));
            EXPECT_EQ(last.numExtParam, c.count);
            EXPECT_EQ(VMQClose(session), VMQ_ERR_NONE);
        } else {
            EXPECT_EQ(session, nullptr);
        }
    }
    EXPECT_EQ(runtime.OpenSessions(), 0u);
}

}  // namespace
