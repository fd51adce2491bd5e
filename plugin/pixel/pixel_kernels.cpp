// The kernel tables and the one-time choice among them.
#include "plugin/pixel/pixel_kernels.h"

#include <atomic>

#include "plugin/pixel/pixel_cpu.h"

namespace {

#if defined(__x86_64__) || defined(__i386__)
#define QV_PIXEL_X86 1
#endif

std::uint32_t ProcessorFlags()
{
    std::uint32_t flags = 0;
#ifdef QV_PIXEL_X86
    __builtin_cpu_init();
    if (__builtin_cpu_supports("ssse3"))
        flags |= kPixelCpuSsse3;
    if (__builtin_cpu_supports("avx2"))
        flags |= kPixelCpuAvx2;
#endif
    return flags;
}

struct Tables {
    PixelKernels reference{};
    PixelKernels ssse3{};
    PixelKernels avx2{};
    std::uint32_t available = 0;

    Tables()
    {
        FillReferenceDownscaleKernels(reference);
        FillReferenceConvertKernels(reference);
#ifdef QV_PIXEL_X86
        available = ProcessorFlags();
        // Each level starts from the one below and replaces what it does better.
        ssse3 = reference;
        FillSsse3DownscaleKernels(ssse3);
        FillSsse3ConvertKernels(ssse3);
        avx2 = ssse3;
        FillAvx2DownscaleKernels(avx2);
        FillAvx2ConvertKernels(avx2);
        // AVX2 kernels lean on the SSSE3 ones for their leftovers.
        if (!(available & kPixelCpuSsse3))
            available &= ~kPixelCpuAvx2;
#endif
    }
};

const Tables& AllTables()
{
    static const Tables tables;
    return tables;
}

struct Choice {
    const PixelKernels* table;
    std::uint32_t flags;
};

Choice Choose(std::uint32_t mask)
{
    const Tables& t = AllTables();
    const std::uint32_t usable = t.available & mask;
    if ((usable & kPixelCpuAvx2) && (usable & kPixelCpuSsse3))
        return {&t.avx2, kPixelCpuAvx2 | kPixelCpuSsse3};
    if (usable & kPixelCpuSsse3)
        return {&t.ssse3, kPixelCpuSsse3};
    return {&t.reference, 0};
}

std::atomic<const PixelKernels*> g_active{nullptr};
std::atomic<std::uint32_t> g_flags{0};

void Install(std::uint32_t mask)
{
    const Choice c = Choose(mask);
    g_flags.store(c.flags, std::memory_order_relaxed);
    g_active.store(c.table, std::memory_order_release);
}

}  // namespace

const PixelKernels& ActivePixelKernels()
{
    const PixelKernels* table = g_active.load(std::memory_order_acquire);
    if (table == nullptr) {
        static const bool once = (Install(kPixelCpuAll), true);
        (void)once;
        table = g_active.load(std::memory_order_acquire);
    }
    return *table;
}

void SetPixelCpuMask(std::uint32_t mask)
{
    Install(mask);
}

std::uint32_t PixelCpuFlags()
{
    (void)ActivePixelKernels();
    return g_flags.load(std::memory_order_relaxed);
}

const PixelKernels& ReferencePixelKernels()
{
    return AllTables().reference;
}

const PixelKernels* Ssse3PixelKernels()
{
    const Tables& t = AllTables();
    return (t.available & kPixelCpuSsse3) ? &t.ssse3 : nullptr;
}

const PixelKernels* Avx2PixelKernels()
{
    const Tables& t = AllTables();
    return (t.available & kPixelCpuAvx2) ? &t.avx2 : nullptr;
}
