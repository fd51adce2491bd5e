#include "platform/com/module.h"

#include <new>
#include <string>

namespace Com {
namespace {

ModuleBase* g_module = nullptr;

// The factory of one object-map entry. Like the platform's, it does not lock the module by
// itself: clients that keep it use LockServer.
class ClassFactory final : public IClassFactory {
public:
    explicit ClassFactory(const ObjectEntry* entry) : entry_(entry) {}

    STDMETHODIMP QueryInterface(REFIID iid, void** out) override
    {
        if (out == nullptr)
            return E_POINTER;
        if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IClassFactory)) {
            *out = static_cast<IClassFactory*>(this);
            AddRef();
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return static_cast<ULONG>(++refs_); }
    STDMETHODIMP_(ULONG) Release() override
    {
        LONG left = --refs_;
        if (left == 0)
            delete this;
        return static_cast<ULONG>(left);
    }
    STDMETHODIMP CreateInstance(IUnknown* outer, REFIID iid, void** out) override
    {
        if (out == nullptr)
            return E_POINTER;
        *out = nullptr;
        // Aggregation hands out the inner IUnknown only.
        if (outer != nullptr && !IsEqualIID(iid, IID_IUnknown))
            return CLASS_E_NOAGGREGATION;
        return entry_->create(outer, iid, out);
    }
    STDMETHODIMP LockServer(BOOL lock) override
    {
        if (lock)
            Module()->Lock();
        else
            Module()->Unlock();
        return S_OK;
    }

private:
    const ObjectEntry* entry_;
    std::atomic<LONG> refs_{1};
};

}  // namespace

ModuleBase* Module() { return g_module; }
void SetModule(ModuleBase* module) { g_module = module; }

ModuleBase::ModuleBase(const GUID& typeLibId, const ObjectEntry* entries, size_t entryCount)
    : typeLibId_(typeLibId), entries_(entries), entryCount_(entryCount)
{
    initialised_ = InitializeCriticalSectionEx(&gitLock_, 0, 0) != FALSE;
    SetModule(this);
    for (size_t i = 0; i < entryCount_; ++i) {
        if (entries_[i].objectMain != nullptr)
            entries_[i].objectMain(true);
    }
}

ModuleBase::~ModuleBase()
{
    for (size_t i = 0; i < entryCount_; ++i) {
        if (entries_[i].objectMain != nullptr)
            entries_[i].objectMain(false);
    }
    if (git_ != nullptr)
        git_->Release();
    if (initialised_)
        DeleteCriticalSection(&gitLock_);
    if (g_module == this)
        SetModule(nullptr);
}

LONG ModuleBase::Lock() { return ++lockCount_; }
LONG ModuleBase::Unlock() { return --lockCount_; }
LONG ModuleBase::GetLockCount() { return lockCount_.load(); }

HRESULT ModuleBase::GetGITPtr(IGlobalInterfaceTable** git)
{
    if (git == nullptr)
        return E_POINTER;
    *git = nullptr;
    if (!initialised_)
        return E_UNEXPECTED;
    EnterCriticalSection(&gitLock_);
    HRESULT hr = S_OK;
    if (git_ == nullptr) {
        hr = CoCreateInstance(CLSID_StdGlobalInterfaceTable, nullptr, CLSCTX_INPROC_SERVER,
                              IID_IGlobalInterfaceTable, reinterpret_cast<void**>(&git_));
    }
    if (SUCCEEDED(hr))
        *git = git_;
    LeaveCriticalSection(&gitLock_);
    return hr;
}

HRESULT ModuleBase::AddCommonRGSReplacements(Registrar*) { return S_OK; }

HRESULT ModuleBase::GetClassObject(REFCLSID clsid, REFIID iid, void** out)
{
    if (out == nullptr)
        return E_POINTER;
    *out = nullptr;
    for (size_t i = 0; i < entryCount_; ++i) {
        if (!IsEqualCLSID(clsid, *entries_[i].clsid))
            continue;
        auto* factory = new (std::nothrow) ClassFactory(&entries_[i]);
        if (factory == nullptr)
            return E_OUTOFMEMORY;
        HRESULT hr = factory->QueryInterface(iid, out);
        factory->Release();
        return hr;
    }
    return CLASS_E_CLASSNOTAVAILABLE;
}

HRESULT ModuleBase::ModulePath(std::wstring* path) const
{
    wchar_t buffer[MAX_PATH + 1] = {};
    DWORD n = GetModuleFileNameW(instance_, buffer, MAX_PATH);
    if (n == 0 || n >= MAX_PATH)
        return HRESULT_FROM_WIN32(n == 0 ? GetLastError() : ERROR_INSUFFICIENT_BUFFER);
    path->assign(buffer, n);
    return S_OK;
}

HRESULT ModuleBase::UpdateRegistryFromResource(UINT id, bool doRegister)
{
    Registrar registrar;
    HRESULT hr = AddCommonRGSReplacements(&registrar);
    if (FAILED(hr))
        return hr;
    std::wstring path;
    hr = ModulePath(&path);
    if (FAILED(hr))
        return hr;
    registrar.AddReplacement(L"MODULE", path);
    return doRegister ? registrar.ResourceRegister(instance_, id) : registrar.ResourceUnregister(instance_, id);
}

HRESULT ModuleBase::RegisterServer(bool withTypeLib)
{
    for (size_t i = 0; i < entryCount_; ++i) {
        HRESULT hr = UpdateRegistryFromResource(entries_[i].registryScriptId, true);
        if (FAILED(hr))
            return hr;
    }
    if (!withTypeLib)
        return S_OK;
    std::wstring path;
    HRESULT hr = ModulePath(&path);
    if (FAILED(hr))
        return hr;
    ITypeLib* typeLib = nullptr;
    hr = LoadTypeLibEx(path.c_str(), REGKIND_NONE, &typeLib);
    if (FAILED(hr))
        return hr;
    std::wstring folder = path.substr(0, path.find_last_of(L'\\') + 1);
    hr = RegisterTypeLib(typeLib, &path[0], folder.empty() ? nullptr : &folder[0]);
    typeLib->Release();
    return hr;
}

HRESULT ModuleBase::UnregisterServer(bool withTypeLib)
{
    HRESULT first = S_OK;
    for (size_t i = 0; i < entryCount_; ++i) {
        HRESULT hr = UpdateRegistryFromResource(entries_[i].registryScriptId, false);
        if (FAILED(hr) && SUCCEEDED(first))
            first = hr;
    }
    if (!withTypeLib || FAILED(first))
        return first;
    std::wstring path;
    HRESULT hr = ModulePath(&path);
    if (FAILED(hr))
        return hr;
    ITypeLib* typeLib = nullptr;
    hr = LoadTypeLibEx(path.c_str(), REGKIND_NONE, &typeLib);
    if (FAILED(hr))
        return hr;
    TLIBATTR* attr = nullptr;
    hr = typeLib->GetLibAttr(&attr);
    if (SUCCEEDED(hr)) {
        // Already gone is what unregistration wants; platforms differ in how they say so.
        BSTR registeredPath = nullptr;
        if (SUCCEEDED(QueryPathOfRegTypeLib(attr->guid, attr->wMajorVerNum, attr->wMinorVerNum, attr->lcid,
                                            &registeredPath))) {
            SysFreeString(registeredPath);
            hr = UnRegisterTypeLib(attr->guid, attr->wMajorVerNum, attr->wMinorVerNum, attr->lcid, attr->syskind);
        }
        typeLib->ReleaseTLibAttr(attr);
    }
    typeLib->Release();
    return hr;
}

}  // namespace Com
