// The GPU-kernel runtime's objects as the frame code reaches them: its device (the flavour
// whose slots the loader forwards to in mode 2), the copy queue and the surfaces, and the
// library's entries. Only the slots the frame code calls have a fixed signature; the others
// take six words and are only forwarded.
#pragma once

#include <windows.h>
#include <d3d11.h>

#include <cstdint>

// A word of an operation whose arguments the frame code does not interpret.
using KxArg = uintptr_t;

// Results of the runtime's operations.
enum : int32_t {
    kKxSuccess = 0,
    kKxFailure = -1,           // a platform call behind the operation failed
    kKxInvalidArgument = -3,   // null, foreign or too-small arguments
    kKxNotSupported = -4,      // the runtime does not offer the operation
    kKxOutOfMemory = -5,
};

// An event of an enqueued task. The frame code asks for none: it presets the event slot with
// KxNoEvent(), and the copy is complete when the enqueue returns.
class KxEvent;
inline KxEvent* KxNoEvent() { return reinterpret_cast<KxEvent*>(static_cast<intptr_t>(-1)); }

// A runtime surface over a Direct3D 11 texture.
class KxSurface2D {
public:
    virtual int32_t GetIndex(uint32_t& index) = 0;  // slot 0

protected:
    ~KxSurface2D() = default;
};

#define QV_KX_GENERIC_SLOT(n) virtual int32_t Slot##n(KxArg, KxArg, KxArg, KxArg, KxArg, KxArg) = 0;

class KxCopyQueue {
public:
    QV_KX_GENERIC_SLOT(0)
    QV_KX_GENERIC_SLOT(1)
    QV_KX_GENERIC_SLOT(2)
    QV_KX_GENERIC_SLOT(3)
    QV_KX_GENERIC_SLOT(4)
    QV_KX_GENERIC_SLOT(5)
    QV_KX_GENERIC_SLOT(6)
    QV_KX_GENERIC_SLOT(7)
    QV_KX_GENERIC_SLOT(8)
    QV_KX_GENERIC_SLOT(9)
    // Slots 10 and 11: strided copies between a surface and system memory. Memory holds rows of
    // widthStride bytes; a second plane (NV12 chroma) starts widthStride x heightStride bytes in.
    virtual int32_t EnqueueCopyCPUToGPU(KxSurface2D* surface, const void* memory, uint32_t widthStride,
                                        uint32_t heightStride, uint32_t option, KxEvent*& event) = 0;
    virtual int32_t EnqueueCopyGPUToCPU(KxSurface2D* surface, void* memory, uint32_t widthStride,
                                        uint32_t heightStride, uint32_t option, KxEvent*& event) = 0;

protected:
    ~KxCopyQueue() = default;
};

// Slots 0 to 51 of a device, in both the runtime's own layout and the system's wrapper:
// slots 2, 6 and 8 are the ones this system calls.
#define QV_KX_DEVICE_SLOTS_0_TO_51 \
    QV_KX_GENERIC_SLOT(0) \
    QV_KX_GENERIC_SLOT(1) \
    virtual int32_t CreateSurface2D(ID3D11Texture2D* texture, KxSurface2D*& surface) = 0; \
    QV_KX_GENERIC_SLOT(3) \
    QV_KX_GENERIC_SLOT(4) \
    QV_KX_GENERIC_SLOT(5) \
    virtual int32_t DestroySurface(KxSurface2D*& surface) = 0; \
    QV_KX_GENERIC_SLOT(7) \
    virtual int32_t CreateQueue(KxCopyQueue*& queue) = 0; \
    QV_KX_GENERIC_SLOT(9) \
    QV_KX_GENERIC_SLOT(10) \
    QV_KX_GENERIC_SLOT(11) \
    QV_KX_GENERIC_SLOT(12) \
    QV_KX_GENERIC_SLOT(13) \
    QV_KX_GENERIC_SLOT(14) \
    QV_KX_GENERIC_SLOT(15) \
    QV_KX_GENERIC_SLOT(16) \
    QV_KX_GENERIC_SLOT(17) \
    QV_KX_GENERIC_SLOT(18) \
    QV_KX_GENERIC_SLOT(19) \
    QV_KX_GENERIC_SLOT(20) \
    QV_KX_GENERIC_SLOT(21) \
    QV_KX_GENERIC_SLOT(22) \
    QV_KX_GENERIC_SLOT(23) \
    QV_KX_GENERIC_SLOT(24) \
    QV_KX_GENERIC_SLOT(25) \
    QV_KX_GENERIC_SLOT(26) \
    QV_KX_GENERIC_SLOT(27) \
    QV_KX_GENERIC_SLOT(28) \
    QV_KX_GENERIC_SLOT(29) \
    QV_KX_GENERIC_SLOT(30) \
    QV_KX_GENERIC_SLOT(31) \
    QV_KX_GENERIC_SLOT(32) \
    QV_KX_GENERIC_SLOT(33) \
    QV_KX_GENERIC_SLOT(34) \
    QV_KX_GENERIC_SLOT(35) \
    QV_KX_GENERIC_SLOT(36) \
    QV_KX_GENERIC_SLOT(37) \
    QV_KX_GENERIC_SLOT(38) \
    QV_KX_GENERIC_SLOT(39) \
    QV_KX_GENERIC_SLOT(40) \
    QV_KX_GENERIC_SLOT(41) \
    QV_KX_GENERIC_SLOT(42) \
    QV_KX_GENERIC_SLOT(43) \
    QV_KX_GENERIC_SLOT(44) \
    QV_KX_GENERIC_SLOT(45) \
    QV_KX_GENERIC_SLOT(46) \
    QV_KX_GENERIC_SLOT(47) \
    QV_KX_GENERIC_SLOT(48) \
    QV_KX_GENERIC_SLOT(49) \
    QV_KX_GENERIC_SLOT(50) \
    QV_KX_GENERIC_SLOT(51)

// The runtime's own device in the layout of the Direct3D 11 flavour: 53 slots.
class KxRuntimeDevice {
public:
    QV_KX_DEVICE_SLOTS_0_TO_51
    QV_KX_GENERIC_SLOT(52)

protected:
    ~KxRuntimeDevice() = default;
};

// Entries of the runtime library. CreateKxDeviceEx makes a device on a Direct3D 11 device and
// reports the runtime's version; DestroyKxDevice destroys it with its queue and surfaces and
// clears the caller's pointer. CreateKxDevice is the older entry without an option.
extern "C" {
typedef int32_t (*KxCreateDeviceExFn)(KxRuntimeDevice** device, uint32_t* version, ID3D11Device* d3d11,
                                      uint32_t option);
typedef int32_t (*KxCreateDeviceFn)(KxRuntimeDevice** device, uint32_t* version, ID3D11Device* d3d11);
typedef int32_t (*KxDestroyDeviceFn)(KxRuntimeDevice** device);
}

#define KX_CREATE_DEVICE_EX "CreateKxDeviceEx"
#define KX_CREATE_DEVICE "CreateKxDevice"
#define KX_DESTROY_DEVICE "DestroyKxDevice"
