// The registered server through COM: both classes are creatable, the DLL stays while an
// object lives, the proxy/stub class is served and marshals the server's interfaces.
#include <gtest/gtest.h>

#include <windows.h>
#include <objbase.h>

#include <atomic>
#include <thread>

#include "AdvCI.h"
#include "plugin_paths.h"
#include "support/registry_probe.h"

namespace {

const CLSID kClsidPlugin = {0x5cdb3151, 0x134c, 0x4622, {0x8e, 0x44, 0xfa, 0xa9, 0x15, 0x8d, 0x2f, 0x4c}};
const CLSID kClsidKSPlugin = {0xfeb9695c, 0xc7df, 0x4d40, {0x80, 0x19, 0x00, 0xfa, 0x04, 0x72, 0x88, 0xff}};

using CanUnloadFn = HRESULT(WINAPI*)();
using GetClassObjectFn = HRESULT(WINAPI*)(REFCLSID, REFIID, void**);

template <typename Fn>
Fn Export(HMODULE module, const char* name)
{
    return reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(module, name)));
}

class ComServer : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK); }
    void TearDown() override { CoUninitialize(); }
};

TEST_F(ComServer, CreatesBothClassesAndTheProgIdNamesTheFilterObject)
{
    IUnknown* object = nullptr;
    ASSERT_EQ(CoCreateInstance(kClsidPlugin, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown,
                               reinterpret_cast<void**>(&object)),
              S_OK);
    object->Release();
    // The filter object needs the filter it is aggregated into: alone it has no driver.
    object = reinterpret_cast<IUnknown*>(1);
    EXPECT_EQ(CoCreateInstance(kClsidKSPlugin, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown,
                               reinterpret_cast<void**>(&object)),
              E_NOINTERFACE);
    EXPECT_EQ(object, nullptr);
    CLSID fromProgId = {};
    ASSERT_EQ(CLSIDFromProgID(L"CIPluginLib.KSPlugin", &fromProgId), S_OK);
    EXPECT_TRUE(IsEqualCLSID(fromProgId, kClsidKSPlugin));
    ASSERT_EQ(CLSIDFromProgID(L"CIPluginLib.KSPlugin.1", &fromProgId), S_OK);
    EXPECT_TRUE(IsEqualCLSID(fromProgId, kClsidKSPlugin));
}

TEST_F(ComServer, CanUnloadOnlyWhenNoObjectLives)
{
    IUnknown* object = nullptr;
    ASSERT_EQ(CoCreateInstance(kClsidPlugin, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown,
                               reinterpret_cast<void**>(&object)),
              S_OK);
    HMODULE module = GetModuleHandleW(L"VemorCameraPlugin64.dll");
    ASSERT_NE(module, nullptr);
    auto canUnload = Export<CanUnloadFn>(module, "DllCanUnloadNow");
    ASSERT_NE(canUnload, nullptr);
    EXPECT_EQ(canUnload(), S_FALSE);
    object->Release();
    EXPECT_EQ(canUnload(), S_OK);

    // A server lock held through the factory counts like an object.
    auto getClassObject = Export<GetClassObjectFn>(module, "DllGetClassObject");
    IClassFactory* factory = nullptr;
    ASSERT_EQ(getClassObject(kClsidKSPlugin, IID_IClassFactory, reinterpret_cast<void**>(&factory)), S_OK);
    EXPECT_EQ(factory->LockServer(TRUE), S_OK);
    EXPECT_EQ(canUnload(), S_FALSE);
    EXPECT_EQ(factory->LockServer(FALSE), S_OK);
    factory->Release();
    EXPECT_EQ(canUnload(), S_OK);
}

TEST_F(ComServer, ClassObjectLookupServesProxyStubThenClassesAndRefusesOthers)
{
    HMODULE module = LoadLibraryW(TestSupport::PluginDllPath().c_str());
    ASSERT_NE(module, nullptr);
    auto getClassObject = Export<GetClassObjectFn>(module, "DllGetClassObject");

    // The proxy/stub class the registration wrote for the server's interfaces.
    std::wstring proxyClsidText = TestSupport::ReadValue(
        HKEY_CLASSES_ROOT, L"Interface\\{826230C0-DB5C-43D3-AE9A-7E767B06E6CB}\\ProxyStubClsid32", L"").Text();
    CLSID proxyClsid = {};
    ASSERT_EQ(CLSIDFromString(proxyClsidText.c_str(), &proxyClsid), S_OK);
    IPSFactoryBuffer* psFactory = nullptr;
    EXPECT_EQ(getClassObject(proxyClsid, IID_IPSFactoryBuffer, reinterpret_cast<void**>(&psFactory)), S_OK);
    if (psFactory)
        psFactory->Release();

    IClassFactory* factory = nullptr;
    EXPECT_EQ(getClassObject(kClsidPlugin, IID_IClassFactory, reinterpret_cast<void**>(&factory)), S_OK);
    if (factory) {
        IUnknown* object = nullptr;
        EXPECT_EQ(factory->CreateInstance(nullptr, IID_IUnknown, reinterpret_cast<void**>(&object)), S_OK);
        if (object)
            object->Release();
        EXPECT_EQ(factory->CreateInstance(nullptr, IID_IAdvCIExtension, reinterpret_cast<void**>(&object)), S_OK);
        if (object)
            object->Release();
        // An interface the transform does not have is refused cleanly.
        object = reinterpret_cast<IUnknown*>(1);
        EXPECT_EQ(factory->CreateInstance(nullptr, IID_IClassFactory, reinterpret_cast<void**>(&object)),
                  E_NOINTERFACE);
        EXPECT_EQ(object, nullptr);
        factory->Release();
    }

    const CLSID unknown = {0x12345678, 0x1234, 0x1234, {1, 2, 3, 4, 5, 6, 7, 8}};
    void* out = reinterpret_cast<void*>(1);
    EXPECT_EQ(getClassObject(unknown, IID_IClassFactory, &out), CLASS_E_CLASSNOTAVAILABLE);
    EXPECT_EQ(out, nullptr);
    FreeLibrary(module);
}

TEST_F(ComServer, RenamedCopyOfTheDllStillServesItsClasses)
{
    wchar_t temp[MAX_PATH] = {};
    GetTempPathW(MAX_PATH, temp);
    std::wstring folder = std::wstring(temp) + L"qv_renamed_copy\\";
    CreateDirectoryW(folder.c_str(), nullptr);
    std::wstring copy = folder + L"RenamedPlugin.dll";
    ASSERT_TRUE(CopyFileW(TestSupport::PluginDllPath().c_str(), copy.c_str(), FALSE));

    HMODULE module = LoadLibraryW(copy.c_str());
    ASSERT_NE(module, nullptr);
    auto getClassObject = Export<GetClassObjectFn>(module, "DllGetClassObject");
    auto canUnload = Export<CanUnloadFn>(module, "DllCanUnloadNow");
    IClassFactory* factory = nullptr;
    ASSERT_EQ(getClassObject(kClsidPlugin, IID_IClassFactory, reinterpret_cast<void**>(&factory)), S_OK);
    IUnknown* object = nullptr;
    ASSERT_EQ(factory->CreateInstance(nullptr, IID_IUnknown, reinterpret_cast<void**>(&object)), S_OK);
    factory->Release();
    EXPECT_EQ(canUnload(), S_FALSE);
    object->Release();
    EXPECT_EQ(canUnload(), S_OK);
    FreeLibrary(module);
    DeleteFileW(copy.c_str());
    RemoveDirectoryW(folder.c_str());
}

// A local control object, so that the generated proxy and stub carry real calls.
class LocalExtControl final : public IAdvCIExtControl {
public:
    STDMETHODIMP QueryInterface(REFIID iid, void** out) override
    {
        if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IAdvCIExtControl)) {
            *out = static_cast<IAdvCIExtControl*>(this);
            AddRef();
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return ++refs_; }
    STDMETHODIMP_(ULONG) Release() override { return --refs_; }  // lives on the test's stack
    STDMETHODIMP GetSceneMode(ADVCI_SCENE_MODE* mode) override { *mode = SCENE_MODE_NIGHT; return S_OK; }
    STDMETHODIMP SetSceneMode(ADVCI_SCENE_MODE) override { return E_NOTIMPL; }
    STDMETHODIMP SetColorFX(ADVCI_COLOR_EFFECT) override { return E_NOTIMPL; }
    STDMETHODIMP GetColorFX(ADVCI_COLOR_EFFECT*) override { return E_NOTIMPL; }
    STDMETHODIMP SetFeature(ADVCI_FEATURE_ID, ULONG) override { return E_NOTIMPL; }
    STDMETHODIMP GetFeature(ADVCI_FEATURE_ID, ULONG*) override { return E_NOTIMPL; }
    STDMETHODIMP SetJpegQuality(JPEG_QUALITY_LEVEL level) override
    {
        quality_ = level;
        callerThread_ = GetCurrentThreadId();
        return S_OK;
    }
    STDMETHODIMP GetJpegQuality(JPEG_QUALITY_LEVEL* level) override { *level = quality_; return S_OK; }
    STDMETHODIMP SetBurstCapture(LONG) override { return E_NOTIMPL; }
    STDMETHODIMP GetBurstCapture(LONG*) override { return E_NOTIMPL; }
    STDMETHODIMP SetBurstLength(ULONG) override { return E_NOTIMPL; }
    STDMETHODIMP GetBurstLength(ULONG*) override { return E_NOTIMPL; }
    STDMETHODIMP SetMuteMode(LONG) override { return E_NOTIMPL; }
    STDMETHODIMP GetMuteMode(LONG*) override { return E_NOTIMPL; }

    std::atomic<ULONG> refs_{1};
    JPEG_QUALITY_LEVEL quality_ = JPEG_SUPER_FINE;
    DWORD callerThread_ = 0;
};

TEST(ComProxyStub, ControlInterfaceCrossesApartmentsThroughTheGeneratedProxy)
{
    // The object lives in a single-threaded apartment; a call from another apartment must go
    // through the proxy, and is delivered on the object's own thread.
    ASSERT_EQ(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), S_OK);
    LocalExtControl object;
    IStream* stream = nullptr;
    ASSERT_EQ(CoMarshalInterThreadInterfaceInStream(IID_IAdvCIExtControl, &object, &stream), S_OK);

    std::atomic<bool> done{false};
    HRESULT setResult = E_FAIL, getResult = E_FAIL, sceneResult = E_FAIL;
    JPEG_QUALITY_LEVEL seen = JPEG_SUPER_FINE;
    ADVCI_SCENE_MODE scene = SCENE_MODE_AUTO;
    bool wasProxy = false;
    std::thread client([&] {
        CoInitializeEx(nullptr, COINIT_MULTITHREADED);
        IAdvCIExtControl* proxy = nullptr;
        if (SUCCEEDED(CoGetInterfaceAndReleaseStream(stream, IID_IAdvCIExtControl, reinterpret_cast<void**>(&proxy)))) {
            wasProxy = proxy != static_cast<IAdvCIExtControl*>(&object);
            setResult = proxy->SetJpegQuality(JPEG_NORMAL);
            getResult = proxy->GetJpegQuality(&seen);
            sceneResult = proxy->GetSceneMode(&scene);
            proxy->Release();
        }
        CoUninitialize();
        done = true;
    });
    const DWORD mainThread = GetCurrentThreadId();
    while (!done) {  // the apartment's thread must pump for the calls to arrive
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE))
            DispatchMessageW(&msg);
        Sleep(1);
    }
    client.join();
    EXPECT_TRUE(wasProxy);
    EXPECT_EQ(setResult, S_OK);
    EXPECT_EQ(getResult, S_OK);
    EXPECT_EQ(seen, JPEG_NORMAL);
    EXPECT_EQ(sceneResult, S_OK);
    EXPECT_EQ(scene, SCENE_MODE_NIGHT);
    EXPECT_EQ(object.callerThread_, mainThread);
    CoUninitialize();
}

}  // namespace
