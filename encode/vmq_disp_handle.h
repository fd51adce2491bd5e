// One runtime library loaded by the dispatcher: its entry points resolved by name and the
// runtime's own session inside. The dispatcher hands the handle out as the caller's session.
#pragma once

#include <windows.h>

#include <cstdint>

#include "encode/vmq_plugin_storage.h"
#include "encode/vmq_vector.h"
#include "platform/vmq/vmq_sdk.h"

using VMQFunctionPtr = void (*)(void);

namespace VMQ {

constexpr uint32_t kVideoEntryCount = 59;
constexpr uint32_t kAudioEntryCount = 28;

struct EntryPointName {
    const char* name;
    uint32_t minimumVersion;  // a missing export fails a load requested at or above it
};
// Rows 0-58 fill the video table, rows 59-86 the audio table.
extern const EntryPointName kEntryPointNames[kVideoEntryCount + kAudioEntryCount];

// Table positions the dispatcher reaches; the audio table shares 0-8.
enum Entry : uint32_t {
    kEntryInit = 0,
    kEntryClose = 1,
    kEntryQueryIMPL = 2,
    kEntryQueryVersion = 3,
    kEntryJoinSession = 4,
    kEntryDisjoinSession = 5,
    kEntryCloneSession = 6,
    kEntrySetPriority = 7,
    kEntryGetPriority = 8,
    kEntryInitEx = 9,
    kEntrySetBufferAllocator = 10,
    kEntrySetFrameAllocator = 11,
    kEntrySetHandle = 12,
    kEntryGetHandle = 13,
    kEntrySyncOperation = 14,
    kEntryEncodeQuery = 15,
    kEntryEncodeQueryIOSurf = 16,
    kEntryEncodeInit = 17,
    kEntryEncodeReset = 18,
    kEntryEncodeClose = 19,
    kEntryEncodeGetVideoParam = 20,
    kEntryEncodeGetEncodeStat = 21,
    kEntryEncodeFrameAsync = 22,
    kEntryVppQuery = 34,
    kEntryVppQueryIOSurf = 35,
    kEntryVppInit = 36,
    kEntryVppReset = 37,
    kEntryVppClose = 38,
    kEntryVppGetVideoParam = 39,
    kEntryVppGetVPPStat = 40,
    kEntryVppRunFrameAsync = 41,
    kEntryUserUnregister = 43,
    kEntryVppRunFrameAsyncEx = 51,
    kEntryDoWork = 58,
    kAudioEntryUserUnregister = 26,
};

enum LibraryKind : uint32_t { kLibraryHardware = 0, kLibrarySoftware = 1 };

}  // namespace VMQ

struct VMQ_DISP_HANDLE {
    explicit VMQ_DISP_HANDLE(uint32_t requestedApiVersion);
    ~VMQ_DISP_HANDLE();
    VMQ_DISP_HANDLE(const VMQ_DISP_HANDLE&) = delete;
    VMQ_DISP_HANDLE& operator=(const VMQ_DISP_HANDLE&) = delete;

    // After a successful unload: ready for the next library.
    void Reset();

    uint32_t libraryKind = VMQ::kLibrarySoftware;
    uint32_t implementation = VMQ_IMPL_SOFTWARE;
    uint32_t interfaceValue = 0;
    vmqSession session = nullptr;
    uint32_t requestedVersion;
    vmqVersion loadedVersion = {};
    vmqStatus loadStatus = VMQ_ERR_NOT_FOUND;
    wchar_t subkeyName[256] = {};
    int32_t storageId = -1;
    HMODULE module = nullptr;
    VMQ::VMQVector<VMQ::PluginDescriptionRecord> plugins;
    VMQ::VMQPluginFactory factory;
    VMQFunctionPtr videoTable[VMQ::kVideoEntryCount] = {};
    VMQFunctionPtr audioTable[VMQ::kAudioEntryCount] = {};
};

// Loads the library at an absolute path into the handle and opens a session in it. 0, the
// runtime's warning, or a negative status (also kept as the handle's load status).
vmqStatus LoadRuntimeLibrary(VMQ_DISP_HANDLE* handle, const wchar_t* path, uint32_t libraryKind,
                             uint32_t implementation, uint32_t interfaceValue, const vmqInitParam& par);
// Undoes the plugin registrations, closes the runtime session and frees the library.
vmqStatus UnloadRuntimeLibrary(VMQ_DISP_HANDLE* handle);
// Unloading followed, when it succeeded, by the reset.
vmqStatus CloseRuntimeHandle(VMQ_DISP_HANDLE* handle);
