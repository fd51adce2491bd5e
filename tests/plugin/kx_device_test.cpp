// The GPU-kernel runtime road: format translation, the wrapper's forwarding by flavour, the
// install-path reader and the loader (with the places it refuses), the stand-in runtime's
// strided copies, and the surface cache over them.
#include <gtest/gtest.h>

#include <windows.h>
#include <d3d11.h>

#include <array>
#include <string>
#include <utility>
#include <vector>

#include "plugin/gpu_surface_cache.h"
#include "plugin/kx_device.h"
#include "plugin/kx_loader.h"
#include "tests/support/d3d11_fixture.h"
#include "tests/support/kx_fixture.h"
#include "support/ci_condition.h"

using Microsoft::WRL::ComPtr;
using TestSupport::InstallPathValue;
using TestSupport::KxStandIn;
using Bytes = std::vector<uint8_t>;

namespace {

// A runtime device whose 53 slots record which one was called and with what.
struct ProbeRuntime {
    void* const* table;
    int slot = -1;
    KxArg args[6] = {};
};

template <size_t N>
int32_t Probe(ProbeRuntime* self, KxArg a0, KxArg a1, KxArg a2, KxArg a3, KxArg a4, KxArg a5)
{
    self->slot = static_cast<int>(N);
    const KxArg args[6] = {a0, a1, a2, a3, a4, a5};
    for (int i = 0; i < 6; ++i)
        self->args[i] = args[i];
    return static_cast<int32_t>(1000 + N);
}

template <size_t... I>
std::array<void*, sizeof...(I)> ProbeTable(std::index_sequence<I...>)
{
    return {reinterpret_cast<void*>(&Probe<I>)...};
}

const std::array<void*, 53>& ProbeSlots()
{
    static const std::array<void*, 53> table = ProbeTable(std::make_index_sequence<53>());
    return table;
}

// A temporary folder of the prefix, removed with what was copied into it.
class ScratchFolder {
public:
    ScratchFolder()
    {
        wchar_t temp[MAX_PATH] = {};
        GetTempPathW(MAX_PATH, temp);
        path_ = std::wstring(temp) + L"qv_kx_" + std::to_wstring(GetCurrentProcessId());
        CreateDirectoryW(path_.c_str(), nullptr);
    }
    ~ScratchFolder()
    {
        for (const std::wstring& file : files_)
            DeleteFileW(file.c_str());
        RemoveDirectoryW(path_.c_str());
    }
    bool Copy(const std::wstring& from, const wchar_t* name)
    {
        files_.push_back(path_ + L"\\" + name);
        return CopyFileW(from.c_str(), files_.back().c_str(), FALSE) != 0;
    }
    const std::wstring& Path() const { return path_; }

private:
    std::wstring path_;
    std::vector<std::wstring> files_;
};

std::wstring SystemFolder()
{
    wchar_t path[MAX_PATH] = {};
    GetSystemDirectoryW(path, MAX_PATH);
    return path;
}

}  // namespace

TEST(MapSurfaceFormat, TranslatesDirect3D9CodesAndFourCCs)
{
    const std::pair<uint32_t, uint32_t> cases[] = {
        {0, 0},          {21, 87},         {22, 88},          {28, 65},         {41, 113},
        {60, 51},        {114, 41},        {0x3231564E, 103}, {0x32595559, 107}, {0x59565955, 68},
        {50, 0},         {87, 0},          {0x3231564D, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(MapSurfaceFormat(c.first), c.second) << c.first;
}

TEST(KxDeviceImpl, ForwardsEachSlotToTheFlavoursSlot)
{
    // Runtime slot reached from a wrapper slot in modes 1, 2 and 3; -1: none, answered -2.
    struct Case {
        int slot;
        int mode1, mode2, mode3;
    };
    const Case cases[] = {
        {0, 0, 43, -1},   {1, 1, 0, 0},     {2, 3, 2, 2},     {3, 4, 3, 3},     {4, 5, 4, 4},
        {6, 7, 6, 6},     {8, 9, 8, 8},     {27, 28, 27, 27}, {42, 43, 42, 42}, {43, 44, 44, 43},
        {49, 50, 50, 49}, {50, -1, 51, -1}, {51, -1, 52, -1},
    };
    using Generic = int32_t (KxDevice::*)(KxArg, KxArg, KxArg, KxArg, KxArg, KxArg);
    auto generic = [](int slot) -> Generic {
        switch (slot) {
        case 0: return &KxDevice::Slot0;
        case 1: return &KxDevice::Slot1;
        case 3: return &KxDevice::Slot3;
        case 4: return &KxDevice::Slot4;
        case 27: return &KxDevice::Slot27;
        case 42: return &KxDevice::Slot42;
        case 43: return &KxDevice::Slot43;
        case 49: return &KxDevice::Slot49;
        case 50: return &KxDevice::Slot50;
        case 51: return &KxDevice::Slot51;
        default: return nullptr;
        }
    };
    for (const Case& c : cases) {
        const int targets[3] = {c.mode1, c.mode2, c.mode3};
        for (uint32_t mode = 1; mode <= 3; ++mode) {
            ProbeRuntime probe{ProbeSlots().data()};
            KxDeviceImpl wrapper(nullptr, mode, reinterpret_cast<KxRuntimeDevice*>(&probe));
            KxDevice& device = wrapper;
            int32_t result;
            KxSurface2D* surface = nullptr;
            KxCopyQueue* queue = nullptr;
            if (c.slot == 2)
                result = device.CreateSurface2D(reinterpret_cast<ID3D11Texture2D*>(0x1234), surface);
            else if (c.slot == 6)
                result = device.DestroySurface(surface);
            else if (c.slot == 8)
                result = device.CreateQueue(queue);
            else
                result = (device.*generic(c.slot))(7, 8, 9, 10, 11, 12);
            const int target = targets[mode - 1];
            EXPECT_EQ(probe.slot, target) << "slot " << c.slot << " mode " << mode;
            EXPECT_EQ(result, target < 0 ? -2 : 1000 + target) << "slot " << c.slot << " mode " << mode;
            if (c.slot == 2 && target >= 0) {
                EXPECT_EQ(probe.args[0], KxArg{0x1234});
                EXPECT_EQ(probe.args[1], reinterpret_cast<KxArg>(&surface));
            }
        }
    }
    // A flavour the wrapper does not know answers -2 for every slot.
    ProbeRuntime probe{ProbeSlots().data()};
    KxDeviceImpl unknown(nullptr, 4, reinterpret_cast<KxRuntimeDevice*>(&probe));
    KxCopyQueue* queue = nullptr;
    EXPECT_EQ(unknown.Slot1(0, 0, 0, 0, 0, 0), -2);
    EXPECT_EQ(unknown.CreateQueue(queue), -2);
    EXPECT_EQ(probe.slot, -1);
}

TEST(KxDeviceImpl, TranslatesFormatArgumentsInMode2Only)
{
    struct Case {
        uint32_t mode;
        int slot;
        KxArg formatIn;
        int argument;  // which argument carries it
        KxArg formatOut;
    };
    const Case cases[] = {
        {2, 3, 21, 2, 87},  {2, 4, 0x3231564E, 3, 103}, {2, 27, 0x32595559, 2, 107}, {2, 28, 50, 2, 0},
        {2, 5, 21, 2, 21},  {1, 3, 21, 2, 21},          {3, 27, 22, 2, 22},
    };
    for (const Case& c : cases) {
        ProbeRuntime probe{ProbeSlots().data()};
        KxDeviceImpl wrapper(nullptr, c.mode, reinterpret_cast<KxRuntimeDevice*>(&probe));
        KxArg args[6] = {1, 2, 3, 4, 5, 6};
        args[c.argument] = c.formatIn;
        switch (c.slot) {
        case 3: wrapper.Slot3(args[0], args[1], args[2], args[3], args[4], args[5]); break;
        case 4: wrapper.Slot4(args[0], args[1], args[2], args[3], args[4], args[5]); break;
        case 5: wrapper.Slot5(args[0], args[1], args[2], args[3], args[4], args[5]); break;
        case 27: wrapper.Slot27(args[0], args[1], args[2], args[3], args[4], args[5]); break;
        case 28: wrapper.Slot28(args[0], args[1], args[2], args[3], args[4], args[5]); break;
        }
        EXPECT_EQ(probe.args[c.argument], c.formatOut) << "slot " << c.slot << " mode " << c.mode;
        for (int i = 0; i < 6; ++i) {
            if (i != c.argument) {
                EXPECT_EQ(probe.args[i], KxArg(i + 1)) << "slot " << c.slot << " argument " << i;
            }
        }
    }
}

class KxRegistry : public ::testing::Test {
protected:
    InstallPathValue installPath_;
};

TEST_F(KxRegistry, InstallPathIsAnAbsoluteStringShorterThan240Bytes)
{
    const wchar_t* name = L"gpxv11kxrt64.dll";
    EXPECT_EQ(ReadGraphicsInstallPath(name), 0) << "no key";

    installPath_.Set(L"C:\\Drivers\\Gfx");
    EXPECT_EQ(ReadGraphicsInstallPath(nullptr), 0);
    ASSERT_EQ(ReadGraphicsInstallPath(name), 1);
    EXPECT_STREQ(GraphicsInstallPath(), L"C:\\Drivers\\Gfx\\gpxv11kxrt64.dll");

    // 118 characters and the terminator: 238 bytes, taken; one more character: 240, refused.
    const std::wstring longest = L"C:\\" + std::wstring(115, L'd');
    installPath_.Set(longest);
    ASSERT_EQ(ReadGraphicsInstallPath(name), 1);
    EXPECT_EQ(std::wstring(GraphicsInstallPath()), longest + L"\\gpxv11kxrt64.dll");
    installPath_.Set(longest + L"d");
    EXPECT_EQ(ReadGraphicsInstallPath(name), 0);

    // Without a terminator in the registry.
    const wchar_t bare[] = {L'D', L':', L'\\', L'G'};
    installPath_.SetRaw(REG_SZ, bare, sizeof(bare));
    ASSERT_EQ(ReadGraphicsInstallPath(name), 1);
    EXPECT_STREQ(GraphicsInstallPath(), L"D:\\G\\gpxv11kxrt64.dll");

    installPath_.Set(L"");
    EXPECT_EQ(ReadGraphicsInstallPath(name), 0) << "empty";
    installPath_.Set(L"Drivers\\Gfx");
    EXPECT_EQ(ReadGraphicsInstallPath(name), 0) << "relative: resolved against the current folder";
    const wchar_t expand[] = L"C:\\Drivers";
    installPath_.SetRaw(REG_EXPAND_SZ, expand, sizeof(expand));
    EXPECT_EQ(ReadGraphicsInstallPath(name), 0) << "not a plain string";
}

class KxLoader : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(runtime_.Loaded());
        device_ = TestSupport::MakeSoftDevice();
        ASSERT_NE(device_, nullptr);
    }

    InstallPathValue installPath_;
    KxStandIn runtime_;
    ComPtr<ID3D11Device> device_;
};

TEST_F(KxLoader, LoadsTheDirect3D11RuntimeFromTheInstallFolder)
{
    installPath_.Set(TestSupport::ExeFolder());
    KxDevice* device = nullptr;
    uint32_t version = 0;
    ASSERT_EQ(CreateKxDeviceWrapper(device, version, device_.Get(), 1), 0);
    ASSERT_NE(device, nullptr);
    EXPECT_EQ(version, 400u);
    EXPECT_EQ(runtime_.Counters().liveDevices, 1u);
    EXPECT_EQ(runtime_.Counters().lastOption, 1u);
    auto* wrapper = dynamic_cast<KxDeviceImpl*>(device);
    ASSERT_NE(wrapper, nullptr);
    EXPECT_EQ(wrapper->mode, 2u);
    EXPECT_EQ(wrapper->module, GetModuleHandleW((TestSupport::ExeFolder() + L"\\gpxv11kxrt64.dll").c_str()));

    EXPECT_EQ(DestroyKxDeviceWrapper(device), 0);
    EXPECT_EQ(device, nullptr);
    EXPECT_EQ(runtime_.Counters().liveDevices, 0u);
    EXPECT_EQ(DestroyKxDeviceWrapper(device), 0) << "nothing to destroy";
    KxDeviceImpl withoutModule(nullptr, 2, nullptr);
    KxDevice* kept = &withoutModule;
    EXPECT_EQ(DestroyKxDeviceWrapper(kept), 0);
    EXPECT_EQ(kept, &withoutModule);
}

TEST_F(KxLoader, FallsBackToTheRuntimeInTheSystemFolder)
{
    const std::wstring systemCopy = SystemFolder() + L"\\gpxv11kxrt64.dll";
    ASSERT_TRUE(CopyFileW((TestSupport::ExeFolder() + L"\\gpxv11kxrt64.dll").c_str(), systemCopy.c_str(), FALSE));
    KxDevice* device = nullptr;
    uint32_t version = 0;
    EXPECT_EQ(CreateKxDeviceWrapper(device, version, device_.Get(), 1), 0);
    if (device != nullptr) {
        wchar_t loaded[MAX_PATH] = {};
        GetModuleFileNameW(dynamic_cast<KxDeviceImpl*>(device)->module, loaded, MAX_PATH);
        EXPECT_EQ(_wcsicmp(loaded, systemCopy.c_str()), 0);
        EXPECT_EQ(DestroyKxDeviceWrapper(device), 0);
    }
    EXPECT_TRUE(DeleteFileW(systemCopy.c_str()));
}

TEST_F(KxLoader, RefusesEverythingButTheRuntimeInTheInstallOrSystemFolder)
{
    // The runtime lies beside the executable and is even loaded: the standard search order
    // would find it by its bare name. Only the install folder and the system folder count.
    ASSERT_EQ(GetFileAttributesW((SystemFolder() + L"\\gpxv11kxrt64.dll").c_str()), INVALID_FILE_ATTRIBUTES)
        << "the system folder has no runtime";
    ScratchFolder firstFlavour;
    ASSERT_TRUE(firstFlavour.Copy(TestSupport::ExeFolder() + L"\\gpxvkxrt64.dll", L"gpxvkxrt64.dll"));
    ScratchFolder noEntry;
    ASSERT_TRUE(noEntry.Copy(SystemFolder() + L"\\version.dll", L"gpxv11kxrt64.dll"));
    ScratchFolder empty;

    struct Case {
        const char* what;
        std::wstring installPath;  // empty: no value
    };
    const Case cases[] = {
        {"no install path", L""},
        {"install folder without the library", empty.Path()},
        {"only the first flavour's library", firstFlavour.Path()},
        {"a library without the entry", noEntry.Path()},
    };
    for (const Case& c : cases) {
        if (c.installPath.empty())
            installPath_.Remove();
        else
            installPath_.Set(c.installPath);
        KxDevice* device = reinterpret_cast<KxDevice*>(0x1);
        uint32_t version = 0;
        EXPECT_EQ(CreateKxDeviceWrapper(device, version, device_.Get(), 1), -1) << c.what;
        EXPECT_EQ(device, reinterpret_cast<KxDevice*>(0x1)) << c.what;
    }
    EXPECT_EQ(runtime_.Counters().liveDevices, 0u);
}

TEST_F(KxLoader, FailingDeviceCreationKeepsNothing)
{
    installPath_.Set(TestSupport::ExeFolder());
    runtime_.Set(&KxStandInBehaviour::createResult, -1);
    KxDevice* device = nullptr;
    uint32_t version = 0;
    EXPECT_EQ(CreateKxDeviceWrapper(device, version, device_.Get(), 1), -1);
    EXPECT_EQ(device, nullptr);
    EXPECT_EQ(runtime_.Counters().liveDevices, 0u);
}

// The runtime made through the loader, with its queue, for the copy and cache tests.
class KxRuntime : public KxLoader {
protected:
    void SetUp() override
    {
        KxLoader::SetUp();
        installPath_.Set(TestSupport::ExeFolder());
        uint32_t version = 0;
        ASSERT_EQ(CreateKxDeviceWrapper(cache_.DeviceSlot(), version, device_.Get(), 1), 0);
        ASSERT_EQ(cache_.Device()->CreateQueue(cache_.QueueSlot()), 0);
        ASSERT_NE(cache_.Queue(), nullptr);
    }

    GpuSurfaceCache cache_;
};

TEST_F(KxRuntime, CopiesNv12PlanesAtTheGivenStrides)
{
    // 8 x 4 NV12 into memory of stride 10 bytes and 6 rows: chroma starts at 60.
    const Bytes frame = TestSupport::Pattern(48, 3);
    ComPtr<ID3D11Texture2D> texture = TestSupport::MakeTexture(device_.Get(), 8, 4, DXGI_FORMAT_NV12, frame);
    ASSERT_NE(texture, nullptr);
    Bytes memory(90, 0xEE);
    ASSERT_EQ(cache_.CopyGpuToCpu(memory.data(), 10, 6, texture.Get()), S_OK);
    Bytes expected(90, 0xEE);
    for (int r = 0; r < 4; ++r)
        std::copy(frame.begin() + r * 8, frame.begin() + r * 8 + 8, expected.begin() + r * 10);
    for (int r = 0; r < 2; ++r)
        std::copy(frame.begin() + 32 + r * 8, frame.begin() + 32 + r * 8 + 8, expected.begin() + 60 + r * 10);
    EXPECT_EQ(memory, expected);

    // And back: the texture takes the rows of memory.
    const Bytes changed = TestSupport::Pattern(48, 99);
    for (int r = 0; r < 4; ++r)
        std::copy(changed.begin() + r * 8, changed.begin() + r * 8 + 8, memory.begin() + r * 10);
    for (int r = 0; r < 2; ++r)
        std::copy(changed.begin() + 32 + r * 8, changed.begin() + 32 + r * 8 + 8, memory.begin() + 60 + r * 10);
    ASSERT_EQ(cache_.CopyCpuToGpu(texture.Get(), memory.data(), 10, 6), S_OK);
    EXPECT_EQ(TestSupport::ReadTexture(device_.Get(), texture.Get()), changed);
    EXPECT_EQ(runtime_.Counters().copiesToCpu, 1u);
    EXPECT_EQ(runtime_.Counters().copiesToGpu, 1u);
}

TEST_F(KxRuntime, RuntimeRefusesShortStridesEventsAndForeignTextures)
{
    ComPtr<ID3D11Texture2D> texture = TestSupport::MakeTexture(device_.Get(), 8, 4, DXGI_FORMAT_NV12);
    KxSurface2D* surface = cache_.GetSurface(texture.Get());
    ASSERT_NE(surface, nullptr);
    Bytes memory(64);
    KxEvent* noEvent = KxNoEvent();
    EXPECT_EQ(cache_.Queue()->EnqueueCopyGPUToCPU(surface, memory.data(), 7, 4, 1, noEvent), kKxInvalidArgument);
    EXPECT_EQ(cache_.Queue()->EnqueueCopyGPUToCPU(surface, memory.data(), 8, 3, 1, noEvent), kKxInvalidArgument);
    KxEvent* wantsEvent = nullptr;
    EXPECT_EQ(cache_.Queue()->EnqueueCopyGPUToCPU(surface, memory.data(), 8, 4, 1, wantsEvent), kKxNotSupported);
    EXPECT_EQ(cache_.Queue()->EnqueueCopyGPUToCPU(surface, memory.data(), 8, 4, 1, noEvent), kKxSuccess);

    ComPtr<ID3D11Device> other = TestSupport::MakeSoftDevice();
    ComPtr<ID3D11Texture2D> foreign = TestSupport::MakeTexture(other.Get(), 8, 4, DXGI_FORMAT_NV12);
    KxSurface2D* none = nullptr;
    EXPECT_EQ(cache_.Device()->CreateSurface2D(foreign.Get(), none), kKxInvalidArgument);
    EXPECT_EQ(none, nullptr);
}

TEST_F(KxRuntime, SurfaceCacheKeepsOneSurfacePerTextureUntilDestroyed)
{
    ComPtr<ID3D11Texture2D> first = TestSupport::MakeTexture(device_.Get(), 8, 4, DXGI_FORMAT_NV12);
    ComPtr<ID3D11Texture2D> second = TestSupport::MakeTexture(device_.Get(), 8, 4, DXGI_FORMAT_NV12);
    Bytes memory(48);
    ASSERT_EQ(cache_.CopyGpuToCpu(memory.data(), 8, 4, first.Get()), S_OK);
    KxSurface2D* surface = cache_.GetSurface(first.Get());
    ASSERT_EQ(cache_.CopyCpuToGpu(first.Get(), memory.data(), 8, 4), S_OK);
    EXPECT_EQ(cache_.GetSurface(first.Get()), surface) << "hit";
    EXPECT_EQ(runtime_.Counters().surfacesMade, 1u);
    ASSERT_EQ(cache_.CopyGpuToCpu(memory.data(), 8, 4, second.Get()), S_OK);
    EXPECT_NE(cache_.GetSurface(second.Get()), surface);
    EXPECT_EQ(runtime_.Counters().surfacesMade, 2u);

    // The surfaces hold their textures, and the staging copies they made, until the cache
    // lets them go.
    ComPtr<ISoftD3D11Control> control = TestSupport::ControlOf(device_.Get());
    first.Reset();
    SoftD3D11Counters counters = {};
    control->GetCounters(&counters);
    EXPECT_EQ(counters.liveTextures, 4u);
    cache_.DestroyAllSurfaces();
    EXPECT_EQ(runtime_.Counters().liveSurfaces, 0u);
    control->GetCounters(&counters);
    EXPECT_EQ(counters.liveTextures, 1u);
    ASSERT_EQ(cache_.CopyGpuToCpu(memory.data(), 8, 4, second.Get()), S_OK);
    EXPECT_EQ(runtime_.Counters().surfacesMade, 3u) << "a new surface after the eviction";
}

TEST_F(KxRuntime, SurfaceCacheFailuresAnswerTheirCodes)
{
    ComPtr<ID3D11Texture2D> texture = TestSupport::MakeTexture(device_.Get(), 8, 4, DXGI_FORMAT_NV12);
    Bytes memory(48);
    EXPECT_EQ(cache_.CopyGpuToCpu(nullptr, 8, 4, texture.Get()), E_FAIL);
    EXPECT_EQ(cache_.CopyGpuToCpu(memory.data(), 8, 4, nullptr), E_FAIL);

    runtime_.Set(&KxStandInBehaviour::surfaceResult, -1);
    EXPECT_EQ(cache_.CopyGpuToCpu(memory.data(), 8, 4, texture.Get()), E_POINTER);
    EXPECT_EQ(cache_.GetSurface(texture.Get()), nullptr);

    // A surface without index is kept: the next copy finds it.
    runtime_.Set(&KxStandInBehaviour::indexResult, -1);
    EXPECT_EQ(cache_.CopyGpuToCpu(memory.data(), 8, 4, texture.Get()), E_POINTER);
    runtime_.Configure(nullptr);
    EXPECT_EQ(cache_.CopyGpuToCpu(memory.data(), 8, 4, texture.Get()), S_OK);
    EXPECT_EQ(runtime_.Counters().surfacesMade, 1u);

    runtime_.Set(&KxStandInBehaviour::copyResult, -1);
    EXPECT_EQ(cache_.CopyGpuToCpu(memory.data(), 8, 4, texture.Get()), E_FAIL);
    EXPECT_EQ(cache_.CopyCpuToGpu(texture.Get(), memory.data(), 8, 4), E_FAIL);

    GpuSurfaceCache withoutQueue;
    EXPECT_EQ(withoutQueue.CopyGpuToCpu(memory.data(), 8, 4, texture.Get()), E_FAIL);
}

TEST_F(KxRuntime, CacheDestroysTheRuntimeDeviceWithIt)
{
    {
        GpuSurfaceCache cache;
        uint32_t version = 0;
        ASSERT_EQ(CreateKxDeviceWrapper(cache.DeviceSlot(), version, device_.Get(), 1), 0);
        EXPECT_EQ(runtime_.Counters().liveDevices, 2u);
    }
    EXPECT_EQ(runtime_.Counters().liveDevices, 1u);
}

// Wine's own device copies these formats exactly.
TEST(KxRuntimeOnWine, CopiesRgbAndSingleChannelTextures)
{
    InstallPathValue installPath;
    KxStandIn runtime;
    ASSERT_TRUE(runtime.Loaded());
    ComPtr<ID3D11Device> device = TestSupport::MakeWineDevice();
    if (!device)
        QV_SKIP_OUTSIDE_CI("no Direct3D 11 device");
    installPath.Set(TestSupport::ExeFolder());
    GpuSurfaceCache cache;
    uint32_t version = 0;
    ASSERT_EQ(CreateKxDeviceWrapper(cache.DeviceSlot(), version, device.Get(), 1), 0);
    ASSERT_EQ(cache.Device()->CreateQueue(cache.QueueSlot()), 0);
    struct Case {
        DXGI_FORMAT format;
        UINT width, height, rowBytes;
    };
    for (const Case& c : {Case{DXGI_FORMAT_B8G8R8A8_UNORM, 5, 3, 20}, Case{DXGI_FORMAT_R8_UNORM, 7, 3, 7}}) {
        const Bytes frame = TestSupport::Pattern(size_t{c.rowBytes} * c.height, 11);
        ComPtr<ID3D11Texture2D> texture = TestSupport::MakeTexture(device.Get(), c.width, c.height, c.format, frame);
        ASSERT_NE(texture, nullptr) << c.format;
        Bytes memory(frame.size());
        ASSERT_EQ(cache.CopyGpuToCpu(memory.data(), c.rowBytes, c.height, texture.Get()), S_OK) << c.format;
        EXPECT_EQ(memory, frame) << c.format;
        const Bytes changed = TestSupport::Pattern(frame.size(), 77);
        ASSERT_EQ(cache.CopyCpuToGpu(texture.Get(), changed.data(), c.rowBytes, c.height), S_OK) << c.format;
        EXPECT_EQ(TestSupport::ReadTexture(device.Get(), texture.Get()), changed) << c.format;
    }
}
