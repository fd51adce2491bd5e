#include "encode/encode_task_pool.h"

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <new>
#include <thread>

namespace {

vmqStatus NewBitstream(vmqBitstream* bs, uint32_t capacity)
{
    *bs = vmqBitstream{};
    bs->Data = static_cast<uint8_t*>(std::calloc(capacity, 1));
    if (!bs->Data)
        return VMQ_ERR_NOT_INITIALIZED;
    bs->MaxLength = capacity;
    return VMQ_ERR_NONE;
}

void CopyRows(uint8_t* dst, size_t dstPitch, const uint8_t* src, size_t srcPitch, size_t rowBytes, uint32_t rows)
{
    for (uint32_t r = 0; r < rows; ++r)
        std::memcpy(dst + r * dstPitch, src + r * srcPitch, rowBytes);
}

uint32_t Half(uint32_t v) { return (v + 1) / 2; }

// The frame's geometry, checked against its size: pitch, chroma start, and that the crop
// rectangle lies inside the frame. bytesPerPixel 1 (planar) or 2 (YUY2).
struct FrameLayout {
    uint64_t pitch;
    uint64_t chroma;
};

vmqStatus CheckFrame(const vmqFrameSurface* surface, const EncodeFrame* frame, uint32_t bytesPerPixel, FrameLayout* out)
{
    if (!surface || !frame || !frame->pixels || !surface->Data.Y)
        return VMQ_ERR_NULL_PTR;
    const vmqFrameInfo& fi = surface->Info;
    const uint32_t w = frame->width, h = frame->height;
    if (w == 0 || h == 0 || uint32_t(fi.CropX) + fi.CropW > w || uint32_t(fi.CropY) + fi.CropH > h || (fi.CropX & 1) ||
        (fi.CropY & 1))
        return VMQ_ERR_REJECTED;
    const uint64_t rowBytes = bytesPerPixel == 2 ? 4ull * Half(w) : w;
    out->pitch = frame->pitch ? frame->pitch : rowBytes;
    if (out->pitch < rowBytes || surface->Data.Pitch < (bytesPerPixel == 2 ? 4ull : 2ull) * Half(fi.CropW))
        return VMQ_ERR_REJECTED;
    const uint64_t lumaEnd = (h - 1) * out->pitch + rowBytes;
    if (bytesPerPixel == 2)
        return lumaEnd <= frame->size ? VMQ_ERR_NONE : VMQ_ERR_REJECTED;
    out->chroma = frame->chromaOffset ? frame->chromaOffset : out->pitch * h;
    if (out->chroma < lumaEnd)
        return VMQ_ERR_REJECTED;
    return VMQ_ERR_NONE;
}

// The cropped 8-bit luma plane of a planar 4:2:0 frame.
void CopyLumaPlane(vmqFrameSurface* surface, const EncodeFrame* frame, const FrameLayout& f)
{
    const vmqFrameInfo& fi = surface->Info;
    CopyRows(surface->Data.Y, surface->Data.Pitch, frame->pixels + fi.CropY * f.pitch + fi.CropX, f.pitch, fi.CropW,
             fi.CropH);
}

}  // namespace

CEncTaskPool::~CEncTaskPool() { Close(); }

vmqStatus CEncTaskPool::Init(EncTaskSession* session, uint32_t count, uint32_t capacity)
{
    if (!session)
        return VMQ_ERR_NULL_PTR;
    if (count == 0 || capacity == 0)
        return VMQ_ERR_NOT_FOUND;
    Close();
    for (uint32_t i = 0; i < count; ++i) {
        std::unique_ptr<EncTask> task(new EncTask{});
        if (NewBitstream(&task->bitstream, capacity) != VMQ_ERR_NONE) {
            Close();
            return VMQ_ERR_NOT_INITIALIZED;
        }
        tasks_.push_back(std::move(task));
    }
    if (tasks_.empty())
        return VMQ_ERR_MEMORY_ALLOC;
    session_ = session;
    count_ = count;
    capacity_ = capacity;
    current_ = 0;
    return VMQ_ERR_NONE;
}

uint32_t CEncTaskPool::GetFreeTaskIndex()
{
    for (uint32_t i = 0; i < tasks_.size(); ++i)
        if (!tasks_[i]->syncPoint)
            return i;
    return count_;
}

vmqStatus CEncTaskPool::GetFreeTask(EncTask** task)
{
    if (!task)
        return VMQ_ERR_NULL_PTR;
    *task = nullptr;
    if (tasks_.empty())
        return VMQ_ERR_NOT_INITIALIZED;
    const uint32_t index = GetFreeTaskIndex();
    if (index < tasks_.size()) {
        *task = tasks_[index].get();
        return VMQ_ERR_NONE;
    }
    // Every task holds an unfinished encode: one more.
    std::unique_ptr<EncTask> grown(new EncTask{});
    if (NewBitstream(&grown->bitstream, capacity_) != VMQ_ERR_NONE)
        return VMQ_ERR_NOT_INITIALIZED;
    grown->syncPoint = nullptr;
    *task = grown.get();
    tasks_.push_back(std::move(grown));
    count_ = uint32_t(tasks_.size());
    return VMQ_ERR_NONE;
}

vmqStatus CEncTaskPool::SynchronizeFirstTask(EncTask** task)
{
    if (!session_ || tasks_.empty() || !task)
        return VMQ_ERR_NOT_INITIALIZED;
    *task = nullptr;
    EncTask& first = *tasks_[current_];
    if (!first.syncPoint)
        return VMQ_ERR_NOT_FOUND;
    vmqStatus status = session_->SyncOperation(first.syncPoint, kTaskSyncWaitMs);
    if (status == VMQ_ERR_NONE) {
        first.ready = 1;
        *task = &first;
        return VMQ_ERR_NONE;
    }
    if (status == VMQ_ERR_REJECTED && !first.dependencies.empty()) {
        // The encode was aborted by its VPP step: settle the dependencies that are done.
        while (!first.dependencies.empty()) {
            vmqStatus dep = session_->SyncOperation(first.dependencies.front(), 0);
            if (dep != VMQ_ERR_NONE)
                return dep;
            first.dependencies.erase(first.dependencies.begin());
        }
        return VMQ_ERR_REJECTED;
    }
    return status;
}

vmqStatus CEncTaskPool::CompleteFirstTask()
{
    if (!session_ || tasks_.empty())
        return VMQ_ERR_NOT_INITIALIZED;
    EncTask& first = *tasks_[current_];
    if (!first.ready)
        return VMQ_ERR_UNKNOWN;
    first.syncPoint = nullptr;
    first.bitstream.DataOffset = 0;
    first.bitstream.DataLength = 0;
    first.dependencies.clear();
    first.ready = 0;
    const uint32_t n = uint32_t(tasks_.size());
    uint32_t next = current_;
    bool found = false;
    for (uint32_t step = 1; step <= n && !found; ++step) {
        next = (current_ + step) % n;
        found = tasks_[next]->syncPoint != nullptr;
    }
    // With nothing outstanding the next encode goes to the first free task: it is read next.
    current_ = found ? next : GetFreeTaskIndex() % n;
    tasks_[current_]->ready = 0;
    return VMQ_ERR_NONE;
}

void CEncTaskPool::Close()
{
    for (auto& task : tasks_)
        FreeBitstreamBuffer(&task->bitstream);
    tasks_.clear();
    count_ = 0;
    current_ = 0;
    session_ = nullptr;
}

vmqStatus ExtendBitstreamBuffer(vmqBitstream* bitstream, uint32_t newCapacity)
{
    if (!bitstream)
        return VMQ_ERR_NULL_PTR;
    if (newCapacity <= bitstream->MaxLength)
        return VMQ_ERR_UNSUPPORTED;
    auto* data = static_cast<uint8_t*>(std::calloc(newCapacity, 1));
    if (!data)
        return VMQ_ERR_MEMORY_ALLOC;
    if (bitstream->Data && bitstream->DataLength)
        std::memcpy(data, bitstream->Data + bitstream->DataOffset, bitstream->DataLength);
    std::free(bitstream->Data);
    bitstream->Data = data;
    bitstream->DataOffset = 0;
    bitstream->MaxLength = newCapacity;
    return VMQ_ERR_NONE;
}

void FreeBitstreamBuffer(vmqBitstream* bitstream)
{
    std::free(bitstream->Data);
    bitstream->Data = nullptr;
    bitstream->DataOffset = bitstream->DataLength = bitstream->MaxLength = 0;
}

uint16_t FindFreeSurface(const vmqFrameSurface* surfaces, uint32_t count)
{
    if (!surfaces)
        return kNoFreeSurface;
    for (uint32_t i = 0; i < count && i < kNoFreeSurface; ++i)
        if (surfaces[i].Data.Locked == 0)
            return uint16_t(i);
    return kNoFreeSurface;
}

uint16_t WaitForFreeSurface(const vmqFrameSurface* surfaces, uint32_t count)
{
    uint16_t index = kNoFreeSurface;
    for (uint32_t tries = 0; tries < kSurfaceTries; ++tries) {
        index = FindFreeSurface(surfaces, count);
        if (index != kNoFreeSurface || !surfaces || count == 0)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(kSurfaceRetryMs));
    }
    return index;
}

vmqStatus LoadNv12Frame(vmqFrameSurface* surface, const EncodeFrame* frame)
{
    FrameLayout f;
    vmqStatus status = CheckFrame(surface, frame, 1, &f);
    if (status != VMQ_ERR_NONE)
        return status;
    if (!surface->Data.UV)
        return VMQ_ERR_NULL_PTR;
    const uint64_t chromaEnd = f.chroma + (Half(frame->height) - 1) * f.pitch + 2ull * Half(frame->width);
    if (chromaEnd > frame->size)
        return VMQ_ERR_REJECTED;
    const vmqFrameInfo& fi = surface->Info;
    const size_t dstPitch = surface->Data.Pitch;
    CopyLumaPlane(surface, frame, f);
    CopyRows(surface->Data.UV, dstPitch, frame->pixels + f.chroma + (fi.CropY / 2) * f.pitch + fi.CropX, f.pitch,
             2 * Half(fi.CropW), Half(fi.CropH));
    return VMQ_ERR_NONE;
}

vmqStatus LoadYv12Frame(vmqFrameSurface* surface, const EncodeFrame* frame)
{
    FrameLayout f;
    vmqStatus status = CheckFrame(surface, frame, 1, &f);
    if (status != VMQ_ERR_NONE)
        return status;
    if (!surface->Data.U || !surface->Data.V)
        return VMQ_ERR_NULL_PTR;
    const uint64_t cPitch = f.pitch / 2;
    if (cPitch < Half(frame->width))
        return VMQ_ERR_REJECTED;
    const uint64_t uStart = f.chroma + cPitch * Half(frame->height);
    if (uStart + (Half(frame->height) - 1) * cPitch + Half(frame->width) > frame->size)
        return VMQ_ERR_REJECTED;
    const vmqFrameInfo& fi = surface->Info;
    const size_t dstPitch = surface->Data.Pitch;
    CopyLumaPlane(surface, frame, f);
    const uint64_t at = (fi.CropY / 2) * cPitch + fi.CropX / 2;
    CopyRows(surface->Data.V, dstPitch / 2, frame->pixels + f.chroma + at, cPitch, Half(fi.CropW), Half(fi.CropH));
    CopyRows(surface->Data.U, dstPitch / 2, frame->pixels + uStart + at, cPitch, Half(fi.CropW), Half(fi.CropH));
    return VMQ_ERR_NONE;
}

vmqStatus LoadYuy2Frame(vmqFrameSurface* surface, const EncodeFrame* frame)
{
    FrameLayout f;
    vmqStatus status = CheckFrame(surface, frame, 2, &f);
    if (status != VMQ_ERR_NONE)
        return status;
    const vmqFrameInfo& fi = surface->Info;
    CopyRows(surface->Data.Y, surface->Data.Pitch, frame->pixels + fi.CropY * f.pitch + 2 * fi.CropX, f.pitch,
             4 * Half(fi.CropW), fi.CropH);
    return VMQ_ERR_NONE;
}
