// The GPU-kernel runtime stand-in. One source builds both libraries of the graphics driver:
// the Direct3D 11 flavour (KX_STANDIN_D3D11) makes devices on a Direct3D 11 device, surfaces
// over its textures and a copy queue whose strided copies go through a staging texture per
// surface; the first flavour serves Direct3D 9 device managers only, which this system never
// hands over, so it refuses every device. Copies are synchronous: an enqueue that answers 0
// has finished.
#include <windows.h>
#include <d3d10.h>
#include <d3d11.h>
#include <wrl/client.h>

#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <set>

#include "platform/kx/kx_runtime.h"
#include "platform/kx/kx_standin.h"

using Microsoft::WRL::ComPtr;

namespace {

// Copies whole pictures between CPU memory and Direct3D 11 textures behind a device, surface and
// queue interface. CreateKxDeviceEx registers a Device, which then makes surfaces and a single
// queue; both enqueue calls of the queue end in Device::Copy. Handles from callers are looked up
// by address in a set before they are used. A shared Runtime holds configured results, which can
// make a call fail early, and counters of what was made and copied. Surfaces and the queue die
// with their device, so they must not be used after DestroyKxDevice.
constexpr uint32_t kDefaultVersion = 400;

// The lock guards both members. They are copied in and out whole, so a reader cannot see a
// half-written configuration.
struct Runtime {
    std::mutex lock;
    KxStandInBehaviour behaviour = {kDefaultVersion, 0, 0, 0, 0, 0};
    KxStandInCounters counters = {};
};

Runtime& State()
{
    // Built on first use, which C++ makes thread-safe. Each library built from this source has its
    // own instance, so configuring one does not affect the other.
    static Runtime runtime;
    return runtime;
}

// Returns a copy, so the lock is free again before the caller acts on it. A call already under way
// keeps the results it has read.
KxStandInBehaviour Behaviour()
{
    std::lock_guard<std::mutex> hold(State().lock);
    return State().behaviour;
}

// The change runs with the lock held and std::mutex is not recursive, so it must not call
// Behaviour() or Count() itself.
template <typename F>
void Count(F change)
{
    std::lock_guard<std::mutex> hold(State().lock);
    change(State().counters);
}

// Bytes per row of each plane of the formats the copies serve, for a texture width; false
// for any other format.
bool PlaneRowBytes(DXGI_FORMAT format, uint32_t width, uint32_t& rowBytes, bool& chromaPlane)
{
    chromaPlane = false;
    switch (format) {
    case DXGI_FORMAT_NV12:
        // A chroma row holds width / 2 pairs of two bytes, so it is as long as a luma row: 1920
        // pixels give 1920 bytes in both planes.
        chromaPlane = true;
        rowBytes = width;
        return true;
    case DXGI_FORMAT_R8_UNORM:
    case DXGI_FORMAT_A8_UNORM:
    case DXGI_FORMAT_P8:
        rowBytes = width;
        return true;
    // Two bytes per pixel, with the packed 4:2:2 formats storing two pixels in four bytes: a width
    // of 1920 gives 3840.
    case DXGI_FORMAT_YUY2:
    case DXGI_FORMAT_R8G8_B8G8_UNORM:
    case DXGI_FORMAT_R8G8_UNORM:
    case DXGI_FORMAT_R8G8_SNORM:
        rowBytes = width * 2;
        return true;
    // Four bytes per pixel: a width of 1920 gives 7680.
    case DXGI_FORMAT_B8G8R8A8_UNORM:
    case DXGI_FORMAT_B8G8R8X8_UNORM:
    case DXGI_FORMAT_R8G8B8A8_UNORM:
    case DXGI_FORMAT_R32_FLOAT:
        rowBytes = width * 4;
        return true;
    default:
        return false;
    }
}

class Device;

class Surface final : public KxSurface2D {
public:
    Surface(ID3D11Texture2D* texture, uint32_t index) : texture_(texture), index_(index) {}

    int32_t GetIndex(uint32_t& index) override
    {
        // A configured failure comes first and leaves the caller's index untouched.
        const int32_t result = Behaviour().indexResult;
        if (result != kKxSuccess)
            return result;
        index = index_;
        return kKxSuccess;
    }

    ID3D11Texture2D* Texture() const { return texture_.Get(); }
    // Handed out by reference so that Device::Copy can create the texture in place. Use it only
    // with the device's lock_ held.
    ComPtr<ID3D11Texture2D>& Staging() { return staging_; }

private:
    ComPtr<ID3D11Texture2D> texture_;  // the surface keeps its texture alive
    ComPtr<ID3D11Texture2D> staging_;  // made at the first copy
    const uint32_t index_;
};

// Fills one interface slot that is not served: the arguments are ignored and the answer is "not
// supported". The override keyword makes the build fail if the base has no slot of that number.
#define KX_STANDIN_UNOFFERED(n) \
    int32_t Slot##n(KxArg, KxArg, KxArg, KxArg, KxArg, KxArg) override { return kKxNotSupported; }

// Keeps no state beyond its device and forwards the copies there. The reference stays valid
// because the device owns the queue.
class Queue final : public KxCopyQueue {
public:
    explicit Queue(Device& device) : device_(device) {}
    ~Queue() = default;

    KX_STANDIN_UNOFFERED(0)
    KX_STANDIN_UNOFFERED(1)
    KX_STANDIN_UNOFFERED(2)
    KX_STANDIN_UNOFFERED(3)
    KX_STANDIN_UNOFFERED(4)
    KX_STANDIN_UNOFFERED(5)
    KX_STANDIN_UNOFFERED(6)
    KX_STANDIN_UNOFFERED(7)
    KX_STANDIN_UNOFFERED(8)
    KX_STANDIN_UNOFFERED(9)
    int32_t EnqueueCopyCPUToGPU(KxSurface2D* surface, const void* memory, uint32_t widthStride, uint32_t heightStride,
                                uint32_t option, KxEvent*& event) override;
    int32_t EnqueueCopyGPUToCPU(KxSurface2D* surface, void* memory, uint32_t widthStride, uint32_t heightStride,
                                uint32_t option, KxEvent*& event) override;

private:
    Device& device_;
};

class Device final : public KxRuntimeDevice {
public:
    Device(ID3D11Device* d3d11, ID3D11DeviceContext* context) : d3d11_(d3d11), context_(context)
    {
        // The result may be ignored: if the interface is missing, the pointer stays null and
        // ContextLock does nothing.
        d3d11_.As(&multithread_);
    }
    ~Device()
    {
        // Frees surfaces the caller did not destroy. The set itself is not emptied, so its size
        // still gives the number to take off the counter below.
        for (Surface* surface : surfaces_)
            delete surface;
        Count([&](KxStandInCounters& c) { c.liveSurfaces -= static_cast<uint32_t>(surfaces_.size()); });
    }

    // The numbers skip 2, 6 and 8, where the three served methods stand. The vtable order comes
    // from KxRuntimeDevice, so the order of the lines here does not affect it.
    KX_STANDIN_UNOFFERED(0)
    KX_STANDIN_UNOFFERED(1)
    int32_t CreateSurface2D(ID3D11Texture2D* texture, KxSurface2D*& surface) override;
    KX_STANDIN_UNOFFERED(3)
    KX_STANDIN_UNOFFERED(4)
    KX_STANDIN_UNOFFERED(5)
    int32_t DestroySurface(KxSurface2D*& surface) override;
    KX_STANDIN_UNOFFERED(7)
    int32_t CreateQueue(KxCopyQueue*& queue) override;
    KX_STANDIN_UNOFFERED(9)
    KX_STANDIN_UNOFFERED(10)
    KX_STANDIN_UNOFFERED(11)
    KX_STANDIN_UNOFFERED(12)
    KX_STANDIN_UNOFFERED(13)
    KX_STANDIN_UNOFFERED(14)
    KX_STANDIN_UNOFFERED(15)
    KX_STANDIN_UNOFFERED(16)
    KX_STANDIN_UNOFFERED(17)
    KX_STANDIN_UNOFFERED(18)
    KX_STANDIN_UNOFFERED(19)
    KX_STANDIN_UNOFFERED(20)
    KX_STANDIN_UNOFFERED(21)
    KX_STANDIN_UNOFFERED(22)
    KX_STANDIN_UNOFFERED(23)
    KX_STANDIN_UNOFFERED(24)
    KX_STANDIN_UNOFFERED(25)
    KX_STANDIN_UNOFFERED(26)
    KX_STANDIN_UNOFFERED(27)
    KX_STANDIN_UNOFFERED(28)
    KX_STANDIN_UNOFFERED(29)
    KX_STANDIN_UNOFFERED(30)
    KX_STANDIN_UNOFFERED(31)
    KX_STANDIN_UNOFFERED(32)
    KX_STANDIN_UNOFFERED(33)
    KX_STANDIN_UNOFFERED(34)
    KX_STANDIN_UNOFFERED(35)
    KX_STANDIN_UNOFFERED(36)
    KX_STANDIN_UNOFFERED(37)
    KX_STANDIN_UNOFFERED(38)
    KX_STANDIN_UNOFFERED(39)
    KX_STANDIN_UNOFFERED(40)
    KX_STANDIN_UNOFFERED(41)
    KX_STANDIN_UNOFFERED(42)
    KX_STANDIN_UNOFFERED(43)
    KX_STANDIN_UNOFFERED(44)
    KX_STANDIN_UNOFFERED(45)
    KX_STANDIN_UNOFFERED(46)
    KX_STANDIN_UNOFFERED(47)
    KX_STANDIN_UNOFFERED(48)
    KX_STANDIN_UNOFFERED(49)
    KX_STANDIN_UNOFFERED(50)
    KX_STANDIN_UNOFFERED(51)
    KX_STANDIN_UNOFFERED(52)

    // toCpu: texture -> memory; otherwise memory -> texture.
    int32_t Copy(KxSurface2D* surface, uint8_t* memory, uint32_t widthStride, uint32_t heightStride, bool toCpu);

private:
    // Serialises the immediate context with the other users of the Direct3D device.
    class ContextLock {
    public:
        explicit ContextLock(ID3D10Multithread* multithread) : multithread_(multithread)
        {
            if (multithread_ != nullptr)
                multithread_->Enter();
        }
        ~ContextLock()
        {
            if (multithread_ != nullptr)
                multithread_->Leave();
        }

    private:
        ID3D10Multithread* multithread_;
    };

    // Compares the address only and does not touch the object, so a null, foreign or already
    // destroyed surface is refused without being read. Call it with lock_ held.
    Surface* Find(KxSurface2D* surface)
    {
        auto* s = static_cast<Surface*>(surface);
        return surfaces_.count(s) != 0 ? s : nullptr;
    }

    ComPtr<ID3D11Device> d3d11_;
    ComPtr<ID3D11DeviceContext> context_;
    ComPtr<ID3D10Multithread> multithread_;
    std::mutex lock_;  // the surface set, the queue and the staging textures
    // Owning raw pointers: an entry is deleted in DestroySurface or in the destructor.
    std::set<Surface*> surfaces_;
    std::unique_ptr<Queue> queue_;
    // Indices are not handed out again after a destroy: with surfaces 1, 2 and 3 made and 2
    // destroyed, the next one gets 4.
    uint32_t nextIndex_ = 1;
};

// Guards g_devices, the devices created and not yet destroyed, against which DestroyKxDevice
// checks its argument.
std::mutex g_devicesLock;
std::set<Device*> g_devices;

int32_t Device::CreateSurface2D(ID3D11Texture2D* texture, KxSurface2D*& surface)
{
    const int32_t result = Behaviour().surfaceResult;
    if (result != kKxSuccess)
        return result;
    if (texture == nullptr)
        return kKxInvalidArgument;
    // A texture of another Direct3D device cannot be reached from this one.
    ComPtr<ID3D11Device> owner;
    texture->GetDevice(&owner);
    // COM promises one fixed pointer per object only for IUnknown. Other interface pointers of the
    // same device may differ, so comparing them directly could refuse a valid texture.
    ComPtr<IUnknown> ownerIdentity, ourIdentity;
    if (!owner || FAILED(owner.As(&ownerIdentity)) || FAILED(d3d11_.As(&ourIdentity)) ||
        ownerIdentity.Get() != ourIdentity.Get())
        return kKxInvalidArgument;
    std::lock_guard<std::mutex> hold(lock_);
    auto* made = new (std::nothrow) Surface(texture, nextIndex_);
    if (made == nullptr)
        return kKxOutOfMemory;
    // The insert allocates and may throw. The exception is turned into a result code, and the
    // surface is deleted because nothing else owns it yet.
    try {
        surfaces_.insert(made);
    } catch (const std::bad_alloc&) {
        delete made;
        return kKxOutOfMemory;
    }
    // Advanced only after the insert, so a failed creation uses up no index.
    ++nextIndex_;
    surface = made;
    Count([](KxStandInCounters& c) {
        ++c.liveSurfaces;
        ++c.surfacesMade;
    });
    return kKxSuccess;
}

int32_t Device::DestroySurface(KxSurface2D*& surface)
{
    std::lock_guard<std::mutex> hold(lock_);
    Surface* found = Find(surface);
    if (found == nullptr)
        return kKxInvalidArgument;
    // Erased before the delete, so the set holds no pointer to a freed surface. The delete also
    // releases the texture and its staging copy.
    surfaces_.erase(found);
    delete found;
    surface = nullptr;
    Count([](KxStandInCounters& c) { --c.liveSurfaces; });
    return kKxSuccess;
}

int32_t Device::CreateQueue(KxCopyQueue*& queue)
{
    const int32_t result = Behaviour().queueResult;
    if (result != kKxSuccess)
        return result;
    std::lock_guard<std::mutex> hold(lock_);
    // Later calls get the same queue again. Callers must not delete it, and one caller's pointer
    // is shared with the others.
    if (!queue_) {
        queue_.reset(new (std::nothrow) Queue(*this));
        if (!queue_)
            return kKxOutOfMemory;
    }
    queue = queue_.get();  // one queue per device, destroyed with it
    return kKxSuccess;
}

int32_t Device::Copy(KxSurface2D* surface, uint8_t* memory, uint32_t widthStride, uint32_t heightStride, bool toCpu)
{
    const int32_t result = Behaviour().copyResult;
    if (result != kKxSuccess)
        return result;
    // Held for the whole copy: DestroySurface cannot free the surface meanwhile, and two copies
    // cannot mix their data in one staging texture.
    std::lock_guard<std::mutex> hold(lock_);
    Surface* found = Find(surface);
    if (found == nullptr || memory == nullptr)
        return kKxInvalidArgument;
    D3D11_TEXTURE2D_DESC desc;
    found->Texture()->GetDesc(&desc);
    uint32_t rowBytes = 0;
    bool chroma = false;
    if (!PlaneRowBytes(desc.Format, desc.Width, rowBytes, chroma))
        return kKxNotSupported;
    // Strides may be larger than the picture but not smaller. For 1920x1080 NV12, 1920 by 1088
    // passes, while a width stride of 1900 or a height stride of 1072 is refused.
    if (widthStride < rowBytes || heightStride < desc.Height)
        return kKxInvalidArgument;
    ComPtr<ID3D11Texture2D>& staging = found->Staging();
    // Made once per surface and reused, which works because a texture's size and format are fixed.
    // One mip and one slice are enough, as the copies below touch only subresource 0.
    if (!staging) {
        D3D11_TEXTURE2D_DESC sdesc = {};
        sdesc.Width = desc.Width;
        sdesc.Height = desc.Height;
        sdesc.MipLevels = 1;
        sdesc.ArraySize = 1;
        sdesc.Format = desc.Format;
        sdesc.SampleDesc.Count = 1;
        sdesc.Usage = D3D11_USAGE_STAGING;
        // Both directions share this texture, so it needs read and write access.
        sdesc.CPUAccessFlags = D3D11_CPU_ACCESS_READ | D3D11_CPU_ACCESS_WRITE;
        if (FAILED(d3d11_->CreateTexture2D(&sdesc, nullptr, &staging)))
            return kKxFailure;
    }

    // Taken after lock_ and held to the end of the function, so other users of the context that
    // enter the same section cannot get between the copy, the map and the unmap. Early returns
    // release it too.
    ContextLock context(multithread_.Get());
    // Reading needs the texture's current content in the staging copy before the map; writing
    // replaces the picture, so nothing is fetched.
    if (toCpu)
        context_->CopySubresourceRegion(staging.Get(), 0, 0, 0, 0, found->Texture(), 0, nullptr);
    D3D11_MAPPED_SUBRESOURCE mapped;
    // Without the do-not-wait flag, Map blocks until the GPU has finished with the staging
    // texture. This is what makes a read synchronous.
    if (FAILED(context_->Map(staging.Get(), 0, toCpu ? D3D11_MAP_READ : D3D11_MAP_WRITE, 0, &mapped)))
        return kKxFailure;
    // Planes of the map follow one another at the map's pitch; those of memory at the strides.
    const uint32_t planes = chroma ? 2 : 1;
    for (uint32_t p = 0; p < planes; ++p) {
        // NV12 chroma has half the rows: 540 for a height of 1080.
        const uint32_t rows = p == 0 ? desc.Height : desc.Height / 2;
        // Chroma starts after Height rows of the map: with a pitch of 2048 and a height of 1080,
        // at byte 2211840. Starting from uint64_t keeps the product from wrapping at 32 bits.
        auto* mappedPlane = static_cast<uint8_t*>(mapped.pData) + uint64_t{p} * mapped.RowPitch * desc.Height;
        // Here the height stride counts, not the picture height: strides of 1920 and 1088 put
        // chroma at byte 2088960. With 540 chroma rows, the caller's buffer must then reach byte
        // 3125760.
        uint8_t* memoryPlane = memory + uint64_t{p} * widthStride * heightStride;
        for (uint32_t r = 0; r < rows; ++r) {
            uint8_t* gpuRow = mappedPlane + uint64_t{r} * mapped.RowPitch;
            uint8_t* cpuRow = memoryPlane + uint64_t{r} * widthStride;
            // Only the picture bytes move. Padding up to the stride or the pitch keeps what it
            // held, and the two may differ, so one large memcpy would not do.
            if (toCpu)
                memcpy(cpuRow, gpuRow, rowBytes);
            else
                memcpy(gpuRow, cpuRow, rowBytes);
        }
    }
    // Must come before the copy below, since the GPU may not use a resource that is still mapped.
    context_->Unmap(staging.Get(), 0);
    // The caller's memory has been read completely by now, so it may be reused as soon as the call
    // returns.
    if (!toCpu)
        context_->CopySubresourceRegion(found->Texture(), 0, 0, 0, 0, staging.Get(), 0, nullptr);
    Count([&](KxStandInCounters& c) { ++(toCpu ? c.copiesToCpu : c.copiesToGpu); });
    return kKxSuccess;
}

int32_t Queue::EnqueueCopyCPUToGPU(KxSurface2D* surface, const void* memory, uint32_t widthStride,
                                   uint32_t heightStride, uint32_t, KxEvent*& event)
{
    // The caller has to pass the "no event" marker; any other value is refused before the surface
    // is looked at.
    if (event != KxNoEvent())
        return kKxNotSupported;  // only the synchronous form is offered
    // Dropping const is sound because Copy only reads the memory when toCpu is false.
    return device_.Copy(surface, static_cast<uint8_t*>(const_cast<void*>(memory)), widthStride, heightStride, false);
}

int32_t Queue::EnqueueCopyGPUToCPU(KxSurface2D* surface, void* memory, uint32_t widthStride, uint32_t heightStride,
                                   uint32_t, KxEvent*& event)
{
    if (event != KxNoEvent())
        return kKxNotSupported;
    return device_.Copy(surface, static_cast<uint8_t*>(memory), widthStride, heightStride, true);
}

}  // namespace

extern "C" {

__declspec(dllexport) int32_t CreateKxDeviceEx(KxRuntimeDevice** device, uint32_t* version, ID3D11Device* d3d11,
                                               uint32_t option)
{
    if (device == nullptr || d3d11 == nullptr)
        return kKxInvalidArgument;
    const KxStandInBehaviour behaviour = Behaviour();
    // Written before the refusals below, so the caller learns the version even when no device is
    // made.
    if (version != nullptr)
        *version = behaviour.version;
#ifndef KX_STANDIN_D3D11
    (void)option;
    return kKxNotSupported;
#else
    if (behaviour.createResult != kKxSuccess)
        return behaviour.createResult;
    ComPtr<ID3D11DeviceContext> context;
    d3d11->GetImmediateContext(&context);
    if (!context)
        return kKxFailure;
    // The device takes its own references to the Direct3D device and context, so the caller may
    // release its own afterwards.
    auto* made = new (std::nothrow) Device(d3d11, context.Get());
    if (made == nullptr)
        return kKxOutOfMemory;
    {
        std::lock_guard<std::mutex> hold(g_devicesLock);
        g_devices.insert(made);
    }
    *device = made;
    // Keeps the option only as a record; it does not change how the device works.
    Count([&](KxStandInCounters& c) {
        ++c.liveDevices;
        c.lastOption = option;
    });
    return kKxSuccess;
#endif
}

__declspec(dllexport) int32_t CreateKxDevice(KxRuntimeDevice** device, uint32_t* version, ID3D11Device* d3d11)
{
    return CreateKxDeviceEx(device, version, d3d11, 0);
}

__declspec(dllexport) int32_t DestroyKxDevice(KxRuntimeDevice** device)
{
    if (device == nullptr)
        return kKxInvalidArgument;
    auto* found = static_cast<Device*>(*device);
    {
        // Check and removal happen under one lock, so of two calls with the same device just one
        // goes on to delete it. A null handle is not in the set and is refused.
        std::lock_guard<std::mutex> hold(g_devicesLock);
        if (g_devices.erase(found) == 0)
            return kKxInvalidArgument;
    }
    // Done outside g_devicesLock, so releasing Direct3D objects does not hold up other creations.
    // Remaining surfaces and the queue go with the device.
    delete found;
    *device = nullptr;
    Count([](KxStandInCounters& c) { --c.liveDevices; });
    return kKxSuccess;
}

__declspec(dllexport) void KxStandInConfigure(const KxStandInBehaviour* behaviour)
{
    std::lock_guard<std::mutex> hold(State().lock);
    // Null restores the defaults. The counters are left as they are, so compare readings taken
    // before and after instead of expecting zero.
    State().behaviour = behaviour != nullptr ? *behaviour : KxStandInBehaviour{kDefaultVersion, 0, 0, 0, 0, 0};
}

__declspec(dllexport) void KxStandInGetCounters(KxStandInCounters* counters)
{
    if (counters == nullptr)
        return;
    // One lock covers the whole copy, so the counters form a single snapshot.
    std::lock_guard<std::mutex> hold(State().lock);
    *counters = State().counters;
}

}  // extern "C"
