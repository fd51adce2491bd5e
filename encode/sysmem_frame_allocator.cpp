/*
 * Hands out video frames as plain heap blocks, in two layers. The lower layer returns tagged,
 * zeroed blocks; the upper one reaches it only through its function table, so a caller's own
 * buffer allocator can take its place. Allocation stores the frame description inside each block,
 * and mapping later reads it back to work out the pitch and plane pointers from the memory id
 * alone. Init has to come first, since the frame calls that need the buffer allocator refuse to
 * work without it, and frames must be freed while that allocator is still in place.
 */
#include "encode/sysmem_frame_allocator.h"

#include <cstdlib>
#include <cstring>
#include <new>

namespace {

constexpr uint32_t kBufferTag = 0x46465542;  // "BUFF"
constexpr uint32_t kFrameTag = 0x454D5246;   // "FRME"
constexpr size_t kBufferHeaderBytes = 32;
constexpr size_t kFrameHeaderBytes = 96;

// Sits directly before the bytes handed to the user. Its size must stay at kBufferHeaderBytes,
// because MapBuffer steps over it by that constant.
struct BufferHeader {
    uint32_t tag;
    uint32_t bytes;
    uint16_t type;
    uint8_t reserved[22];
};
static_assert(sizeof(BufferHeader) == kBufferHeaderBytes, "buffer header");

// Starts the mapped bytes of a frame, with the planes right behind it. If the description grows,
// reserved has to shrink by as much, or the planes would move.
struct FrameHeader {
    uint32_t tag;
    vmqFrameInfo info;
    uint8_t reserved[24];
};
static_assert(sizeof(FrameHeader) == kFrameHeaderBytes, "frame header");
static_assert(offsetof(FrameHeader, info) == 4, "description after the tag");

// Reads the tag through the id, so a non-null id must point to readable memory. Null gives null.
BufferHeader* TaggedBlock(vmqMemId mid)
{
    auto* header = static_cast<BufferHeader*>(mid);
    return header && header->tag == kBufferTag ? header : nullptr;
}

// Layout of a frame in memory; width and height already rounded up to 32.
struct Layout {
    // Average over all planes: 12 for the 4:2:0 formats, which is 8 bits of luma and 4 of chroma
    // per pixel.
    uint32_t bitsPerPixel;
    uint32_t bytesPerPixel;  // of the first plane, for the pitch
};

// The one list of supported formats, used both to size a frame and to map it. A format added here
// also needs its own case in MapFrame, whose default branch assumes RGB4. On false, layout is left
// unset.
bool LayoutOf(uint32_t fourcc, Layout* layout)
{
    switch (fourcc) {
    case VMQ_FOURCC_NV12:
    case VMQ_FOURCC_YV12:
        *layout = {12, 1};
        return true;
    case VMQ_FOURCC_YUY2:
        *layout = {16, 2};
        return true;
    case VMQ_FOURCC_RGB3:
        *layout = {24, 3};
        return true;
    case VMQ_FOURCC_RGB4:
        *layout = {32, 4};
        return true;
    default:
        return false;
    }
}

// 1080 becomes 1088 and 1920 stays as it is. Widening first lets 65535 round up to 65536 instead
// of wrapping to 0.
uint32_t RoundUp32(uint16_t v) { return (uint32_t{v} + 31u) & ~31u; }

}  // namespace

vmqStatus SysMemBufferAllocator::AllocateBuffer(uint32_t bytes, uint16_t type, vmqMemId* mid)
{
    if (!mid)
        return VMQ_ERR_NULL_PTR;
    if ((type & VMQ_MEMTYPE_SYSTEM_MEMORY) == 0)
        return VMQ_ERR_UNSUPPORTED;
    void* block = calloc(1, kBufferHeaderBytes + size_t{bytes});
    if (!block)
        return VMQ_ERR_MEMORY_ALLOC;
    auto* header = static_cast<BufferHeader*>(block);
    header->tag = kBufferTag;
    header->bytes = bytes;
    header->type = type;
    *mid = block;
    return VMQ_ERR_NONE;
}

// Mapping only computes an address and keeps no count, which is why UnmapBuffer has nothing to do
// but check the id.
vmqStatus SysMemBufferAllocator::MapBuffer(vmqMemId mid, uint8_t** pointer)
{
    if (!pointer)
        return VMQ_ERR_NULL_PTR;
    BufferHeader* header = TaggedBlock(mid);
    if (!header)
        return VMQ_ERR_INVALID_HANDLE;
    *pointer = reinterpret_cast<uint8_t*>(header) + kBufferHeaderBytes;
    return VMQ_ERR_NONE;
}

vmqStatus SysMemBufferAllocator::UnmapBuffer(vmqMemId mid)
{
    return TaggedBlock(mid) ? VMQ_ERR_NONE : VMQ_ERR_INVALID_HANDLE;
}

vmqStatus SysMemBufferAllocator::FreeBuffer(vmqMemId mid)
{
    BufferHeader* header = TaggedBlock(mid);
    if (!header)
        return VMQ_ERR_INVALID_HANDLE;
    free(header);
    return VMQ_ERR_NONE;
}

// In a destructor the virtual call resolves to this class's own Close.
SysMemFrameAllocator::~SysMemFrameAllocator() { Close(); }

// Deletes the allocator only when Init created it here. Clearing both fields makes a second call
// harmless.
void SysMemFrameAllocator::DropBufferAllocator()
{
    if (ownsBufferAllocator_)
        delete bufferAllocator_;
    bufferAllocator_ = nullptr;
    ownsBufferAllocator_ = false;
}

vmqStatus SysMemFrameAllocator::Init(vmqAllocatorParams* params)
{
    VMQBufferAllocator* given = nullptr;
    if (params) {
        // Parameters of another type are refused rather than ignored; only a null params asks for
        // the defaults.
        auto* sys = dynamic_cast<SysMemAllocatorParams*>(params);
        if (!sys)
            return VMQ_ERR_NOT_INITIALIZED;
        given = sys->bufferAllocator;
    }
    if (given) {
        // Giving the current allocator again must not drop it, since it could be the owned one and
        // would be deleted while still in use. For a different one, the drop also clears the
        // ownership flag, so the caller's object is never deleted here.
        if (given != bufferAllocator_)
            DropBufferAllocator();
        bufferAllocator_ = given;
        return VMQ_ERR_NONE;
    }
    // A repeated Init without an allocator keeps the one in place, whoever supplied it.
    if (!bufferAllocator_) {
        bufferAllocator_ = new (std::nothrow) SysMemBufferAllocator;
        if (!bufferAllocator_)
            return VMQ_ERR_MEMORY_ALLOC;
        ownsBufferAllocator_ = true;
    }
    return VMQ_ERR_NONE;
}

vmqStatus SysMemFrameAllocator::Close()
{
    // The base class closes first: FreeResponseMemory refuses to work once bufferAllocator_ is
    // null.
    BaseFrameAllocator::Close();
    DropBufferAllocator();
    return VMQ_ERR_NONE;
}

vmqStatus SysMemFrameAllocator::ValidateRequestType(const vmqFrameAllocRequest* request)
{
    vmqStatus st = BaseFrameAllocator::ValidateRequestType(request);
    if (st != VMQ_ERR_NONE)
        return st;
    return (request->Type & VMQ_MEMTYPE_SYSTEM_MEMORY) ? VMQ_ERR_NONE : VMQ_ERR_UNSUPPORTED;
}

vmqStatus SysMemFrameAllocator::AllocateResponseMemory(vmqFrameAllocRequest* request, vmqFrameAllocResponse* response)
{
    if (!bufferAllocator_)
        return VMQ_ERR_NOT_INITIALIZED;
    Layout layout;
    if (!LayoutOf(request->Info.FourCC, &layout))
        return VMQ_ERR_UNSUPPORTED;
    // The runtime's sizes: the pitch goes out as 16 bits and a buffer holds at most 4 GiB.
    const uint64_t w = RoundUp32(request->Info.Width);
    const uint64_t h = RoundUp32(request->Info.Height);
    // RGB4 passes up to a rounded width of 16352, a pitch of 65408; the next step, 16384, gives
    // 65536 and is refused. MapFrame relies on this when it narrows the pitch.
    if (w * layout.bytesPerPixel > 0xFFFF)
        return VMQ_ERR_UNSUPPORTED;
    // NV12 at 1920x1080 is 12 * 1088 * 1920 / 8 = 3133440 bytes, or 3133536 with the frame header.
    const uint64_t frameBytes = layout.bitsPerPixel * h * w / 8;
    if (frameBytes + kFrameHeaderBytes > UINT32_MAX)
        return VMQ_ERR_MEMORY_ALLOC;
    const uint32_t bufferBytes = uint32_t(frameBytes + kFrameHeaderBytes);

    const uint16_t suggested = request->NumFrameSuggested;
    vmqMemId* mids = new (std::nothrow) vmqMemId[suggested]();
    if (!mids)
        return VMQ_ERR_MEMORY_ALLOC;
    uint16_t made = 0;
    vmqBufferAllocator* table = bufferAllocator_->Table();
    for (; made < suggested; ++made) {
        vmqMemId mid = nullptr;
        if (table->Alloc(table->pthis, bufferBytes, request->Type, &mid) != VMQ_ERR_NONE)
            break;
        uint8_t* bytes = nullptr;
        if (table->Lock(table->pthis, mid, &bytes) != VMQ_ERR_NONE) {
            // This block is not yet in mids, so the cleanup after the loop would miss it.
            table->Free(table->pthis, mid);
            break;
        }
        auto* header = reinterpret_cast<FrameHeader*>(bytes);
        header->tag = kFrameTag;
        header->info = request->Info;
        table->Unlock(table->pthis, mid);
        mids[made] = mid;
    }
    // Falling short of the suggestion is accepted down to the minimum. With 10 suggested and 4
    // required, a failure after 6 frames still succeeds with 6, while one after 3 frees those 3
    // and fails.
    if (made < request->NumFrameMin) {
        for (uint16_t i = 0; i < made; ++i)
            table->Free(table->pthis, mids[i]);
        delete[] mids;
        return VMQ_ERR_MEMORY_ALLOC;
    }
    // The response owns the array from here on, until FreeResponseMemory deletes it.
    response->mids = mids;
    response->NumFrameActual = made;
    return VMQ_ERR_NONE;
}

vmqStatus SysMemFrameAllocator::FreeResponseMemory(vmqFrameAllocResponse* response)
{
    if (!response)
        return VMQ_ERR_NULL_PTR;
    if (!bufferAllocator_)
        return VMQ_ERR_NOT_INITIALIZED;
    if (response->mids) {
        vmqBufferAllocator* table = bufferAllocator_->Table();
        for (uint16_t i = 0; i < response->NumFrameActual; ++i) {
            if (!response->mids[i])
                continue;
            vmqStatus st = table->Free(table->pthis, response->mids[i]);
            if (st != VMQ_ERR_NONE)
                return st;
            // Clearing each freed id lets a call that stopped at a failed Free be repeated: the
            // frames already freed are skipped.
            response->mids[i] = nullptr;
        }
    }
    delete[] response->mids;
    response->mids = nullptr;
    return VMQ_ERR_NONE;
}

vmqStatus SysMemFrameAllocator::MapFrame(vmqMemId mid, vmqFrameData* data)
{
    if (!bufferAllocator_)
        return VMQ_ERR_NOT_INITIALIZED;
    if (!data)
        return VMQ_ERR_NULL_PTR;
    vmqBufferAllocator* table = bufferAllocator_->Table();
    uint8_t* bytes = nullptr;
    vmqStatus st = table->Lock(table->pthis, mid, &bytes);
    if (st != VMQ_ERR_NONE)
        return st;
    const auto* header = reinterpret_cast<const FrameHeader*>(bytes);
    Layout layout;
    // A block of the buffer allocator need not be a frame. The error paths from here on unlock, so
    // that a failed map leaves nothing locked.
    if (header->tag != kFrameTag) {
        table->Unlock(table->pthis, mid);
        return VMQ_ERR_INVALID_HANDLE;
    }
    if (!LayoutOf(header->info.FourCC, &layout)) {
        table->Unlock(table->pthis, mid);
        return VMQ_ERR_UNSUPPORTED;
    }
    // Must round just as AllocateResponseMemory did, or the planes would run past the block.
    const uint32_t w = RoundUp32(header->info.Width);
    const uint32_t h = RoundUp32(header->info.Height);
    uint8_t* planes = bytes + kFrameHeaderBytes;
    data->Pitch = uint16_t(w * layout.bytesPerPixel);
    switch (header->info.FourCC) {
    case VMQ_FOURCC_NV12:
        data->Y = planes;
        // Interleaved chroma follows the full luma plane: at 1920x1080 it starts 1920 * 1088 =
        // 2088960 bytes in, with V one byte after U.
        data->UV = planes + size_t{w} * h;
        data->V = data->UV + 1;
        break;
    case VMQ_FOURCC_YV12:
        data->Y = planes;
        // YV12 stores V before U. At 1920x1080 the V plane takes 960 * 544 = 522240 bytes, so U
        // starts at 2611200.
        data->V = planes + size_t{w} * h;
        data->U = data->V + size_t{w / 2} * (h / 2);
        break;
    case VMQ_FOURCC_YUY2:
        // Packed as Y, U, Y, V: two pixels share four bytes.
        data->Y = planes;
        data->U = planes + 1;
        data->V = planes + 3;
        break;
    case VMQ_FOURCC_RGB3:
        data->B = planes;
        data->G = planes + 1;
        data->R = planes + 2;
        break;
    default:  // RGB4
        data->B = planes;
        data->G = planes + 1;
        data->R = planes + 2;
        data->A = planes + 3;
        break;
    }
    return VMQ_ERR_NONE;
}

vmqStatus SysMemFrameAllocator::UnmapFrame(vmqMemId mid, vmqFrameData* data)
{
    if (!bufferAllocator_)
        return VMQ_ERR_NOT_INITIALIZED;
    vmqBufferAllocator* table = bufferAllocator_->Table();
    vmqStatus st = table->Unlock(table->pthis, mid);
    if (st != VMQ_ERR_NONE)
        return st;
    // data may be null; otherwise its pointers are cleared so that they are not used after the
    // unlock.
    if (data) {
        data->Pitch = 0;
        data->Y = nullptr;
        data->U = nullptr;
        data->V = nullptr;
    }
    return VMQ_ERR_NONE;
}

vmqStatus SysMemFrameAllocator::GetFrameHandle(vmqMemId mid, vmqHDLPair* handle)
{
    return UnsupportedCallback(this, mid, handle);
}
