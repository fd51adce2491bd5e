#include "plugin/module.h"

#include "encode/d3d11_video_device.h"
#include "engine/ext_control.h"
#include "platform/d3d11/video_device.h"
#include "plugin/class_ids.h"
#include "plugin/frame_buffer_pool.h"
#include "plugin/ks_plugin.h"
#include "plugin/plugin.h"
#include "plugin/statics.h"
#include "plugin/stream_processor.h"
#include "plugin/stream_vpp.h"

namespace {

const Com::ObjectEntry kObjectMap[] = {
    {&Plugin::kClsidPlugin, &CPlugin::CreateInstance, Plugin::kPluginScriptId, &CPlugin::ObjectMain},
    {&Plugin::kClsidKSPlugin, &CKSPlugin::CreateInstance, Plugin::kKSPluginScriptId, &CKSPlugin::ObjectMain},
};

FrameBufferPool* CreateFrameBufferPool(ID3D11Device* device)
{
    return new FrameBufferPool(device);
}

void DestroyFrameBufferPool(FrameBufferPool* pool)
{
    delete pool;
}

// Registration strings are locale independent: run the scripts under the system locale.
class SystemLocaleScope {
public:
    SystemLocaleScope() : saved_(GetThreadLocale()) { SetThreadLocale(LOCALE_SYSTEM_DEFAULT); }
    ~SystemLocaleScope() { SetThreadLocale(saved_); }
    SystemLocaleScope(const SystemLocaleScope&) = delete;
    SystemLocaleScope& operator=(const SystemLocaleScope&) = delete;

private:
    LCID saved_;
};

}  // namespace

CVemorCameraPluginModule::CVemorCameraPluginModule()
    : ModuleBase(Plugin::kTypeLibId, kObjectMap, sizeof(kObjectMap) / sizeof(kObjectMap[0]))
{
    // The camera controls keep their frame buffers in pools of this module. The engine and
    // face factories stay unset while the module carries none of those objects: the control
    // and the streams then take their roads without them.
    CAdvCIExtControl::SetFrameBufferPoolHooks({&CreateFrameBufferPool, &DestroyFrameBufferPool});
    // The streams' rotation and copy processors. The devices they make for themselves come
    // from the platform when it offers video processing, else from the software stand-in.
    SetStreamProcessorFactory(&MakeVppStreamProcessor);
    SetD3D11DeviceFactory(&VideoStandInD3D11CreateDevice);
}

CVemorCameraPluginModule::~CVemorCameraPluginModule() = default;

LONG CVemorCameraPluginModule::Lock() { return ModuleBase::Lock(); }
LONG CVemorCameraPluginModule::Unlock() { return ModuleBase::Unlock(); }
LONG CVemorCameraPluginModule::GetLockCount() { return ModuleBase::GetLockCount(); }
HRESULT CVemorCameraPluginModule::GetGITPtr(IGlobalInterfaceTable** git) { return ModuleBase::GetGITPtr(git); }

HRESULT CVemorCameraPluginModule::AddCommonRGSReplacements(Com::Registrar* registrar)
{
    registrar->AddReplacement(L"APPID", Plugin::kAppId);
    return S_OK;
}

HRESULT CVemorCameraPluginModule::DllRegisterServer()
{
    SystemLocaleScope locale;
    HRESULT hr = UpdateRegistryFromResource(Plugin::kModuleScriptId, true);
    if (SUCCEEDED(hr))
        hr = RegisterServer(true);
    if (SUCCEEDED(hr) && perUserHook_ != nullptr)
        hr = perUserHook_(true);
    return hr;
}

HRESULT CVemorCameraPluginModule::DllUnregisterServer()
{
    SystemLocaleScope locale;
    HRESULT hr = S_OK;
    if (perUserHook_ != nullptr)
        hr = perUserHook_(false);
    if (SUCCEEDED(hr))
        hr = UnregisterServer(true);
    if (SUCCEEDED(hr))
        hr = UpdateRegistryFromResource(Plugin::kModuleScriptId, false);
    return hr;
}

CVemorCameraPluginModule& PluginModule() { return Plugin::Statics().module; }
