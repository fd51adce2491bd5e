/* The lens position of a sweep's next coarse step.
 *
 * The coarse step is scaled by how far the windows still are from their peaks: windows whose
 * curves are still far from their peak ask for longer steps, those near it for shorter ones,
 * each weighted by its confidence. The scaled step is kept above a share of the whole lens
 * range, so the sweep always moves, and below a share of the upper range, so it cannot jump
 * over a peak. */

#include <math.h>

#include "oxa/af/af_internal.h"

float af_step_weight(int32_t trigger, int32_t direction)
{
    if (trigger != 3)
        return 1.0f;
    return direction == 1 ? 0.75f : 0.55f;
}

static float min_f(float a, float b) { return a < b ? a : b; }

static int32_t truncate_position(float x)
{
    if (!(x > -2147483648.0f))
        return x != x ? 0 : INT32_MIN;
    if (x >= 2147483648.0f)
        return INT32_MAX;
    return (int32_t)x;
}

/* One window's step ratio: its distance to its peak in coarse steps when it has a curve of its
 * own, else the range-position guess. */
static float window_ratio(const oxa_af_state* s, int32_t p, uint32_t w, int32_t step, float guess)
{
    const int32_t dir = s->windows.direction;
    const int32_t ref = s->sweep.rise_count[w] < 1 ? s->track.peak_position[w] : s->eval.target_position[w];
    const int64_t d = ((int64_t)p - ref) * dir;
    if (s->eval.window_class[w] >= 1 || s->windows.peak_seen) {
        float r;
        if (2ll * step > d)
            r = (float)d / (float)step;
        else if (3ll * step > d)
            r = 2.0f;
        else
            r = (float)d / (float)step - 1.0f;
        if (dir == -1) {
            const float floor_r = s->trigger != 3 ? 1.0f : 0.65f;
            r = r < floor_r ? floor_r : r;
        }
        return r;
    }
    float g = 1.0f;
    if (s->trigger == 3) {
        const float weight = fabsf(s->eval.confidence[w]);
        g = weight > 0.0f ? min_f(2.0f, 0.2f / weight) : 2.0f;
    }
    return g * guess;
}

int32_t af_next_lens_position(oxa_af_state* s, int32_t p)
{
    const int32_t dir = s->windows.direction;
    /* A step of 0 would stall the sweep. */
    const int32_t step = s->windows.coarse_step > 0 ? s->windows.coarse_step : 1;
    if (s->windows.peak_seen && dir == 1)
        return s->windows.prev_lens_position;
    const int32_t* t = s->lens_table.position;
    float f = 1.35f;
    if (s->values.fv2 != NULL) {
        af_sweep_stats* st = &s->sweep;
        const float a = af_lens_position_weight(s->lens_table, p, 0.6f);
        const float b = 1.4f - a;
        const float w = af_step_weight(s->trigger, dir);
        const float range = (float)((int64_t)t[9] - t[0]);
        const float upper = (s->trigger != 3 ? 0.34f : 0.14f) * (float)((int64_t)t[9] - t[1]);
        const float c = s->values.confidence > 0.001f ? s->values.confidence : 0.001f;
        float k = w / c;
        k = k < 0.5f ? 0.5f : k > 2.0f ? 2.0f : k;
        const float guess = k * (dir == -1 ? a : b);
        float sum = 1.0f, total = 0.0f;
        for (uint32_t i = 0; i < s->grid.window_count; ++i) {
            const float r = window_ratio(s, p, i, step, guess);
            float dw = 1.0f;
            if (dir == 1 && st->fv_level[i] != 0)
                dw = min_f(1.0f, (float)st->reference_level / (float)st->fv_level[i]);
            st->step_ratio[i] = r;
            st->direction_weight[i] = dw;
            const float cw = s->eval.confidence[i] * dw;
            sum += r * cw;
            total += cw;
        }
        f = total > 0.0f ? sum / total : sum;
        if (f < 1.0f) {
            if (s->trigger == 3 && c > 0.5f) {
                const float share = 1.0f - (c - 0.5f) / 0.5f;
                f += (1.0f - f) * (share > 0.0f ? share : 0.0f);
            } else {
                f = 1.0f;
            }
        } else if (s->trigger == 3 && dir == 1 && p < t[6]) {
            f = f * b > 0.65f ? f * b : 0.65f;
        }
        if (0.024f * range > (float)step * f)
            f = 0.024f * range / (float)step;
        if ((float)step * f > upper)
            f = upper / (float)step;
    }
    return truncate_position((float)p - (float)(dir * step) * f);
}
