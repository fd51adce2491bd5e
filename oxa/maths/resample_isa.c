/*
 * Decides whether the AVX2 kernels run, from a process-wide override and the processor's features.
 */
#include "oxa/maths/resample_isa.h"

static int g_force_baseline;

int resample_use_avx2(void)
{
#if RESAMPLE_HAVE_AVX2
    return !g_force_baseline && __builtin_cpu_supports("avx2");
#else
    return 0;
#endif
}

void resample_force_baseline(int on)
{
    g_force_baseline = on != 0;
}
