// The in-process server's module: lock count, object map and class factories, registration
// of the object map through the registrar. Stands in for the platform's template library.
#pragma once

#include <windows.h>
#include <objbase.h>

#include <atomic>

#include "platform/com/registrar.h"

namespace Com {

class ModuleBase;

using CreateInstanceFn = HRESULT (*)(IUnknown* outer, REFIID iid, void** out);
using ObjectMainFn = void (*)(bool starting);

// One creatable class: its class id, how to make it, its registration script.
struct ObjectEntry {
    const CLSID* clsid;
    CreateInstanceFn create;
    UINT registryScriptId;
    ObjectMainFn objectMain;  // may be null
};

class ModuleBase {
public:
    ModuleBase(const GUID& typeLibId, const ObjectEntry* entries, size_t entryCount);
    ModuleBase(const ModuleBase&) = delete;
    ModuleBase& operator=(const ModuleBase&) = delete;

    virtual ~ModuleBase();
    virtual LONG Lock();
    virtual LONG Unlock();
    virtual LONG GetLockCount();
    virtual HRESULT GetGITPtr(IGlobalInterfaceTable** git);
    virtual HRESULT AddCommonRGSReplacements(Registrar* registrar);

    // False when the module's own lock could not be made; the DLL then refuses to load.
    bool Initialised() const { return initialised_; }
    void SetModuleInstance(HINSTANCE instance) { instance_ = instance; }
    HINSTANCE ModuleInstance() const { return instance_; }
    const GUID& TypeLibId() const { return typeLibId_; }

    // Class factory of an entry of the object map; CLASS_E_CLASSNOTAVAILABLE for others.
    HRESULT GetClassObject(REFCLSID clsid, REFIID iid, void** out);

    // A script resource of this module with the common replacements and %MODULE%.
    HRESULT UpdateRegistryFromResource(UINT id, bool doRegister);
    // Every class of the object map, then the type library held as resource TYPELIB 1.
    HRESULT RegisterServer(bool withTypeLib);
    HRESULT UnregisterServer(bool withTypeLib);

private:
    HRESULT ModulePath(std::wstring* path) const;

    GUID typeLibId_;
    const ObjectEntry* entries_;
    size_t entryCount_;
    std::atomic<LONG> lockCount_{0};
    HINSTANCE instance_ = nullptr;
    IGlobalInterfaceTable* git_ = nullptr;
    CRITICAL_SECTION gitLock_;  // the global interface table is made on first use
    bool initialised_ = false;
};

// The module of this server; set by the one module object of the DLL.
ModuleBase* Module();
void SetModule(ModuleBase* module);

// Holds one module lock for the lifetime of a COM object.
class ModuleLock {
public:
    ModuleLock() { Module()->Lock(); }
    ~ModuleLock() { Module()->Unlock(); }
    ModuleLock(const ModuleLock&) = delete;
    ModuleLock& operator=(const ModuleLock&) = delete;
};

}  // namespace Com
