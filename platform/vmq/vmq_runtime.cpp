// The media SDK runtime stand-in. One source builds the hardware library (VMQ_STANDIN_HARDWARE)
// and the software one; test variants drop single exports (VMQ_STANDIN_WITHOUT_*), as older or
// partial runtimes do. Sessions, version and implementation queries, joining, handles, the
// allocator registrations and the video processor are answered here; the JPEG encoder lives in
// vmq_jpeg_session.cpp.
#include <windows.h>

#define VMQ_API __declspec(dllexport)
#include "platform/vmq/vmq_sdk.h"
#include "platform/vmq/vmq_standin.h"
#include "platform/vmq/vmq_vpp_frames.h"
#include "platform/vmq/vmq_jpeg_session.h"

#include <algorithm>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <new>
#include <set>

// A frame's result, waited for with VMQVideoCORE_SyncOperation. Frames are processed when they
// are handed in, so a sync point only carries the outcome.
struct vmqSyncPointRecord {
    // Zero or a positive warning from the processing step; a negative result is returned from the
    // run call and gets no record.
    vmqStatus status;
};

namespace {

#ifdef VMQ_STANDIN_HARDWARE
// Fixes at build time which kind of implementation the library agrees to open, see
// ServesImplementation.
constexpr bool kHardware = true;
#else
constexpr bool kHardware = false;
#endif

// The API version reported and enforced until VmqStandInConfigure sets another; configuring with
// null brings it back.
constexpr uint16_t kDefaultMajor = 1;
constexpr uint16_t kDefaultMinor = 19;

// The object behind a vmqSession handle: the handle is its address. Runtime::sessions lists the
// live ones, and Open and VMQClose create and delete them. Its fields are read and changed under
// the runtime's lock.
struct RuntimeSession {
    vmqIMPL implementation = 0;
    vmqVersion requested = {};
    vmqPriority priority = 1;
    // A plain pointer with no reference taken here, so the caller keeps the device alive while the
    // session uses it. The allocators below are held in the same way.
    vmqHDL d3d11Device = nullptr;
    vmqFrameAllocator* frameAllocator = nullptr;
    vmqBufferAllocator* bufferAllocator = nullptr;
    // Set by joining or cloning. VMQClose clears it in the children of a closing session, so it
    // does not point at a deleted one.
    RuntimeSession* parent = nullptr;
    std::unique_ptr<VmqStandIn::VppFrames> vpp;  // set while the video processor is initialised
    vmqVideoParam vppParam = {};
    // Owns the outstanding video processing results. Encoder results are kept separately by the
    // JPEG part.
    std::set<vmqSyncPointRecord*> syncPoints;

    ~RuntimeSession() { DropSyncPoints(); }
    // Frees the results the caller has not synced. A later sync on one of those handles finds no
    // entry and is answered as not found.
    void DropSyncPoints()
    {
        for (vmqSyncPointRecord* p : syncPoints)
            delete p;
        syncPoints.clear();
    }
};

// State for the whole library, shared by all sessions and by the test controls. The single lock
// covers every member and is not recursive, so code that runs under it must not call an export
// that takes it again.
struct Runtime {
    std::mutex lock;
    VmqStandInBehaviour behaviour = {kDefaultMajor, kDefaultMinor, VMQ_ERR_NONE, VMQ_ERR_NONE};
    VmqStandInLastInit lastInit = {};
    // The live sessions. A handle counts as valid only if its address is in this set.
    std::set<RuntimeSession*> sessions;
    VmqStandInVppBehaviour vpp = {};
    VmqStandInVppRecord vppRecord = {};
};

Runtime& State()
{
    // A function-local static is constructed on first use, and the language makes that
    // construction thread-safe.
    static Runtime runtime;
    return runtime;
}

// Callers hold the lock.
RuntimeSession* Find(vmqSession session)
{
    auto* s = reinterpret_cast<RuntimeSession*>(session);
    // The address is looked up without being dereferenced, so a closed or made-up handle gives
    // null instead of a read through it.
    return State().sessions.count(s) ? s : nullptr;
}

bool ServesImplementation(vmqIMPL impl)
{
    if (impl & VMQ_IMPL_AUDIO)
        return false;
    // Only the bits that select the kind are compared; apart from the audio flag, the other bits
    // do not matter. The hardware build takes the plain hardware kind and the numbered adapters 2
    // to 4, the software build only the software kind, and anything else is refused.
    uint32_t kind = impl & VMQ_IMPL_KIND_MASK;
    if (kHardware)
        return kind == VMQ_IMPL_HARDWARE || (kind >= VMQ_IMPL_HARDWARE2 && kind <= VMQ_IMPL_HARDWARE4);
    return kind == VMQ_IMPL_SOFTWARE;
}

// Common path of VMQInit, VMQInitEx and VMQCloneSession. The session is registered before its
// handle is handed out, and *out is null after every failure past the null check.
vmqStatus Open(uint32_t entry, vmqIMPL impl, uint32_t version, uint16_t numExt, vmqSession* out)
{
    if (!out)
        return VMQ_ERR_NULL_PTR;
    Runtime& rt = State();
    std::lock_guard<std::mutex> guard(rt.lock);
    // Recorded before the checks, so a refused request can be inspected too. Only a null out
    // pointer leaves the record as it was.
    rt.lastInit.entry = entry;
    rt.lastInit.implementation = impl;
    rt.lastInit.version = version;
    rt.lastInit.numExtParam = numExt;
    *out = nullptr;
    if (!ServesImplementation(impl))
        return VMQ_ERR_UNSUPPORTED;
    // A request for a newer API than this runtime implements cannot be served.
    if (version > VMQ_MAKE_VERSION(rt.behaviour.versionMajor, rt.behaviour.versionMinor))
        return VMQ_ERR_UNSUPPORTED;
    // Only a negative injected status prevents the opening. A positive one is a warning: the
    // session is created and the warning returned with it at the end, so callers test for a
    // negative value rather than for non-zero.
    if (rt.behaviour.initStatus < 0)
        return rt.behaviour.initStatus;
    auto* s = new (std::nothrow) RuntimeSession;
    if (!s)
        return VMQ_ERR_MEMORY_ALLOC;
    s->implementation = impl;
    // The version asked for, not the one implemented; VMQCloneSession opens the clone with the
    // same request.
    s->requested.Version = version;
    rt.sessions.insert(s);
    *out = reinterpret_cast<vmqSession>(s);
    return rt.behaviour.initStatus;
}

// Runs fn(session) under the lock, -6 for a session this runtime did not open.
template <typename Fn>
vmqStatus WithSession(vmqSession session, Fn fn)
{
    // The lock is held for the whole of fn, so the session cannot be closed under it. It also
    // means fn must not call Open or another export that locks. The lambdas convert their results
    // to vmqStatus because a lambda with several returns must deduce one type.
    std::lock_guard<std::mutex> guard(State().lock);
    RuntimeSession* s = Find(session);
    if (!s)
        return VMQ_ERR_INVALID_HANDLE;
    return fn(*s);
}

vmqStatus Unsupported(vmqSession session)
{
    // The session is checked first, so an unknown handle is reported as invalid and only a live
    // one as unsupported.
    return WithSession(session, [](RuntimeSession&) { return vmqStatus(VMQ_ERR_UNSUPPORTED); });
}

vmqStatus NotInitialised(vmqSession session)
{
    return WithSession(session, [](RuntimeSession&) { return vmqStatus(VMQ_ERR_NOT_INITIALIZED); });
}

}  // namespace

// Sessions.

VMQ_EXTERN_C VMQ_API vmqStatus VMQInit(vmqIMPL impl, vmqVersion* ver, vmqSession* session)
{
    // Without a version the caller is taken to ask for 1.0, the lowest request made here.
    uint32_t version = ver ? ver->Version : VMQ_MAKE_VERSION(1, 0);
    return Open(VMQ_STANDIN_OPENED_BY_INIT, impl, version, 0, session);
}

#ifndef VMQ_STANDIN_WITHOUT_INITEX
VMQ_EXTERN_C VMQ_API vmqStatus VMQInitEx(vmqInitParam par, vmqSession* session)
{
    // Every extension buffer must be the thread parameters buffer with its exact size. A count
    // above zero with a null array, or a null entry, is a null pointer error. These checks come
    // before Open, so a call refused here leaves the last-init record unchanged.
    for (uint16_t i = 0; i < par.NumExtParam; ++i) {
        const vmqExtBuffer* b = par.ExtParam ? par.ExtParam[i] : nullptr;
        if (!b)
            return VMQ_ERR_NULL_PTR;
        if (b->BufferId != VMQ_EXTBUFF_THREADS_PARAM || b->BufferSz != VMQ_EXTBUFF_THREADS_PARAM_SIZE)
            return VMQ_ERR_UNSUPPORTED;
    }
    return Open(VMQ_STANDIN_OPENED_BY_INITEX, par.Implementation, par.Version.Version, par.NumExtParam, session);
}
#endif

VMQ_EXTERN_C VMQ_API vmqStatus VMQClose(vmqSession session)
{
    Runtime& rt = State();
    std::lock_guard<std::mutex> guard(rt.lock);
    // Counts every attempt, including those on unknown sessions and those that the injected status
    // makes fail.
    ++rt.lastInit.closeCalls;
    RuntimeSession* s = Find(session);
    if (!s)
        return VMQ_ERR_INVALID_HANDLE;
    // An injected close status leaves the session open and registered, so it can be closed again
    // after the behaviour is changed.
    if (rt.behaviour.closeStatus != VMQ_ERR_NONE)
        return rt.behaviour.closeStatus;
    // Children survive the parent's closing; they are only detached, because their pointer would
    // otherwise refer to freed memory.
    for (RuntimeSession* other : rt.sessions)
        if (other->parent == s)
            other->parent = nullptr;
    // The encoder is keyed by the handle, which is the session's address. It has to go before the
    // memory is released, or a later session allocated at the same address would find it.
    VmqStandIn::Jpeg::DropSession(session);
    rt.sessions.erase(s);
    delete s;
    return VMQ_ERR_NONE;
}

VMQ_EXTERN_C VMQ_API vmqStatus VMQQueryIMPL(vmqSession session, vmqIMPL* impl)
{
    return WithSession(session, [impl](RuntimeSession& s) {
        if (!impl)
            return vmqStatus(VMQ_ERR_NULL_PTR);
        *impl = s.implementation;
        return vmqStatus(VMQ_ERR_NONE);
    });
}

VMQ_EXTERN_C VMQ_API vmqStatus VMQQueryVersion(vmqSession session, vmqVersion* version)
{
    return WithSession(session, [version](RuntimeSession&) {
        if (!version)
            return vmqStatus(VMQ_ERR_NULL_PTR);
        // Reports the configured version, which is the same for every session, whatever each one
        // asked for.
        version->Major = State().behaviour.versionMajor;
        version->Minor = State().behaviour.versionMinor;
        return vmqStatus(VMQ_ERR_NONE);
    });
}

#ifndef VMQ_STANDIN_WITHOUT_JOIN
VMQ_EXTERN_C VMQ_API vmqStatus VMQJoinSession(vmqSession session, vmqSession child)
{
    return WithSession(session, [child](RuntimeSession& s) {
        RuntimeSession* c = Find(child);
        // The child must be a live session, different from the parent and not yet joined; to move
        // it, it has to be disjoined first.
        if (!c || c == &s || c->parent)
            return vmqStatus(VMQ_ERR_INVALID_HANDLE);
        c->parent = &s;
        return vmqStatus(VMQ_ERR_NONE);
    });
}
#endif

VMQ_EXTERN_C VMQ_API vmqStatus VMQDisjoinSession(vmqSession session)
{
    return WithSession(session, [](RuntimeSession& s) {
        if (!s.parent)
            return vmqStatus(VMQ_ERR_NOT_FOUND);
        s.parent = nullptr;
        return vmqStatus(VMQ_ERR_NONE);
    });
}

VMQ_EXTERN_C VMQ_API vmqStatus VMQCloneSession(vmqSession session, vmqSession* clone)
{
    if (!clone)
        return VMQ_ERR_NULL_PTR;
    vmqIMPL impl = 0;
    vmqVersion version = {};
    // The lock is taken three times in turn, here, inside Open and at the end, because it is not
    // recursive. Only the implementation and the requested version are carried over: the clone
    // starts with no allocators, no device and default priority.
    vmqStatus st = WithSession(session, [&](RuntimeSession& s) {
        impl = s.implementation;
        version = s.requested;
        return vmqStatus(VMQ_ERR_NONE);
    });
    if (st != VMQ_ERR_NONE)
        return st;
    st = Open(VMQ_STANDIN_OPENED_BY_INIT, impl, version.Version, 0, clone);
    // A positive status means the clone was opened with a warning, so it is still joined below.
    if (st < 0)
        return st;
    // Both handles are looked up again, since either may have been closed between the locks. If
    // the source is gone, Find gives null and the clone stays without a parent.
    std::lock_guard<std::mutex> guard(State().lock);
    if (RuntimeSession* c = Find(*clone))
        c->parent = Find(session);
    return st;
}

VMQ_EXTERN_C VMQ_API vmqStatus VMQSetPriority(vmqSession session, vmqPriority priority)
{
    return WithSession(session, [priority](RuntimeSession& s) {
        s.priority = priority;
        return vmqStatus(VMQ_ERR_NONE);
    });
}

VMQ_EXTERN_C VMQ_API vmqStatus VMQGetPriority(vmqSession session, vmqPriority* priority)
{
    return WithSession(session, [priority](RuntimeSession& s) {
        if (!priority)
            return vmqStatus(VMQ_ERR_NULL_PTR);
        *priority = s.priority;
        return vmqStatus(VMQ_ERR_NONE);
    });
}

// The runtime runs its work on its own threads; a caller-driven work loop is not offered.
#ifndef VMQ_STANDIN_WITHOUT_DOWORK
VMQ_EXTERN_C VMQ_API vmqStatus VMQDoWork(vmqSession session) { return Unsupported(session); }
#endif

// Core.

VMQ_EXTERN_C VMQ_API vmqStatus VMQVideoCORE_SetBufferAllocator(vmqSession session, vmqBufferAllocator* allocator)
{
    return WithSession(session, [allocator](RuntimeSession& s) {
        s.bufferAllocator = allocator;
        return vmqStatus(VMQ_ERR_NONE);
    });
}

VMQ_EXTERN_C VMQ_API vmqStatus VMQVideoCORE_SetFrameAllocator(vmqSession session, vmqFrameAllocator* allocator)
{
    return WithSession(session, [allocator](RuntimeSession& s) {
        // Read again for each frame, so a replacement applies to frames submitted after it. Null
        // takes the registration away. For frames in video memory an allocator has to be set
        // before the encoder or the video processor is initialised.
        s.frameAllocator = allocator;
        return vmqStatus(VMQ_ERR_NONE);
    });
}

VMQ_EXTERN_C VMQ_API vmqStatus VMQVideoCORE_SetHandle(vmqSession session, vmqHandleType type, vmqHDL hdl)
{
    return WithSession(session, [type, hdl](RuntimeSession& s) {
        if (type != VMQ_HANDLE_D3D11_DEVICE)
            return vmqStatus(VMQ_ERR_UNSUPPORTED);
        if (!hdl)
            return vmqStatus(VMQ_ERR_NULL_PTR);
        // Frames may already live on the device that was set first.
        if (s.d3d11Device && s.d3d11Device != hdl)
            return vmqStatus(VMQ_ERR_REJECTED);
        // Setting the same device again succeeds; a different one is refused above for as long as
        // the session lives, because nothing here clears the handle.
        s.d3d11Device = hdl;
        return vmqStatus(VMQ_ERR_NONE);
    });
}

VMQ_EXTERN_C VMQ_API vmqStatus VMQVideoCORE_GetHandle(vmqSession session, vmqHandleType type, vmqHDL* hdl)
{
    return WithSession(session, [type, hdl](RuntimeSession& s) {
        if (!hdl)
            return vmqStatus(VMQ_ERR_NULL_PTR);
        if (type != VMQ_HANDLE_D3D11_DEVICE)
            return vmqStatus(VMQ_ERR_UNSUPPORTED);
        // The device is one the caller has set; the runtime does not create one of its own to
        // answer with.
        if (!s.d3d11Device)
            return vmqStatus(VMQ_ERR_NOT_FOUND);
        *hdl = s.d3d11Device;
        return vmqStatus(VMQ_ERR_NONE);
    });
}

// The frame is done when its sync point is handed out: a sync answers its result at once and
// forgets it.
VMQ_EXTERN_C VMQ_API vmqStatus VMQVideoCORE_SyncOperation(vmqSession session, vmqSyncPoint syncp, uint32_t)
{
    // Asks the encoder first and then this session's video processing results. Both look the
    // handle up by address, so it is read only after one of them has recognised it.
    return WithSession(session, [session, syncp](RuntimeSession& s) {
        if (!syncp)
            return vmqStatus(VMQ_ERR_NULL_PTR);
        // The encoder keeps its own sync points.
        vmqStatus encoded = VMQ_ERR_NONE;
        if (VmqStandIn::Jpeg::Sync(session, syncp, &encoded))
            return encoded;
        // Searched in this session only, so a result belonging to another session is not found
        // here and stays with its owner.
        auto found = s.syncPoints.find(syncp);
        if (found == s.syncPoints.end())
            return vmqStatus(VMQ_ERR_NOT_FOUND);
        // The status is read out before the record is deleted.
        vmqStatus st = syncp->status;
        s.syncPoints.erase(found);
        delete syncp;
        Runtime& rt = State();
        ++rt.vppRecord.syncCalls;
        // The injected status replaces the real one after the record has been released, so
        // repeating the sync gives not found. The encoder differs: there an injected status leaves
        // the sync point in place. The count runs down by one per answer unless it is set to last
        // for good.
        if (rt.vpp.syncStatus != VMQ_ERR_NONE && rt.vpp.syncAnswers != 0) {
            if (rt.vpp.syncAnswers != VMQ_STANDIN_ALWAYS)
                --rt.vpp.syncAnswers;
            return rt.vpp.syncStatus;
        }
        return st;
    });
}

// Encoder: the JPEG encoder of vmq_jpeg_session.cpp, on sessions checked here.

namespace Jpeg = VmqStandIn::Jpeg;
VMQ_EXTERN_C VMQ_API vmqStatus VMQVideoENCODE_Query(vmqSession s, vmqVideoParam* in, vmqVideoParam* out)
{
    // The session is only checked here: the answer does not depend on it, and the lambda receives
    // it without using it.
    return WithSession(s, [=](RuntimeSession&) { return Jpeg::Query(in, out); });
}
VMQ_EXTERN_C VMQ_API vmqStatus VMQVideoENCODE_QueryIOSurf(vmqSession s, vmqVideoParam* par, vmqFrameAllocRequest* request)
{
    return WithSession(s, [=](RuntimeSession&) { return Jpeg::QueryIOSurf(par, request); });
}
VMQ_EXTERN_C VMQ_API vmqStatus VMQVideoENCODE_Init(vmqSession s, vmqVideoParam* par)
{
    // Passes on the allocator registered at this moment, which Init needs to see for frames in
    // video memory. The encoder does not store it.
    return WithSession(s, [=](RuntimeSession& rs) { return Jpeg::Init(s, par, rs.frameAllocator); });
}
VMQ_EXTERN_C VMQ_API vmqStatus VMQVideoENCODE_Reset(vmqSession s, vmqVideoParam* par)
{
    return WithSession(s, [=](RuntimeSession&) { return Jpeg::Reset(s, par); });
}
VMQ_EXTERN_C VMQ_API vmqStatus VMQVideoENCODE_Close(vmqSession s)
{
    // Ends the encoder but keeps the session, so another Init may follow.
    return WithSession(s, [=](RuntimeSession&) { return Jpeg::Close(s); });
}
VMQ_EXTERN_C VMQ_API vmqStatus VMQVideoENCODE_GetVideoParam(vmqSession s, vmqVideoParam* par)
{
    return WithSession(s, [=](RuntimeSession&) { return Jpeg::GetVideoParam(s, par); });
}
VMQ_EXTERN_C VMQ_API vmqStatus VMQVideoENCODE_GetEncodeStat(vmqSession s, vmqEncodeStat* stat)
{
    return WithSession(s, [=](RuntimeSession&) { return Jpeg::GetEncodeStat(s, stat); });
}
VMQ_EXTERN_C VMQ_API vmqStatus VMQVideoENCODE_EncodeFrameAsync(vmqSession s, vmqEncodeCtrl* ctrl, vmqFrameSurface* surface,
                                                               vmqBitstream* bs, vmqSyncPoint* syncp)
{
    // The frame is encoded outside the runtime's lock: other sessions go on meanwhile.
    vmqFrameAllocator* allocator = nullptr;
    // Only the allocator pointer is fetched under the lock. The session may be closed while the
    // encode runs; the encoder looks it up again before it publishes the result.
    vmqStatus status = WithSession(s, [&](RuntimeSession& rs) {
        allocator = rs.frameAllocator;
        return vmqStatus(VMQ_ERR_NONE);
    });
    return status != VMQ_ERR_NONE ? status : Jpeg::EncodeFrameAsync(s, allocator, ctrl, surface, bs, syncp);
}
// The encoder's test controls need no session and use the encoder's own lock, not the runtime's.
VMQ_EXTERN_C VMQ_API void VmqStandInConfigureJpeg(const VmqStandInJpegBehaviour* b) { Jpeg::Configure(b); }
VMQ_EXTERN_C VMQ_API void VmqStandInGetJpegRecord(VmqStandInJpegRecord* out) { Jpeg::GetRecord(out); }

// Video processing: NV12 and YUY2 in and out, any size, a clockwise rotation by the "ROT "
// extension buffer; both sides in video memory (frames reached through the allocator's
// get-handle, processed by the device's video processor) or both in system memory.

namespace {

// Fills two consecutive requests, the input frames at index 0 and the output frames at index 1, so
// request must point to an array of two. The parameters are expected to have been checked by the
// caller.
vmqStatus VppFrameRequests(const vmqVideoParam& par, vmqFrameAllocRequest* request)
{
    // True only when both sides are in video memory; every other pattern is treated as system
    // memory for both.
    const bool video = par.IOPattern == (VMQ_IOPATTERN_IN_VIDEO_MEMORY | VMQ_IOPATTERN_OUT_VIDEO_MEMORY);
    const uint16_t memory = video ? VMQ_MEMTYPE_VIDEO_MEMORY_PROCESSOR_TARGET : VMQ_MEMTYPE_SYSTEM_MEMORY;
    // At least one frame per side is suggested: an AsyncDepth of 0 gives 1, a depth of 3 gives 3.
    const uint16_t frames = std::max<uint16_t>(1, par.AsyncDepth);
    const vmqFrameInfo* infos[2] = {&par.vpp.In, &par.vpp.Out};
    const uint16_t requesters[2] = {VMQ_MEMTYPE_FROM_VPPIN, VMQ_MEMTYPE_FROM_VPPOUT};
    for (int i = 0; i < 2; ++i) {
        request[i] = vmqFrameAllocRequest{};
        request[i].Info = *infos[i];
        request[i].Type = uint16_t(VMQ_MEMTYPE_EXTERNAL_FRAME | memory | requesters[i]);
        request[i].NumFrameMin = 1;
        request[i].NumFrameSuggested = frames;
    }
    return VMQ_ERR_NONE;
}

}  // namespace

VMQ_EXTERN_C VMQ_API vmqStatus VMQVideoVPP_Query(vmqSession session, vmqVideoParam* in, vmqVideoParam* out)
{
    return WithSession(session, [in, out](RuntimeSession&) {
        if (!out)
            return vmqStatus(VMQ_ERR_NULL_PTR);
        if (!in) {
            // Which fields the processor configures.
            vmqExtBuffer** ext = out->ExtParam;
            // The caller's extension list is saved around the whole-struct assignment and put
            // back, since it is the caller's own array and the answer does not describe it.
            uint16_t numExt = out->NumExtParam;
            *out = vmqVideoParam{};
            // The ones in this answer are marks for configurable fields, not usable values; fields
            // left at 0 are not marked.
            out->AsyncDepth = 1;
            out->IOPattern = 1;
            for (vmqFrameInfo* info : {&out->vpp.In, &out->vpp.Out}) {
                info->FourCC = 1;
                info->Width = info->Height = 1;
                info->CropX = info->CropY = info->CropW = info->CropH = 1;
                info->PicStruct = 1;
            }
            out->ExtParam = ext;
            out->NumExtParam = numExt;
            return vmqStatus(VMQ_ERR_NONE);
        }
        vmqStatus st = VmqStandIn::CheckVppParams(in, nullptr);
        // The copy happens only after a successful check, so rejected parameters leave *out as it
        // was. When both pointers are the same there is nothing to copy.
        if (st == VMQ_ERR_NONE && in != out) {
            vmqExtBuffer** ext = out->ExtParam;
            uint16_t numExt = out->NumExtParam;
            *out = *in;
            out->ExtParam = ext;
            out->NumExtParam = numExt;
        }
        return st;
    });
}

VMQ_EXTERN_C VMQ_API vmqStatus VMQVideoVPP_QueryIOSurf(vmqSession session, vmqVideoParam* par, vmqFrameAllocRequest* request)
{
    return WithSession(session, [par, request](RuntimeSession&) {
        if (!par || !request)
            return vmqStatus(VMQ_ERR_NULL_PTR);
        // A negative injected status is answered before the parameters are checked; zero and
        // positive values have no effect here.
        if (State().vpp.queryIOSurfStatus < 0)
            return State().vpp.queryIOSurfStatus;
        vmqStatus st = VmqStandIn::CheckVppParams(par, nullptr);
        return st != VMQ_ERR_NONE ? st : VppFrameRequests(*par, request);
    });
}

VMQ_EXTERN_C VMQ_API vmqStatus VMQVideoVPP_Init(vmqSession session, vmqVideoParam* par)
{
    return WithSession(session, [par](RuntimeSession& s) {
        // Order of the checks: null parameters, an existing processor, the injected failure, the
        // parameters, and last the allocator and device. The call is counted before all of them.
        Runtime& rt = State();
        ++rt.vppRecord.initCalls;
        if (!par)
            return vmqStatus(VMQ_ERR_NULL_PTR);
        if (s.vpp)
            return vmqStatus(VMQ_ERR_REJECTED);  // closed first, or reset
        if (rt.vpp.initStatus < 0)
            return rt.vpp.initStatus;
        uint32_t angle = 0;
        vmqStatus st = VmqStandIn::CheckVppParams(par, &angle);
        if (st != VMQ_ERR_NONE)
            return st;
        // Testing the input side is enough, because both sides share one memory kind. The
        // allocator and the device must therefore be registered before Init.
        if (par->IOPattern & VMQ_IOPATTERN_IN_VIDEO_MEMORY) {
            if (!s.frameAllocator)
                return vmqStatus(VMQ_ERR_INVALID_HANDLE);
            st = VmqStandIn::CheckVideoDevice(s.d3d11Device);
            if (st != VMQ_ERR_NONE)
                return st;
        }
        // The stored copy drops the extension list, whose lifetime is the caller's. The rotation
        // it carried has already been read into angle and goes to the processor separately.
        s.vppParam = *par;
        s.vppParam.ExtParam = nullptr;
        s.vppParam.NumExtParam = 0;
        // Initialised means that this pointer is set. If the allocation fails it stays null and
        // the session still counts as uninitialised, although vppParam has been written.
        s.vpp.reset(new (std::nothrow) VmqStandIn::VppFrames(s.vppParam, angle));
        if (!s.vpp)
            return vmqStatus(VMQ_ERR_MEMORY_ALLOC);
        rt.vppRecord.lastInit = s.vppParam;
        rt.vppRecord.lastAngle = angle;
        // Zero or a positive warning at this point, returned with the processor already set up.
        return rt.vpp.initStatus;
    });
}

VMQ_EXTERN_C VMQ_API vmqStatus VMQVideoVPP_Reset(vmqSession session, vmqVideoParam* par)
{
    return WithSession(session, [par](RuntimeSession& s) {
        if (!s.vpp)
            return vmqStatus(VMQ_ERR_NOT_INITIALIZED);
        uint32_t angle = 0;
        vmqStatus st = VmqStandIn::CheckVppParams(par, &angle);
        if (st != VMQ_ERR_NONE)
            return st;
        // Frames were allocated for the memory kinds of the first set-up.
        if (par->IOPattern != s.vppParam.IOPattern)
            return vmqStatus(VMQ_ERR_REJECTED);
        // The replacement is built before anything in the session changes, so a failed Reset
        // leaves the old processor, its parameters and its results working.
        std::unique_ptr<VmqStandIn::VppFrames> frames(new (std::nothrow) VmqStandIn::VppFrames(*par, angle));
        if (!frames)
            return vmqStatus(VMQ_ERR_MEMORY_ALLOC);
        s.vppParam = *par;
        s.vppParam.ExtParam = nullptr;
        s.vppParam.NumExtParam = 0;
        s.vpp = std::move(frames);
        // Results of frames processed before the reset are discarded, so the caller has to sync
        // those it wants beforehand.
        s.DropSyncPoints();
        return vmqStatus(VMQ_ERR_NONE);
    });
}

VMQ_EXTERN_C VMQ_API vmqStatus VMQVideoVPP_Close(vmqSession session)
{
    return WithSession(session, [](RuntimeSession& s) {
        if (!s.vpp)
            return vmqStatus(VMQ_ERR_NOT_INITIALIZED);
        // Clearing the pointer marks the session as uninitialised and allows a new Init. The old
        // vppParam remains, but GetVideoParam tests the pointer first and does not hand it out.
        // Unsynced results go as well.
        s.vpp.reset();
        s.DropSyncPoints();
        return vmqStatus(VMQ_ERR_NONE);
    });
}

VMQ_EXTERN_C VMQ_API vmqStatus VMQVideoVPP_GetVideoParam(vmqSession session, vmqVideoParam* par)
{
    return WithSession(session, [par](RuntimeSession& s) {
        if (!par)
            return vmqStatus(VMQ_ERR_NULL_PTR);
        if (!s.vpp)
            return vmqStatus(VMQ_ERR_NOT_INITIALIZED);
        // The stored parameters hold a null extension list, so the caller's own pointer and count
        // are saved and restored around the assignment.
        vmqExtBuffer** ext = par->ExtParam;
        uint16_t numExt = par->NumExtParam;
        *par = s.vppParam;
        par->ExtParam = ext;
        par->NumExtParam = numExt;
        return vmqStatus(VMQ_ERR_NONE);
    });
}

// No statistics are kept.
VMQ_EXTERN_C VMQ_API vmqStatus VMQVideoVPP_GetVPPStat(vmqSession session, vmqVPPStat*)
{
    return WithSession(session, [](RuntimeSession& s) {
        // Tells a missing processor apart from a query that is not offered.
        return vmqStatus(s.vpp ? VMQ_ERR_UNSUPPORTED : VMQ_ERR_NOT_INITIALIZED);
    });
}

VMQ_EXTERN_C VMQ_API vmqStatus VMQVideoVPP_RunFrameVPPAsync(vmqSession session, vmqFrameSurface* in, vmqFrameSurface* out,
                                                            vmqExtVppAuxData*, vmqSyncPoint* syncp)
{
    // The whole frame is processed under the runtime's lock, unlike an encode, so other sessions
    // wait meanwhile and the code reached from Run must not call back into an export that locks.
    return WithSession(session, [in, out, syncp](RuntimeSession& s) {
        Runtime& rt = State();
        ++rt.vppRecord.runCalls;
        if (!s.vpp)
            return vmqStatus(VMQ_ERR_NOT_INITIALIZED);
        if (!in || !out || !syncp)
            return vmqStatus(VMQ_ERR_NULL_PTR);
        // An injected busy answer touches neither frame and creates no sync point, so the caller
        // can submit the same frames again.
        if (rt.vpp.busyAnswers != 0) {
            --rt.vpp.busyAnswers;
            return vmqStatus(VMQ_WRN_DEVICE_BUSY);
        }
        // Allocated before the frame is processed, so that running out of memory is reported
        // before the output has been written.
        auto* point = new (std::nothrow) vmqSyncPointRecord{VMQ_ERR_NONE};
        if (!point)
            return vmqStatus(VMQ_ERR_MEMORY_ALLOC);
        vmqStatus st = s.vpp->Run(s.frameAllocator, s.d3d11Device, in, out);
        // Only a negative result is a failure, and it discards the unused record. A positive
        // warning counts as a processed frame: this call returns success and the warning comes out
        // of the sync.
        if (st < 0) {
            delete point;
            return st;
        }
        ++rt.vppRecord.framesProcessed;
        point->status = st;
        s.syncPoints.insert(point);
        *syncp = point;
        return vmqStatus(VMQ_ERR_NONE);
    });
}

// The variant with a work surface is not offered.
VMQ_EXTERN_C VMQ_API vmqStatus VMQVideoVPP_RunFrameVPPAsyncEx(vmqSession session, vmqFrameSurface*, vmqFrameSurface*,
                                                              vmqFrameSurface**, vmqSyncPoint*)
{
    return WithSession(session, [](RuntimeSession& s) {
        return vmqStatus(s.vpp ? VMQ_ERR_UNSUPPORTED : VMQ_ERR_NOT_INITIALIZED);
    });
}

// Registration is refused as unsupported below, so a live session has nothing to unregister and is
// told it is not initialised.
VMQ_EXTERN_C VMQ_API vmqStatus VMQVideoUSER_Unregister(vmqSession s, uint32_t) { return NotInitialised(s); }

// Entry points of the remaining components: exported so that a dispatcher finds the full
// table, never reached by this system. Only the session argument is read (the x64 calling
// convention lets a callee ignore the rest).
#define VMQ_STANDIN_UNSUPPORTED(name) \
    VMQ_EXTERN_C VMQ_API vmqStatus name(vmqSession s) { return Unsupported(s); }
// Each line defines one export that checks its session: a live one gets unsupported, an unknown
// one an invalid handle.
VMQ_STANDIN_UNSUPPORTED(VMQVideoDECODE_Query)
VMQ_STANDIN_UNSUPPORTED(VMQVideoDECODE_DecodeHeader)
VMQ_STANDIN_UNSUPPORTED(VMQVideoDECODE_QueryIOSurf)
VMQ_STANDIN_UNSUPPORTED(VMQVideoDECODE_Init)
VMQ_STANDIN_UNSUPPORTED(VMQVideoDECODE_Reset)
VMQ_STANDIN_UNSUPPORTED(VMQVideoDECODE_Close)
VMQ_STANDIN_UNSUPPORTED(VMQVideoDECODE_GetVideoParam)
VMQ_STANDIN_UNSUPPORTED(VMQVideoDECODE_GetDecodeStat)
VMQ_STANDIN_UNSUPPORTED(VMQVideoDECODE_SetSkipMode)
VMQ_STANDIN_UNSUPPORTED(VMQVideoDECODE_GetPayload)
VMQ_STANDIN_UNSUPPORTED(VMQVideoDECODE_DecodeFrameAsync)
VMQ_STANDIN_UNSUPPORTED(VMQVideoUSER_Register)
VMQ_STANDIN_UNSUPPORTED(VMQVideoUSER_ProcessFrameAsync)
VMQ_STANDIN_UNSUPPORTED(VMQVideoENC_Query)
VMQ_STANDIN_UNSUPPORTED(VMQVideoENC_QueryIOSurf)
VMQ_STANDIN_UNSUPPORTED(VMQVideoENC_Init)
VMQ_STANDIN_UNSUPPORTED(VMQVideoENC_Reset)
VMQ_STANDIN_UNSUPPORTED(VMQVideoENC_Close)
VMQ_STANDIN_UNSUPPORTED(VMQVideoENC_ProcessFrameAsync)
VMQ_STANDIN_UNSUPPORTED(VMQVideoPAK_Query)
VMQ_STANDIN_UNSUPPORTED(VMQVideoPAK_QueryIOSurf)
VMQ_STANDIN_UNSUPPORTED(VMQVideoPAK_Init)
VMQ_STANDIN_UNSUPPORTED(VMQVideoPAK_Reset)
VMQ_STANDIN_UNSUPPORTED(VMQVideoPAK_Close)
VMQ_STANDIN_UNSUPPORTED(VMQVideoPAK_ProcessFrameAsync)

// Test control.

VMQ_EXTERN_C VMQ_API void VmqStandInConfigure(const VmqStandInBehaviour* behaviour)
{
    Runtime& rt = State();
    std::lock_guard<std::mutex> guard(rt.lock);
    // The settings are copied, so the caller's struct may go afterwards. Open sessions and the
    // last-init record, with its close count, are kept.
    rt.behaviour = behaviour ? *behaviour
                             : VmqStandInBehaviour{kDefaultMajor, kDefaultMinor, VMQ_ERR_NONE, VMQ_ERR_NONE};
}

VMQ_EXTERN_C VMQ_API void VmqStandInConfigureVpp(const VmqStandInVppBehaviour* behaviour)
{
    Runtime& rt = State();
    std::lock_guard<std::mutex> guard(rt.lock);
    // Takes effect for sessions already open. The counters restart here, so a test configures
    // first and reads the record after its calls.
    rt.vpp = behaviour ? *behaviour : VmqStandInVppBehaviour{};
    rt.vppRecord = VmqStandInVppRecord{};
}

VMQ_EXTERN_C VMQ_API void VmqStandInGetVppRecord(VmqStandInVppRecord* out)
{
    Runtime& rt = State();
    std::lock_guard<std::mutex> guard(rt.lock);
    // A null pointer is ignored. The copy is made under the lock, so its counters belong to one
    // moment.
    if (out)
        *out = rt.vppRecord;
}

VMQ_EXTERN_C VMQ_API uint32_t VmqStandInOpenSessions(void)
{
    Runtime& rt = State();
    std::lock_guard<std::mutex> guard(rt.lock);
    // Counts sessions opened and not yet closed, clones included. A test can compare it with its
    // starting value to find sessions left open.
    return static_cast<uint32_t>(rt.sessions.size());
}

VMQ_EXTERN_C VMQ_API void VmqStandInGetLastInit(VmqStandInLastInit* out)
{
    Runtime& rt = State();
    std::lock_guard<std::mutex> guard(rt.lock);
    // Gives the latest open request, refused or not, together with the running count of close
    // calls.
    if (out)
        *out = rt.lastInit;
}
