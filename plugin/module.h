// The server's module object and its object map.
#pragma once

#include "platform/com/module.h"

class CVemorCameraPluginModule : public Com::ModuleBase {
public:
    using PerUserRegistrationHook = HRESULT (*)(bool doRegister);

    CVemorCameraPluginModule();
    ~CVemorCameraPluginModule() override;
    LONG Lock() override;
    LONG Unlock() override;
    LONG GetLockCount() override;
    HRESULT GetGITPtr(IGlobalInterfaceTable** git) override;
    HRESULT AddCommonRGSReplacements(Com::Registrar* registrar) override;

    // Classes, type library and the module's own script, under the system locale.
    HRESULT DllRegisterServer();
    HRESULT DllUnregisterServer();

    void SetPerUserRegistrationHook(PerUserRegistrationHook hook) { perUserHook_ = hook; }

private:
    PerUserRegistrationHook perUserHook_ = nullptr;
};

CVemorCameraPluginModule& PluginModule();
