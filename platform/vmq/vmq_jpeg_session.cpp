/*
 * Keeps one JPEG encoder per session and turns each submitted frame into bytes appended to the
 * caller's bitstream. Parameters pass one common check before Init or Reset stores them;
 * EncodeFrameAsync then copies the encoder, maps the frame, encodes it without the lock and takes
 * the lock again to publish the result. That result is a heap record whose address serves as the
 * sync point, which Sync looks up and frees. Encoders, outstanding records, injected behaviour and
 * counters share one mutex-guarded state. Init has to come before encoding, and Close, Reset or
 * DropSession discards the records still outstanding.
 */
#include "platform/vmq/vmq_jpeg_session.h"

#include <algorithm>
#include <map>
#include <mutex>
#include <new>
#include <set>

#include "platform/vmq/jpeg/jpeg_encoder.h"

namespace VmqStandIn {
namespace Jpeg {
namespace {

// Its address, cast to vmqSyncPoint, is what the caller receives. State::points owns it until Sync
// reports its status or DropPoints removes it.
struct EncodePoint {
    vmqSession session;
    vmqStatus status;
};

struct Encoder {
    // Stored with ExtParam null and NumExtParam 0, so no pointer to the caller's extension buffers
    // outlives Init or Reset.
    vmqVideoParam par = {};
    Vmq::JpegFormat format = Vmq::JpegFormat::kNv12;
    uint32_t frames = 0;
    uint64_t bits = 0;
};

struct State {
    // Not recursive. The runtime's exports mostly call in with their own lock already held, so the
    // order is runtime lock first, then this one; taking them the other way round could deadlock.
    std::mutex lock;
    std::map<vmqSession, Encoder> encoders;
    // Membership is the validity test for a sync point: a handle is looked up here by address
    // before anything is read through it.
    std::set<EncodePoint*> points;
    VmqStandInJpegBehaviour behaviour = {};
    VmqStandInJpegRecord record = {};
};

State& Shared()
{
    static State state;
    return state;
}

// Callers hold the lock.
void DropPoints(State& st, vmqSession session)
{
    // The iterator moves on through erase's return value, because the erased one is no longer
    // valid. The record is freed first, since the set holds plain pointers and would not free it.
    for (auto it = st.points.begin(); it != st.points.end();) {
        if ((*it)->session == session) {
            delete *it;
            it = st.points.erase(it);
        } else {
            ++it;
        }
    }
}

// On an unknown code the result is false and *format keeps its former value.
bool FormatOf(uint32_t fourcc, Vmq::JpegFormat* format)
{
    switch (fourcc) {
    case VMQ_FOURCC_NV12: *format = Vmq::JpegFormat::kNv12; return true;
    case VMQ_FOURCC_YV12: *format = Vmq::JpegFormat::kYv12; return true;
    case VMQ_FOURCC_YUY2: *format = Vmq::JpegFormat::kYuy2; return true;
    default: return false;
    }
}

// Shared by Query, QueryIOSurf, Init and Reset, so they accept the same set-ups. An unsupported
// codec, profile or pixel format is told apart from a supported one with bad values, which is
// rejected. *format may already be written when a later check fails.
vmqStatus CheckParams(const vmqVideoParam* par, Vmq::JpegFormat* format)
{
    if (!par)
        return VMQ_ERR_NULL_PTR;
    const vmqInfoMFX& mfx = *vmqVideoParamMfx(par);
    const vmqFrameInfo& fi = mfx.FrameInfo;
    if (mfx.CodecId != VMQ_CODEC_JPEG || mfx.CodecProfile != VMQ_PROFILE_JPEG_BASELINE || !FormatOf(fi.FourCC, format))
        return VMQ_ERR_UNSUPPORTED;
    if (fi.Width == 0 || fi.Height == 0 || fi.Width > kMaxSide || fi.Height > kMaxSide)
        return VMQ_ERR_REJECTED;
    // The crop must be non-empty and lie inside the frame. With Width 1920 and CropX 8, a CropW of
    // 1912 passes and 1913 is rejected. The sums are formed in 32 bits so that they cannot wrap.
    if (fi.CropW == 0 || fi.CropH == 0 || uint32_t(fi.CropX) + fi.CropW > fi.Width ||
        uint32_t(fi.CropY) + fi.CropH > fi.Height)
        return VMQ_ERR_REJECTED;
    if (mfx.Quality < Vmq::kJpegMinQuality || mfx.Quality > Vmq::kJpegMaxQuality)
        return VMQ_ERR_REJECTED;
    // Exactly one input memory kind is accepted; the two flags combined, as Query reports them for
    // its capability, are rejected here.
    if (par->IOPattern != VMQ_IOPATTERN_IN_VIDEO_MEMORY && par->IOPattern != VMQ_IOPATTERN_IN_SYSTEM_MEMORY)
        return VMQ_ERR_REJECTED;
    return VMQ_ERR_NONE;
}

// An injected size wins. Otherwise the worst-case size of the crop is rounded up to units of 1000
// bytes, so 1,500,001 bytes gives 1501, and is capped at 65535 because the field has 16 bits.
uint16_t BufferSizeInKB(const State& st, const vmqVideoParam& par)
{
    if (st.behaviour.bufferSizeInKB != 0)
        return st.behaviour.bufferSizeInKB;
    const vmqFrameInfo& fi = vmqVideoParamMfx(&par)->FrameInfo;
    const uint64_t bytes = Vmq::JpegMaxEncodedSize(fi.CropW, fi.CropH);
    return uint16_t(std::min<uint64_t>(0xFFFF, (bytes + 999) / 1000));
}

// The caller's ExtParam stays as it was: the runtime keeps no pointer of the caller's.
void CopyParams(vmqVideoParam* to, const vmqVideoParam& from)
{
    // The two fields are saved before the whole-struct assignment overwrites them and put back
    // afterwards.
    vmqExtBuffer** ext = to->ExtParam;
    uint16_t numExt = to->NumExtParam;
    *to = from;
    to->ExtParam = ext;
    to->NumExtParam = numExt;
}

// The picture of a locked frame, from the surface's crop origin, the encoder's crop size.
vmqStatus Picture(const Encoder& enc, const vmqFrameSurface& surface, const vmqFrameData& data, Vmq::JpegPicture* pic)
{
    const vmqFrameInfo& fi = vmqVideoParamMfx(&enc.par)->FrameInfo;
    // A surface that names no FourCC takes the format given at Init; one that does name it may
    // differ from the encoder's.
    Vmq::JpegFormat format = enc.format;
    if (surface.Info.FourCC != 0 && !FormatOf(surface.Info.FourCC, &format))
        return VMQ_ERR_UNSUPPORTED;
    const uint32_t cx = surface.Info.CropX, cy = surface.Info.CropY;
    const uint32_t w = fi.CropW, h = fi.CropH;
    // Chroma is halved in both directions in NV12 and YV12, and across in YUY2, so an odd origin
    // would fall between chroma samples. The rule is applied to all three formats in both
    // directions.
    if ((cx & 1) || (cy & 1))
        return VMQ_ERR_REJECTED;
    // A surface width of 0 means the surface does not state its size, and the bounds check is
    // skipped.
    if (surface.Info.Width != 0 && (cx + w > surface.Info.Width || cy + h > surface.Info.Height))
        return VMQ_ERR_REJECTED;
    const size_t pitch = data.Pitch;
    // Bytes one row needs, with odd widths rounded up to whole chroma pairs where samples are
    // interleaved. For w = 5 this is 12 for YUY2, 6 for NV12 and 5 for YV12.
    const size_t rowBytes = format == Vmq::JpegFormat::kYuy2 ? 4 * ((w + 1) / 2) : format == Vmq::JpegFormat::kNv12 ? 2 * ((w + 1) / 2) : w;
    if (!data.Y || pitch < rowBytes)
        return VMQ_ERR_REJECTED;
    *pic = Vmq::JpegPicture{format, w, h, vmqVideoParamMfx(&enc.par)->Quality, nullptr, pitch, nullptr, 0, nullptr, 0};
    switch (format) {
    case Vmq::JpegFormat::kNv12:
        if (!data.UV)
            return VMQ_ERR_REJECTED;
        // The interleaved chroma row holds cx / 2 pairs of two bytes before the crop, which is cx
        // bytes again; only the row number is halved.
        pic->y = data.Y + cy * pitch + cx;
        pic->u = data.UV + (cy / 2) * pitch + cx;
        pic->u_pitch = pitch;
        break;
    case Vmq::JpegFormat::kYv12:
        if (!data.U || !data.V)
            return VMQ_ERR_REJECTED;
        pic->y = data.Y + cy * pitch + cx;
        // The separate chroma planes have half the luma pitch, so both the row step and the column
        // offset are halved.
        pic->u_pitch = pic->v_pitch = pitch / 2;
        pic->u = data.U + (cy / 2) * (pitch / 2) + cx / 2;
        pic->v = data.V + (cy / 2) * (pitch / 2) + cx / 2;
        break;
    case Vmq::JpegFormat::kYuy2:
        // Packed 4:2:2 takes two bytes per pixel and keeps full vertical resolution, hence 2 * cx
        // and an unhalved cy.
        pic->y = data.Y + cy * pitch + 2 * cx;
        break;
    }
    return VMQ_ERR_NONE;
}

}  // namespace

vmqStatus Query(vmqVideoParam* in, vmqVideoParam* out)
{
    State& st = Shared();
    std::lock_guard<std::mutex> guard(st.lock);
    if (!out)
        return VMQ_ERR_NULL_PTR;
    if (!in) {
        // The capability: the largest frame, and the profiles offered.
        vmqVideoParam cap = {};
        vmqInfoMFX& mfx = *vmqVideoParamMfx(&cap);
        mfx.CodecId = VMQ_CODEC_JPEG;
        // In the capability answer the profile field is a bit mask with one bit per profile,
        // unlike the plain profile number that CheckParams expects.
        mfx.CodecProfile = 1u << VMQ_PROFILE_JPEG_BASELINE;
        mfx.FrameInfo.Width = kMaxSide;
        mfx.FrameInfo.Height = kMaxSide;
        mfx.Quality = 1;
        cap.IOPattern = VMQ_IOPATTERN_IN_VIDEO_MEMORY | VMQ_IOPATTERN_IN_SYSTEM_MEMORY;
        CopyParams(out, cap);
        return st.behaviour.queryStatus;
    }
    Vmq::JpegFormat format;
    vmqStatus status = CheckParams(in, &format);
    // A failed check leaves *out untouched, and a query in place has nothing to copy.
    if (status == VMQ_ERR_NONE && in != out)
        CopyParams(out, *in);
    return status;
}

vmqStatus QueryIOSurf(vmqVideoParam* par, vmqFrameAllocRequest* request)
{
    // Works from its arguments alone, so it takes no lock.
    if (!par || !request)
        return VMQ_ERR_NULL_PTR;
    Vmq::JpegFormat format;
    vmqStatus status = CheckParams(par, &format);
    if (status != VMQ_ERR_NONE)
        return status;
    const bool video = par->IOPattern == VMQ_IOPATTERN_IN_VIDEO_MEMORY;
    *request = vmqFrameAllocRequest{};
    request->Info = vmqVideoParamMfx(par)->FrameInfo;
    request->Type = uint16_t(VMQ_MEMTYPE_EXTERNAL_FRAME | VMQ_MEMTYPE_FROM_ENCODE |
                             (video ? VMQ_MEMTYPE_VIDEO_MEMORY_DECODER_TARGET : VMQ_MEMTYPE_SYSTEM_MEMORY));
    request->NumFrameMin = 1;
    // An AsyncDepth of 0 still suggests one frame; a depth of 4 suggests four.
    request->NumFrameSuggested = std::max<uint16_t>(1, par->AsyncDepth);
    return VMQ_ERR_NONE;
}

vmqStatus Init(vmqSession session, vmqVideoParam* par, const vmqFrameAllocator* allocator)
{
    State& st = Shared();
    std::lock_guard<std::mutex> guard(st.lock);
    // Counted before any check, so refused calls show up in the record too.
    ++st.record.initCalls;
    if (!par)
        return VMQ_ERR_NULL_PTR;
    if (st.encoders.count(session))
        return VMQ_ERR_REJECTED;  // closed first, or reset
    if (st.behaviour.initStatus < 0)
        return st.behaviour.initStatus;
    // Built in a local and stored only once every check has passed, so a failed Init leaves no
    // encoder behind.
    Encoder enc;
    vmqStatus status = CheckParams(par, &enc.format);
    if (status != VMQ_ERR_NONE)
        return status;
    // Frames in video memory are reached only through the caller's allocator.
    if (par->IOPattern == VMQ_IOPATTERN_IN_VIDEO_MEMORY && !allocator)
        return VMQ_ERR_INVALID_HANDLE;
    enc.par = *par;
    enc.par.ExtParam = nullptr;
    enc.par.NumExtParam = 0;
    st.encoders[session] = enc;
    st.record.lastInit = enc.par;
    return VMQ_ERR_NONE;
}

vmqStatus Reset(vmqSession session, vmqVideoParam* par)
{
    State& st = Shared();
    std::lock_guard<std::mutex> guard(st.lock);
    auto found = st.encoders.find(session);
    if (found == st.encoders.end())
        return VMQ_ERR_NOT_INITIALIZED;
    // The new encoder starts with zero frames and bits, so a successful Reset also restarts the
    // statistics. A failed one leaves the old encoder and its sync points in place.
    Encoder enc;
    vmqStatus status = CheckParams(par, &enc.format);
    if (status != VMQ_ERR_NONE)
        return status;
    // Frames were allocated for the memory kind of the first set-up.
    if (par->IOPattern != found->second.par.IOPattern)
        return VMQ_ERR_REJECTED;
    enc.par = *par;
    enc.par.ExtParam = nullptr;
    enc.par.NumExtParam = 0;
    found->second = enc;
    DropPoints(st, session);
    return VMQ_ERR_NONE;
}

vmqStatus Close(vmqSession session)
{
    State& st = Shared();
    std::lock_guard<std::mutex> guard(st.lock);
    ++st.record.closeCalls;
    if (!st.encoders.erase(session))
        return VMQ_ERR_NOT_INITIALIZED;
    DropPoints(st, session);
    return VMQ_ERR_NONE;
}

vmqStatus GetVideoParam(vmqSession session, vmqVideoParam* par)
{
    State& st = Shared();
    std::lock_guard<std::mutex> guard(st.lock);
    if (!par)
        return VMQ_ERR_NULL_PTR;
    auto found = st.encoders.find(session);
    if (found == st.encoders.end())
        return VMQ_ERR_NOT_INITIALIZED;
    CopyParams(par, found->second.par);
    // The stored parameters carry whatever the caller passed in this field; the computed buffer
    // size replaces it in the answer.
    vmqVideoParamMfx(par)->BufferSizeInKB = BufferSizeInKB(st, found->second.par);
    return VMQ_ERR_NONE;
}

vmqStatus GetEncodeStat(vmqSession session, vmqEncodeStat* stat)
{
    State& st = Shared();
    std::lock_guard<std::mutex> guard(st.lock);
    if (!stat)
        return VMQ_ERR_NULL_PTR;
    auto found = st.encoders.find(session);
    if (found == st.encoders.end())
        return VMQ_ERR_NOT_INITIALIZED;
    *stat = vmqEncodeStat{};
    stat->NumFrame = found->second.frames;
    stat->NumBit = found->second.bits;
    return VMQ_ERR_NONE;
}

// Runs in three stages: check and copy the encoder under the lock, map and encode without it, then
// publish under it again. The surface, the bitstream and the allocator must stay valid and
// unshared for the whole call. Errors are returned directly, with no sync point created.
vmqStatus EncodeFrameAsync(vmqSession session, vmqFrameAllocator* allocator, vmqEncodeCtrl*, vmqFrameSurface* surface,
                           vmqBitstream* bs, vmqSyncPoint* syncp)
{
    State& st = Shared();
    Encoder enc;
    bool empty = false;
    {
        std::lock_guard<std::mutex> guard(st.lock);
        ++st.record.encodeCalls;
        auto found = st.encoders.find(session);
        if (found == st.encoders.end())
            return VMQ_ERR_NOT_INITIALIZED;
        if (!surface || !bs || !bs->Data || !syncp)
            return VMQ_ERR_NULL_PTR;
        // The sum is taken in 64 bits so that it cannot wrap. Offset 100 with length 900 in a
        // buffer of 1000 passes here and leaves no room for output.
        if (uint64_t(bs->DataOffset) + bs->DataLength > bs->MaxLength)
            return VMQ_ERR_REJECTED;
        if (st.behaviour.busyAnswers != 0) {
            --st.behaviour.busyAnswers;
            return VMQ_WRN_DEVICE_BUSY;
        }
        // An injected empty answer goes through the normal path, including mapping and a sync
        // point, but adds no bytes. It still counts as a frame.
        if (st.behaviour.emptyAnswers != 0) {
            --st.behaviour.emptyAnswers;
            empty = true;
        }
        // A copy, because another thread may reset or close the session once the lock is released.
        enc = found->second;
    }

    // The encode itself runs outside the lock, so that other sessions go on meanwhile. A frame
    // in video memory is locked through the caller's allocator for it.
    vmqFrameData data = surface->Data;
    // Plane pointers already present are used as they are; only a frame with a memory id and no Y
    // pointer needs mapping. The mapping fills the local copy, so the caller's surface keeps its
    // fields.
    const bool mapped = !data.Y && data.MemId;
    if (mapped) {
        if (!allocator || !allocator->Lock)
            return VMQ_ERR_INVALID_HANDLE;
        vmqStatus locked = allocator->Lock(allocator->pthis, data.MemId, &data);
        if (locked != VMQ_ERR_NONE)
            return locked;
    }
    Vmq::JpegPicture pic;
    // A failure here is held in status rather than returned, so that the mapped frame still
    // reaches Unlock below.
    vmqStatus status = Picture(enc, *surface, data, &pic);
    size_t written = 0;
    if (status == VMQ_ERR_NONE && !empty) {
        uint8_t* out = bs->Data + bs->DataOffset + bs->DataLength;
        const size_t room = size_t(bs->MaxLength) - bs->DataOffset - bs->DataLength;
        // The encoder's result is cast straight to vmqStatus, so its codes have to match the
        // VMQ_ERR values, as the buffer-size test below relies on.
        status = vmqStatus(Vmq::EncodeJpeg(pic, out, room, &written));
    }
    if (mapped && allocator->Unlock)
        allocator->Unlock(allocator->pthis, data.MemId, &data);

    std::lock_guard<std::mutex> guard(st.lock);
    if (status == VMQ_ERR_NOT_ENOUGH_BUFFER)
        ++st.record.tooSmallAnswers;
    if (status != VMQ_ERR_NONE)
        return status;
    // Closed meanwhile: the frame has no encoder left to account it to.
    auto found = st.encoders.find(session);
    if (found == st.encoders.end())
        return VMQ_ERR_NOT_INITIALIZED;
    auto* point = new (std::nothrow) EncodePoint{session, VMQ_ERR_NONE};
    if (!point)
        return VMQ_ERR_MEMORY_ALLOC;
    // The length, the counters and the sync point change only after everything that can return an
    // error. On an earlier failure DataLength is unchanged, even if bytes past it were written. A
    // frame of 1000 bytes adds 8000 to the bit count.
    st.points.insert(point);
    bs->DataLength += uint32_t(written);
    ++found->second.frames;
    found->second.bits += uint64_t(written) * 8;
    ++st.record.framesEncoded;
    *syncp = reinterpret_cast<vmqSyncPoint>(point);
    return VMQ_ERR_NONE;
}

bool Sync(vmqSession session, vmqSyncPoint syncp, vmqStatus* status)
{
    State& st = Shared();
    std::lock_guard<std::mutex> guard(st.lock);
    // The address is only compared until the set confirms it, so a handle that was already freed
    // or belongs to the video processor is answered with false.
    auto* point = reinterpret_cast<EncodePoint*>(syncp);
    auto found = st.points.find(point);
    if (found == st.points.end())
        return false;
    ++st.record.syncCalls;
    // The point belongs to another session: it is claimed as an encoder point but left for its
    // owner to sync.
    if (point->session != session) {
        *status = VMQ_ERR_NOT_FOUND;
        return true;
    }
    if (st.behaviour.syncStatus != VMQ_ERR_NONE && st.behaviour.syncAnswers != 0) {
        // An injected timeout or abort leaves the encode outstanding.
        --st.behaviour.syncAnswers;
        *status = st.behaviour.syncStatus;
        return true;
    }
    *status = point->status;
    st.points.erase(found);
    delete point;
    return true;
}

// Does the work of Close for a session that is going away, without needing an encoder to exist and
// without counting a Close call.
void DropSession(vmqSession session)
{
    State& st = Shared();
    std::lock_guard<std::mutex> guard(st.lock);
    st.encoders.erase(session);
    DropPoints(st, session);
}

void Configure(const VmqStandInJpegBehaviour* behaviour)
{
    State& st = Shared();
    std::lock_guard<std::mutex> guard(st.lock);
    // Null restores the default behaviour. The counters restart with each configuration, while
    // encoders and outstanding sync points carry on.
    st.behaviour = behaviour ? *behaviour : VmqStandInJpegBehaviour{};
    st.record = VmqStandInJpegRecord{};
}

void GetRecord(VmqStandInJpegRecord* out)
{
    State& st = Shared();
    std::lock_guard<std::mutex> guard(st.lock);
    if (out)
        *out = st.record;
}

}  // namespace Jpeg
}  // namespace VmqStandIn
