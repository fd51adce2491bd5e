#ifndef QV_DVS_RANDOM_H
#define QV_DVS_RANDOM_H

/* The stabiliser's process-wide random generator: a fixed linear congruential generator of our
 * own, so that the sample consensus draws the same sequence on every build and C runtime. Each
 * stabiliser init seeds it with 0. */

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

void dvs_random_seed(uint32_t seed);
/* 0 ... 32767. */
uint32_t dvs_random_next(void);
/* Draws since the process started, for tests. */
uint64_t dvs_random_draws(void);

#ifdef __cplusplus
}
#endif

#endif
