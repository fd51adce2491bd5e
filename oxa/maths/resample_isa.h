#ifndef QV_OXA_MATHS_RESAMPLE_ISA_H
#define QV_OXA_MATHS_RESAMPLE_ISA_H

/* Choice of the vector width of the resize and histogram kernels. The wide kernels are the same C code
 * compiled for AVX2 (without FMA, and the build never contracts), so both compute the same
 * bytes; the choice only changes the speed. */

#ifdef __cplusplus
extern "C" {
#endif

#if defined(__GNUC__) && defined(__x86_64__)
#define RESAMPLE_HAVE_AVX2 1
#define RESAMPLE_TARGET_AVX2 __attribute__((target("avx2")))
#else
#define RESAMPLE_HAVE_AVX2 0
#define RESAMPLE_TARGET_AVX2
#endif

/* Whether the AVX2 kernels run: the processor has AVX2 and they are not held back. */
int resample_use_avx2(void);

/* Holds the kernels to the baseline instruction set (non-zero) or lets them use what the
 * processor has (0). For tests that compare both; set it while no resize runs. */
void resample_force_baseline(int on);

#ifdef __cplusplus
}
#endif

#endif
