#ifndef QV_DVS_MATHS_H
#define QV_DVS_MATHS_H

/* Small vector, quaternion and 3 x 3 matrix kit of the stabiliser. Quaternions are (x, y, z, w),
 * w the scalar part; matrices are row-major float[9]. */

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct dvs_quat {
    float x, y, z, w;
} dvs_quat;

/* A second-order low-pass section per channel, direct form II, up to four channels. */
typedef struct dvs_biquad {
    float b0, b1, b2, a1, a2;
    float u1[4], u2[4];
} dvs_biquad;

dvs_quat dvs_quat_identity(void);
dvs_quat dvs_quat_mul(dvs_quat p, dvs_quat q);
dvs_quat dvs_quat_conj(dvs_quat q);
void dvs_quat_to_matrix(dvs_quat q, float m[9]);
/* The quaternion of a rotation vector; identity for |r| <= 1e-11. */
dvs_quat dvs_quat_from_rotation(const float r[3]);
/* The angle of q limited softly to below limit (radians). */
dvs_quat dvs_quat_soft_limit(dvs_quat q, float limit);

void dvs_mat_identity(float m[9]);
void dvs_mat_mul(const float a[9], const float b[9], float out[9]);
/* 32 when |det| < 1e-11. */
int32_t dvs_mat_inverse(const float m[9], float out[9]);
/* 0 when the perspective denominator is below 1e-11 in magnitude. */
int dvs_mat_map(const float m[9], float x, float y, float* ox, float* oy);

/* x / (1 + (x/L)^4)^(1/4); 0 when |L| < 1e-11. */
float dvs_soft_limit(float x, float limit);
/* 0 inside [-t, t], else the sign. */
int dvs_dead_zone(float x, float t);

/* Least squares of an m x n system (n <= 8) by Givens rotations. A diagonal below 1e-11 gives
 * 0 for that unknown and the result 8; else 0. a and y are overwritten. */
int32_t dvs_least_squares(float* a, float* y, uint32_t m, uint32_t n, float* x);

/* Butterworth low-pass by the bilinear transform; fc must lie in (0, fs/2). */
void dvs_biquad_setup(dvs_biquad* f, float fc, float fs);
/* Histories for a steady output of value on every channel. */
void dvs_biquad_prime(dvs_biquad* f, float value);
float dvs_biquad_step(dvs_biquad* f, int channel, float in);
/* A cut-off the section can take at fs: a non-positive or non-finite one becomes fallback, and
 * any is kept below 0.45 fs. */
float dvs_safe_cutoff(float fc, float fallback, float fs);

#ifdef __cplusplus
}
#endif

#endif
