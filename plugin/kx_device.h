// The GPU-kernel runtime's device under one interface, whatever flavour of runtime is behind
// it: the wrapper forwards each operation to the slot that the flavour keeps it in.
#pragma once

#include <windows.h>
#include <d3d11.h>

#include <cstdint>

#include "platform/kx/kx_runtime.h"

// Slots 0 to 51 and the destructor. This system calls slots 2, 6 and 8; the others are only
// forwarded.
class KxDevice {
public:
    QV_KX_DEVICE_SLOTS_0_TO_51
    virtual ~KxDevice() = default;
};

// Answer of a forwarded operation that the flavour does not have.
constexpr int32_t kKxNoSuchOperation = -2;

// Direct3D 9 format codes and FourCCs of the runtime's older interfaces to DXGI formats; 0 for
// anything unknown.
uint32_t MapSurfaceFormat(uint32_t code);

#define QV_KX_FORWARD_SLOT(n)                                                                    \
    int32_t Slot##n(KxArg a0, KxArg a1, KxArg a2, KxArg a3, KxArg a4, KxArg a5) override         \
    {                                                                                            \
        return ForwardGeneric(n, a0, a1, a2, a3, a4, a5);                                        \
    }

class KxDeviceImpl final : public KxDevice {
public:
    // flavour: the runtime flavour (1, 2 or 3) that decides where each slot goes; the loader
    // always makes flavour 2.
    KxDeviceImpl(HMODULE runtime, uint32_t flavour, KxRuntimeDevice* device) : module(runtime), mode(flavour), inner(device)
    {
    }

    QV_KX_FORWARD_SLOT(0)
    QV_KX_FORWARD_SLOT(1)
    int32_t CreateSurface2D(ID3D11Texture2D* texture, KxSurface2D*& surface) override;
    QV_KX_FORWARD_SLOT(3)
    QV_KX_FORWARD_SLOT(4)
    QV_KX_FORWARD_SLOT(5)
    int32_t DestroySurface(KxSurface2D*& surface) override;
    QV_KX_FORWARD_SLOT(7)
    int32_t CreateQueue(KxCopyQueue*& queue) override;
    QV_KX_FORWARD_SLOT(9)
    QV_KX_FORWARD_SLOT(10)
    QV_KX_FORWARD_SLOT(11)
    QV_KX_FORWARD_SLOT(12)
    QV_KX_FORWARD_SLOT(13)
    QV_KX_FORWARD_SLOT(14)
    QV_KX_FORWARD_SLOT(15)
    QV_KX_FORWARD_SLOT(16)
    QV_KX_FORWARD_SLOT(17)
    QV_KX_FORWARD_SLOT(18)
    QV_KX_FORWARD_SLOT(19)
    QV_KX_FORWARD_SLOT(20)
    QV_KX_FORWARD_SLOT(21)
    QV_KX_FORWARD_SLOT(22)
    QV_KX_FORWARD_SLOT(23)
    QV_KX_FORWARD_SLOT(24)
    QV_KX_FORWARD_SLOT(25)
    QV_KX_FORWARD_SLOT(26)
    QV_KX_FORWARD_SLOT(27)
    QV_KX_FORWARD_SLOT(28)
    QV_KX_FORWARD_SLOT(29)
    QV_KX_FORWARD_SLOT(30)
    QV_KX_FORWARD_SLOT(31)
    QV_KX_FORWARD_SLOT(32)
    QV_KX_FORWARD_SLOT(33)
    QV_KX_FORWARD_SLOT(34)
    QV_KX_FORWARD_SLOT(35)
    QV_KX_FORWARD_SLOT(36)
    QV_KX_FORWARD_SLOT(37)
    QV_KX_FORWARD_SLOT(38)
    QV_KX_FORWARD_SLOT(39)
    QV_KX_FORWARD_SLOT(40)
    QV_KX_FORWARD_SLOT(41)
    QV_KX_FORWARD_SLOT(42)
    QV_KX_FORWARD_SLOT(43)
    QV_KX_FORWARD_SLOT(44)
    QV_KX_FORWARD_SLOT(45)
    QV_KX_FORWARD_SLOT(46)
    QV_KX_FORWARD_SLOT(47)
    QV_KX_FORWARD_SLOT(48)
    QV_KX_FORWARD_SLOT(49)
    QV_KX_FORWARD_SLOT(50)
    QV_KX_FORWARD_SLOT(51)

    HMODULE module;           // the runtime library, null when none
    uint32_t mode;            // the runtime flavour
    KxRuntimeDevice* inner;   // the runtime's own device

private:
    int32_t ForwardGeneric(int slot, KxArg a0, KxArg a1, KxArg a2, KxArg a3, KxArg a4, KxArg a5);
    template <typename... Args>
    int32_t Forward(int slot, Args... args);
};

#undef QV_KX_FORWARD_SLOT
