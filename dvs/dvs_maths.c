/*
 * Supplies the stabiliser's arithmetic: rotations as quaternions, 3 x 3 matrices, soft limits, a
 * small least squares solver and a second-order low-pass. The functions are pure except for the
 * low-pass, whose coefficients and histories live in the caller's dvs_biquad. There setup comes
 * first, since it clears the histories and prime divides by the coefficients' sum. Many checks are
 * written as a negated comparison so that NaN takes the degenerate branch too.
 */
#include "dvs/dvs_maths.h"

#include <math.h>
#include <string.h>

static const float kTiny = 1e-11f;

dvs_quat dvs_quat_identity(void)
{
    const dvs_quat q = {0.0f, 0.0f, 0.0f, 1.0f};
    return q;
}

/* Hamilton product: the matrix of the result is M(p) M(q), so q acts first on a column vector. */
dvs_quat dvs_quat_mul(dvs_quat p, dvs_quat q)
{
    dvs_quat r;
    r.x = p.w * q.x + p.x * q.w + p.y * q.z - p.z * q.y;
    r.y = p.w * q.y - p.x * q.z + p.y * q.w + p.z * q.x;
    r.z = p.w * q.z + p.x * q.y - p.y * q.x + p.z * q.w;
    r.w = p.w * q.w - p.x * q.x - p.y * q.y - p.z * q.z;
    return r;
}

/* Equals the inverse only for a unit quaternion, since nothing divides by the norm. */
dvs_quat dvs_quat_conj(dvs_quat q)
{
    const dvs_quat r = {-q.x, -q.y, -q.z, q.w};
    return r;
}

void dvs_quat_to_matrix(dvs_quat q, float m[9])
{
    const float x = q.x, y = q.y, z = q.z, w = q.w;
    m[0] = 1.0f - 2.0f * y * y - 2.0f * z * z;
    m[1] = 2.0f * x * y - 2.0f * w * z;
    m[2] = 2.0f * x * z + 2.0f * w * y;
    m[3] = 2.0f * x * y + 2.0f * w * z;
    m[4] = 1.0f - 2.0f * x * x - 2.0f * z * z;
    m[5] = 2.0f * y * z - 2.0f * w * x;
    m[6] = 2.0f * x * z - 2.0f * w * y;
    m[7] = 2.0f * y * z + 2.0f * w * x;
    m[8] = 1.0f - 2.0f * x * x - 2.0f * y * y;
}

dvs_quat dvs_quat_from_rotation(const float r[3])
{
    const float theta = sqrtf(r[0] * r[0] + r[1] * r[1] + r[2] * r[2]);
    if (!(theta > kTiny))
        return dvs_quat_identity();
    /* Scales r to axis times sin(theta / 2): r = (0, 0, 0.02) gives z = 0.01 and w = 0.99995. */
    const float k = sinf(theta * 0.5f) / theta;
    const dvs_quat q = {r[0] * k, r[1] * k, r[2] * k, cosf(theta * 0.5f)};
    return q;
}

dvs_quat dvs_quat_soft_limit(dvs_quat q, float limit)
{
    const float n = sqrtf(q.x * q.x + q.y * q.y + q.z * q.z);
    if (!(n > 1.1920929e-7f))
        return dvs_quat_identity();
    /* A negative w gives a negative angle, so q and -q, the same rotation, end up limited alike. */
    const float theta = 2.0f * atanf(n / q.w);
    /* Bends early: with limit 0.1 an angle of 0.1 becomes 0.05 and one of 0.9 becomes 0.09. */
    const float limited = fabsf(limit) < kTiny ? 0.0f : theta / (fabsf(theta / limit) + 1.0f);
    const float k = sinf(limited * 0.5f) / n;
    const dvs_quat r = {q.x * k, q.y * k, q.z * k, cosf(limited * 0.5f)};
    return r;
}

void dvs_mat_identity(float m[9])
{
    memset(m, 0, 9 * sizeof(float));
    m[0] = m[4] = m[8] = 1.0f;
}

void dvs_mat_mul(const float a[9], const float b[9], float out[9])
{
    /* The local result lets out be the same array as a or b. */
    float r[9];
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            r[3 * i + j] = a[3 * i] * b[j] + a[3 * i + 1] * b[3 + j] + a[3 * i + 2] * b[6 + j];
    memcpy(out, r, sizeof(r));
}

int32_t dvs_mat_inverse(const float m[9], float out[9])
{
    const float c0 = m[4] * m[8] - m[5] * m[7];
    const float c1 = m[5] * m[6] - m[3] * m[8];
    const float c2 = m[3] * m[7] - m[4] * m[6];
    /* Determinant by the first row's cofactors; on the 32 return out is left untouched. */
    const float det = m[0] * c0 + m[1] * c1 + m[2] * c2;
    if (!(fabsf(det) >= kTiny))
        return 32;
    const float k = 1.0f / det;
    float r[9];
    r[0] = c0 * k;
    r[1] = (m[2] * m[7] - m[1] * m[8]) * k;
    r[2] = (m[1] * m[5] - m[2] * m[4]) * k;
    r[3] = c1 * k;
    r[4] = (m[0] * m[8] - m[2] * m[6]) * k;
    r[5] = (m[2] * m[3] - m[0] * m[5]) * k;
    r[6] = c2 * k;
    r[7] = (m[1] * m[6] - m[0] * m[7]) * k;
    r[8] = (m[0] * m[4] - m[1] * m[3]) * k;
    memcpy(out, r, sizeof(r));
    return 0;
}

int dvs_mat_map(const float m[9], float x, float y, float* ox, float* oy)
{
    const float d = m[6] * x + m[7] * y + m[8];
    if (!(fabsf(d) >= kTiny))
        return 0;
    *ox = (m[0] * x + m[1] * y + m[2]) / d;
    *oy = (m[3] * x + m[4] * y + m[5]) / d;
    return 1;
}

float dvs_soft_limit(float x, float limit)
{
    if (!(fabsf(limit) >= kTiny))
        return 0.0f;
    const float r = x / limit;
    const float r2 = r * r;
    /* The two roots make a fourth root, so small values pass almost unchanged: x = L / 2 gives
       0.492 L, x = L gives 0.841 L. */
    return x / sqrtf(sqrtf(1.0f + r2 * r2));
}

int dvs_dead_zone(float x, float t)
{
    if (fabsf(x) <= t)
        return 0;
    return x > t ? 1 : -1;
}

int32_t dvs_least_squares(float* a, float* y, uint32_t m, uint32_t n, float* x)
{
    if (n == 0 || n > 8 || m < n)
        return 32;
    /* Zero everything below the diagonal, column by column. */
    for (uint32_t j = 0; j < n; ++j)
        for (uint32_t i = j + 1; i < m; ++i) {
            const float p = a[j * n + j], q = a[i * n + j];
            /* Besides saving work, this keeps r from being 0 when both entries are 0. */
            if (q == 0.0f)
                continue;
            /* Rotates rows j and i so that q vanishes: p = 3, q = 4 give c = 0.6, s = 0.8 and a
               new diagonal of 5. */
            const float r = hypotf(p, q);
            const float c = p / r, s = q / r;
            for (uint32_t k = j; k < n; ++k) {
                const float u = a[j * n + k], v = a[i * n + k];
                a[j * n + k] = c * u + s * v;
                a[i * n + k] = -s * u + c * v;
            }
            /* The right-hand side takes the same rotation, which keeps the residual's length and
               so the solution. */
            const float u = y[j], v = y[i];
            y[j] = c * u + s * v;
            y[i] = -s * u + c * v;
        }
    int32_t status = 0;
    for (uint32_t jj = n; jj-- > 0;) {
        const float d = a[jj * n + jj];
        if (!(fabsf(d) >= kTiny)) {
            /* A dependent column gets 0 and the loop goes on, so the other unknowns are still
               solved. */
            x[jj] = 0.0f;
            status = 8;
            continue;
        }
        float sum = y[jj];
        for (uint32_t k = jj + 1; k < n; ++k)
            sum -= a[jj * n + k] * x[k];
        x[jj] = sum / d;
    }
    return status;
}

void dvs_biquad_setup(dvs_biquad* f, float fc, float fs)
{
    /* The tangent warps fc so that the digital cut-off lands exactly on it; it diverges at fs / 2. */
    const float k = 2.0f * tanf(3.1415927f * fc / fs);
    const float d = 4.0f + 2.828427f * k + k * k;
    f->b0 = k * k / d;
    f->b1 = 2.0f * f->b0;
    f->b2 = f->b0;
    f->a1 = (2.0f * k * k - 8.0f) / d;
    f->a2 = (4.0f - 2.828427f * k + k * k) / d;
    memset(f->u1, 0, sizeof(f->u1));
    memset(f->u2, 0, sizeof(f->u2));
}

void dvs_biquad_prime(dvs_biquad* f, float value)
{
    const float sum = f->b0 + f->b1 + f->b2;
    /* In the steady state u is value over the sum of the b terms, as the section's gain at 0 Hz is
       1. Coefficients still at zero give cleared histories instead of a division by 0. */
    const float u = sum != 0.0f ? value / sum : 0.0f;
    for (int c = 0; c < 4; ++c)
        f->u1[c] = f->u2[c] = u;
}

float dvs_biquad_step(dvs_biquad* f, int channel, float in)
{
    const float u = in - f->a1 * f->u1[channel] - f->a2 * f->u2[channel];
    const float out = f->b0 * u + f->b1 * f->u1[channel] + f->b2 * f->u2[channel];
    /* The older history moves first, or u1 would be lost. */
    f->u2[channel] = f->u1[channel];
    f->u1[channel] = u;
    return out;
}

float dvs_safe_cutoff(float fc, float fallback, float fs)
{
    if (!(fc > 0.0f) || !isfinite(fc))
        fc = fallback;
    /* The fallback is capped too: at fs = 1 a fallback of 0.5 becomes 0.45. */
    const float most = 0.45f * fs;
    return fc < most ? fc : most;
}
