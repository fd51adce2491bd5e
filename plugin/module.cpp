/*
 * Wires the plugin's COM server together: it gives the module base the map of creatable classes,
 * connects the camera controls, the engine and the streams to the factories of their parts, and
 * registers or unregisters the server. The constructor hands over function addresses, so the
 * pools, detectors, sensor and HDR controller built by the functions here come into being when a
 * hook is called, not when the module is constructed. Registration goes from the module script
 * through the classes to an optional per-user hook; unregistration walks the same steps backwards,
 * and both stop at the first failure.
 */
#include "plugin/module.h"

#include "encode/d3d11_video_device.h"
#include "engine/ext_control.h"
#include "engine/setup/engine_3a.h"
#include "engine/setup/engine_environment.h"
#include "engine/setup/face_hand_over.h"
#include "engine/still_enhancement_services.h"
#include "features/face/face_detector.h"
#include "features/face/face_feeder.h"
#include "features/orientation/accelerometer.h"
#include "features/still_enhancements.h"
#include "features/video_hdr/vhdr_controller.h"
#include "platform/d3d11/video_device.h"
#include "plugin/camera_registry.h"
#include "plugin/class_ids.h"
#include "plugin/clock.h"
#include "plugin/frame_buffer_pool.h"
#include "plugin/ks_plugin.h"
#include "plugin/module_folder.h"
#include "plugin/plugin.h"
#include "plugin/statics.h"
#include "plugin/stream_processor.h"
#include "plugin/stream_vpp.h"
#include "plugin/video_hdr_buffers.h"

namespace {

// The constructor derives the entry count from this array's size, so a class added here needs no
// other change in this file.
const Com::ObjectEntry kObjectMap[] = {
    {&Plugin::kClsidPlugin, &CPlugin::CreateInstance, Plugin::kPluginScriptId, &CPlugin::ObjectMain},
    {&Plugin::kClsidKSPlugin, &CKSPlugin::CreateInstance, Plugin::kKSPluginScriptId, &CKSPlugin::ObjectMain},
};

// Paired with DestroyFrameBufferPool: both hooks live in this module, so a pool is freed by the
// same runtime that allocated it.
FrameBufferPool* CreateFrameBufferPool(ID3D11Device* device)
{
    return new FrameBufferPool(device);
}

void DestroyFrameBufferPool(FrameBufferPool* pool)
{
    delete pool;
}

bool ReadEngineSetting(const wchar_t* name, uint32_t* value)
{
    return ReadCameraRegistryValue(name, value);
}

uint32_t EngineDumpFlags()
{
    // Starts at 0 because the result of the read is ignored: a setting that is not written leaves
    // no flags set.
    uint32_t flags = 0;
    ReadCameraRegistryValue(L"PluginDumpFlags", &flags);
    return flags;
}

const wchar_t* EngineDumpFolder()
{
    // A literal, so the returned pointer stays valid while the module is loaded.
    return L"C:\\Vemor\\Dump\\MFT0\\";
}

HRESULT MakeFaceDetector(EngineServices* engine, IKsControl* driver, CAdvCIExtControl*, FaceDetectorServices** out)
{
    return Features::CAdvCIFace::Create(driver, Engine::MakeFaceHandOver(engine), out);
}

HRESULT MakeOrientation(std::unique_ptr<Engine::OrientationServices>* out)
{
    // The non-throwing new turns a failed allocation into a null pointer, which the next line
    // reports as E_OUTOFMEMORY.
    out->reset(new (std::nothrow) Platform::AccelerometerSensor());
    return *out ? S_OK : E_OUTOFMEMORY;
}

HRESULT MakeVideoHdr(IKsControl* driver, std::unique_ptr<Engine::VideoHdrServices>* out)
{
    out->reset(new (std::nothrow) vhdr::VhdrController(driver, Plugin::SharedVideoHdrBuffers()));
    return *out ? S_OK : E_OUTOFMEMORY;
}

Engine::EngineEnvironment MakeEngineEnvironment()
{
    Engine::EngineEnvironment environment;
    environment.readCameraSetting = &ReadEngineSetting;
    // The function is stored, not its text, so a folder set after this point is still seen by
    // later calls.
    environment.moduleFolder = &Plugin::ModuleFolder;
    environment.dumpFlags = &EngineDumpFlags;
    environment.dumpFolder = &EngineDumpFolder;
    environment.timeSeconds = &GetTimeSeconds;
    return environment;
}

// Registration strings are locale independent: run the scripts under the system locale.
class SystemLocaleScope {
public:
    // Changes the locale of the calling thread only; the destructor puts the saved one back on
    // every way out of the scope.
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
    // The camera controls keep their frame buffers in pools of this module and run the 3A
    // engine for the kinds that have one, with its face detector.
    CAdvCIExtControl::SetFrameBufferPoolHooks({&CreateFrameBufferPool, &DestroyFrameBufferPool});
    Engine::SetEngineEnvironment(MakeEngineEnvironment());
    CAdvCIExtControl::SetEngineFactory(&Engine::CAdvCI3A::Create);
    // The HDR and low-light stills the engine drives.
    Engine::SetStillEnhancementFactory(&Features::CreateStillEnhancements);
    // Video HDR on the driver's notices.
    Engine::SetVideoHdrFactory(&MakeVideoHdr);
    // The accelerometer, where the camera settings allow it.
    Engine::SetOrientationFactory(&MakeOrientation);
    // The face detector, and the two feeders of the graphics driver's face detection.
    CAdvCIExtControl::SetFaceFactories(&MakeFaceDetector, &Features::CAdvCIFDFB::Create);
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
    // The hook runs last, once the script and the classes are in place. A failing step returns its
    // code at once and leaves the earlier steps registered.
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
    // The hook goes first here, and its failure keeps the classes and the module script
    // registered.
    if (perUserHook_ != nullptr)
        hr = perUserHook_(false);
    if (SUCCEEDED(hr))
        hr = UnregisterServer(true);
    if (SUCCEEDED(hr))
        hr = UpdateRegistryFromResource(Plugin::kModuleScriptId, false);
    return hr;
}

CVemorCameraPluginModule& PluginModule() { return Plugin::Statics().module; }
