/*
 * Loads one runtime library into a dispatch handle, fills the handle's function table from the
 * library's exports, opens a session through it and takes it all down again. The name table drives
 * the filling: row order fixes the slot of each function, and the version in a row decides whether
 * a missing export is fatal. Loading first closes what the handle held before. Unloading goes from
 * factory to session to library, and a refusal along the way leaves the library loaded, so that
 * the call can be repeated.
 */
#include "encode/vmq_disp_handle.h"

#include "encode/vmq_search_folders.h"

namespace VMQ {

namespace {
// Major in the upper half and minor in the lower, so versions compare as plain numbers: 1.10 is
// 0x1000A and ranks above 1.8, 0x10008.
constexpr uint32_t V(uint32_t major, uint32_t minor) { return (major << 16) | minor; }
}  // namespace

// Row i of the video part fills videoTable[i], and the audio part, which starts at
// kVideoEntryCount, fills audioTable from 0. Rows must therefore keep step with the kEntry
// indices. Init, close and version query stand at the same position in both parts, because the
// code uses one index for either table.
const EntryPointName kEntryPointNames[kVideoEntryCount + kAudioEntryCount] = {
    {"VMQInit", V(1, 0)},
    {"VMQClose", V(1, 0)},
    {"VMQQueryIMPL", V(1, 0)},
    {"VMQQueryVersion", V(1, 0)},
    {"VMQJoinSession", V(1, 1)},
    {"VMQDisjoinSession", V(1, 1)},
    {"VMQCloneSession", V(1, 1)},
    {"VMQSetPriority", V(1, 1)},
    {"VMQGetPriority", V(1, 1)},
    // Major 14, minor 1: no request reaches it, so a runtime without the extended init loads.
    {"VMQInitEx", V(14, 1)},
    {"VMQVideoCORE_SetBufferAllocator", V(1, 0)},
    {"VMQVideoCORE_SetFrameAllocator", V(1, 0)},
    {"VMQVideoCORE_SetHandle", V(1, 0)},
    {"VMQVideoCORE_GetHandle", V(1, 0)},
    {"VMQVideoCORE_SyncOperation", V(1, 0)},
    {"VMQVideoENCODE_Query", V(1, 0)},
    {"VMQVideoENCODE_QueryIOSurf", V(1, 0)},
    {"VMQVideoENCODE_Init", V(1, 0)},
    {"VMQVideoENCODE_Reset", V(1, 0)},
    {"VMQVideoENCODE_Close", V(1, 0)},
    {"VMQVideoENCODE_GetVideoParam", V(1, 0)},
    {"VMQVideoENCODE_GetEncodeStat", V(1, 0)},
    {"VMQVideoENCODE_EncodeFrameAsync", V(1, 0)},
    {"VMQVideoDECODE_Query", V(1, 0)},
    {"VMQVideoDECODE_DecodeHeader", V(1, 0)},
    {"VMQVideoDECODE_QueryIOSurf", V(1, 0)},
    {"VMQVideoDECODE_Init", V(1, 0)},
    {"VMQVideoDECODE_Reset", V(1, 0)},
    {"VMQVideoDECODE_Close", V(1, 0)},
    {"VMQVideoDECODE_GetVideoParam", V(1, 0)},
    {"VMQVideoDECODE_GetDecodeStat", V(1, 0)},
    {"VMQVideoDECODE_SetSkipMode", V(1, 0)},
    {"VMQVideoDECODE_GetPayload", V(1, 0)},
    {"VMQVideoDECODE_DecodeFrameAsync", V(1, 0)},
    {"VMQVideoVPP_Query", V(1, 0)},
    {"VMQVideoVPP_QueryIOSurf", V(1, 0)},
    {"VMQVideoVPP_Init", V(1, 0)},
    {"VMQVideoVPP_Reset", V(1, 0)},
    {"VMQVideoVPP_Close", V(1, 0)},
    {"VMQVideoVPP_GetVideoParam", V(1, 0)},
    {"VMQVideoVPP_GetVPPStat", V(1, 0)},
    {"VMQVideoVPP_RunFrameVPPAsync", V(1, 0)},
    {"VMQVideoUSER_Register", V(1, 1)},
    {"VMQVideoUSER_Unregister", V(1, 1)},
    {"VMQVideoUSER_ProcessFrameAsync", V(1, 1)},
    {"VMQVideoENC_Query", V(1, 10)},
    {"VMQVideoENC_QueryIOSurf", V(1, 10)},
    {"VMQVideoENC_Init", V(1, 10)},
    {"VMQVideoENC_Reset", V(1, 10)},
    {"VMQVideoENC_Close", V(1, 10)},
    {"VMQVideoENC_ProcessFrameAsync", V(1, 10)},
    {"VMQVideoVPP_RunFrameVPPAsyncEx", V(1, 10)},
    {"VMQVideoPAK_Query", V(1, 13)},
    {"VMQVideoPAK_QueryIOSurf", V(1, 13)},
    {"VMQVideoPAK_Init", V(1, 13)},
    {"VMQVideoPAK_Reset", V(1, 13)},
    {"VMQVideoPAK_Close", V(1, 13)},
    {"VMQVideoPAK_ProcessFrameAsync", V(1, 13)},
    {"VMQDoWork", V(1, 14)},
    // Audio.
    {"VMQInit", V(1, 8)},
    {"VMQClose", V(1, 8)},
    {"VMQQueryIMPL", V(1, 8)},
    {"VMQQueryVersion", V(1, 8)},
    {"VMQJoinSession", V(1, 8)},
    {"VMQDisjoinSession", V(1, 8)},
    {"VMQCloneSession", V(1, 8)},
    {"VMQSetPriority", V(1, 8)},
    {"VMQGetPriority", V(1, 8)},
    {"VMQAudioCORE_SyncOperation", V(1, 8)},
    {"VMQAudioENCODE_Query", V(1, 8)},
    {"VMQAudioENCODE_QueryIOSize", V(1, 8)},
    {"VMQAudioENCODE_Init", V(1, 8)},
    {"VMQAudioENCODE_Reset", V(1, 8)},
    {"VMQAudioENCODE_Close", V(1, 8)},
    {"VMQAudioENCODE_GetAudioParam", V(1, 8)},
    {"VMQAudioENCODE_EncodeFrameAsync", V(1, 8)},
    {"VMQAudioDECODE_Query", V(1, 8)},
    {"VMQAudioDECODE_DecodeHeader", V(1, 8)},
    {"VMQAudioDECODE_Init", V(1, 8)},
    {"VMQAudioDECODE_Reset", V(1, 8)},
    {"VMQAudioDECODE_Close", V(1, 8)},
    {"VMQAudioDECODE_QueryIOSize", V(1, 8)},
    {"VMQAudioDECODE_GetAudioParam", V(1, 8)},
    {"VMQAudioDECODE_DecodeFrameAsync", V(1, 8)},
    {"VMQAudioUSER_Register", V(1, 9)},
    {"VMQAudioUSER_Unregister", V(1, 9)},
    {"VMQAudioUSER_ProcessFrameAsync", V(1, 9)},
};

}  // namespace VMQ

namespace {

using InitFn = vmqStatus (*)(vmqIMPL, vmqVersion*, vmqSession*);
using InitExFn = vmqStatus (*)(vmqInitParam, vmqSession*);
using CloseFn = vmqStatus (*)(vmqSession);
using QueryVersionFn = vmqStatus (*)(vmqSession, vmqVersion*);

// Nothing checks the cast: Fn has to match the signature of the export in that slot.
template <typename Fn>
Fn As(VMQFunctionPtr p)
{
    return reinterpret_cast<Fn>(p);
}

// Either of the two flags is enough, whatever the other bits say. Without them the code must equal
// one of the listed values exactly, so any additional bit gets it refused.
bool AcceptedImplementation(uint32_t code)
{
    if (code & (VMQ_IMPL_AUDIO | VMQ_IMPL_FLAG_16))
        return true;
    return code == VMQ_IMPL_SOFTWARE || code == VMQ_IMPL_HARDWARE || code == VMQ_IMPL_HARDWARE2 ||
           code == VMQ_IMPL_HARDWARE3 || code == VMQ_IMPL_HARDWARE4;
}

// No extension buffer, or exactly one: the threads parameter of its own size.
bool AcceptedExtensions(const vmqInitParam& par)
{
    if (par.NumExtParam == 0)
        return true;
    // A count of 1 does not prove that the buffer exists, so both pointers are tested before the
    // header is read.
    if (par.NumExtParam != 1 || !par.ExtParam || !par.ExtParam[0])
        return false;
    return par.ExtParam[0]->BufferId == VMQ_EXTBUFF_THREADS_PARAM &&
           par.ExtParam[0]->BufferSz == VMQ_EXTBUFF_THREADS_PARAM_SIZE;
}

// Records the status in the handle and passes it on, so that a load can end with a single return.
// LoadRuntimeLibrary also ends with it on success; the handle must not be null.
vmqStatus Fail(VMQ_DISP_HANDLE* handle, vmqStatus status)
{
    handle->loadStatus = status;
    return status;
}

}  // namespace

VMQ_DISP_HANDLE::VMQ_DISP_HANDLE(uint32_t requestedApiVersion)
    : requestedVersion(requestedApiVersion), factory(this)
{
}

VMQ_DISP_HANDLE::~VMQ_DISP_HANDLE() { CloseRuntimeHandle(this); }

// Only forgets: it closes no session and frees no library, so it belongs after a successful
// unload. The requested version is kept for the next load.
void VMQ_DISP_HANDLE::Reset()
{
    libraryKind = VMQ::kLibrarySoftware;
    implementation = VMQ_IMPL_SOFTWARE;
    loadStatus = VMQ_ERR_NOT_FOUND;
    session = nullptr;
    module = nullptr;
    for (VMQFunctionPtr& p : videoTable)
        p = nullptr;
    for (VMQFunctionPtr& p : audioTable)
        p = nullptr;
}

vmqStatus LoadRuntimeLibrary(VMQ_DISP_HANDLE* handle, const wchar_t* path, uint32_t libraryKind,
                             uint32_t implementation, uint32_t interfaceValue, const vmqInitParam& par)
{
    if (!handle)
        return VMQ_ERR_NULL_PTR;
    // Checked before the old library is closed, so a rejected request leaves a working session as
    // it was, apart from loadStatus.
    if (libraryKind > VMQ::kLibrarySoftware || !AcceptedImplementation(implementation) || !AcceptedExtensions(par))
        return Fail(handle, VMQ_ERR_REJECTED);

    // Must come before the assignments below, since its Reset would overwrite the kind and
    // implementation just set.
    CloseRuntimeHandle(handle);
    handle->libraryKind = libraryKind;
    handle->implementation = implementation;
    handle->interfaceValue = interfaceValue;
    // A version left from an earlier library of this handle would mislead the choice.
    handle->loadedVersion.Version = 0;

    // A null path is treated like a library that cannot be loaded.
    handle->module = path ? VMQ::LoadLibraryFullPath(path) : nullptr;
    if (!handle->module)
        return Fail(handle, VMQ_ERR_UNSUPPORTED);

    const bool audio = (implementation & VMQ_IMPL_AUDIO) != 0;
    VMQFunctionPtr* table = audio ? handle->audioTable : handle->videoTable;
    // For audio the names start after the video rows, while the table itself is still filled from
    // slot 0.
    const uint32_t first = audio ? VMQ::kVideoEntryCount : 0;
    const uint32_t count = audio ? VMQ::kAudioEntryCount : VMQ::kVideoEntryCount;
    for (uint32_t i = 0; i < count; ++i) {
        const VMQ::EntryPointName& entry = VMQ::kEntryPointNames[first + i];
        table[i] = reinterpret_cast<VMQFunctionPtr>(GetProcAddress(handle->module, entry.name));
        // With version 1.8 requested, a missing VMQDoWork (1.14) just leaves its slot null, but a
        // missing VMQJoinSession (1.1) fails the load. The module then stays in the handle until
        // the next unload frees it.
        if (!table[i] && handle->requestedVersion >= entry.minimumVersion)
            return Fail(handle, VMQ_ERR_UNSUPPORTED);
    }

    vmqStatus st;
    const vmqIMPL impl = implementation | interfaceValue;
    // The audio rows have no extended init; the same index there names a different function.
    VMQFunctionPtr initEx = audio ? nullptr : handle->videoTable[VMQ::kEntryInitEx];
    if (initEx) {
        // The caller's parameters are const, so the combined implementation and the requested
        // version go into a copy.
        vmqInitParam copy = par;
        copy.Implementation = impl;
        copy.Version.Version = handle->requestedVersion;
        st = As<InitExFn>(initEx)(copy, &handle->session);
    } else {
        // Below API 1.0 even the plain init may be missing: nothing can open a session then.
        VMQFunctionPtr init = table[VMQ::kEntryInit];
        if (!init)
            return Fail(handle, VMQ_ERR_UNSUPPORTED);
        // The runtime gets a pointer to this local, so anything it writes there does not reach
        // requestedVersion.
        vmqVersion version = {};
        version.Version = handle->requestedVersion;
        st = As<InitFn>(init)(impl, &version, &handle->session);
    }
    if (st == VMQ_ERR_NONE) {
        VMQFunctionPtr query = table[VMQ::kEntryQueryVersion];
        // If the query is missing or fails, the load reports an error although the session is
        // open; UnloadRuntimeLibrary still finds it in the handle and closes it.
        st = query ? As<QueryVersionFn>(query)(handle->session, &handle->loadedVersion) : VMQ_ERR_UNSUPPORTED;
    }
    return Fail(handle, st);
}

vmqStatus UnloadRuntimeLibrary(VMQ_DISP_HANDLE* handle)
{
    if (!handle)
        return VMQ_ERR_NULL_PTR;
    handle->factory.Close();
    // Stays the result when there was no session to close, even if a library is freed below.
    vmqStatus result = VMQ_ERR_NOT_INITIALIZED;
    if (handle->session) {
        const bool audio = (handle->implementation & VMQ_IMPL_AUDIO) != 0;
        VMQFunctionPtr close = audio ? handle->audioTable[VMQ::kEntryClose] : handle->videoTable[VMQ::kEntryClose];
        vmqStatus st = close ? As<CloseFn>(close)(handle->session) : VMQ_ERR_INVALID_HANDLE;
        // The session is still alive, so the library must stay loaded. Session and module remain
        // in the handle for another try.
        if (st == VMQ_ERR_REFUSED)
            return st;
        // Closed, or lost with the library that is freed below: never closed twice.
        handle->session = nullptr;
        result = st;
    }
    if (handle->module) {
        // The session is already cleared at this point, so a repeated call goes straight to
        // freeing the module and then returns VMQ_ERR_NOT_INITIALIZED.
        if (!FreeLibrary(handle->module))
            return VMQ_ERR_REFUSED;
        handle->module = nullptr;
        // The entries pointed into the freed library.
        for (VMQFunctionPtr& p : handle->videoTable)
            p = nullptr;
        for (VMQFunctionPtr& p : handle->audioTable)
            p = nullptr;
    }
    return result;
}

vmqStatus CloseRuntimeHandle(VMQ_DISP_HANDLE* handle)
{
    vmqStatus st = UnloadRuntimeLibrary(handle);
    // A null handle has already produced an error, so it is not dereferenced here. After a failed
    // load without a session the status is not VMQ_ERR_NONE either, so the fields, loadStatus
    // among them, keep their values.
    if (st == VMQ_ERR_NONE)
        handle->Reset();
    return st;
}
