/* Lens position, object distance and depth of field.
 *
 * A thin lens: the lens displacement from the infinity position is linear in the lens position
 * (fixed by table entries 3 and 7 and the calibrated displacements of those entries), and the
 * object distance follows from 1/f = 1/s + 1/(f + k). The depth-of-field correction moves a
 * window's target towards the near side by the mean share of the depth of field that lies in
 * front of each position between the two ends.
 *
 * The tables and the optics come from calibration data: spans of zero and conversions out of
 * range give the far end (10000 mm, the infinity position) rather than a division by zero. */

#include <math.h>

#include "oxa/af/af_internal.h"
#include "common/saturate.h"

#define DOF_H 1800.0f

static uint16_t f10(const af_optics* o) { return (uint16_t)(o->focal_length * 10u); }

static int32_t point_span(const af_optics* o)
{
    return (int32_t)o->distance_points[AF_POINT_ENTRY_7] - (int32_t)o->distance_points[AF_POINT_ENTRY_3];
}

int32_t af_lens_position_to_distance(const oxa_lens_table* t, const af_optics* o, int32_t position)
{
    const int64_t lens_span = (int64_t)t->position[7] - t->position[3];
    if (position <= t->position[1] || lens_span == 0)
        return AF_OBJECT_DISTANCE_MAX;
    const float k = (float)((int64_t)position - t->position[1]) * (float)point_span(o) / (float)lens_span;
    if (!(k > 0.0f))
        return AF_OBJECT_DISTANCE_MAX;
    const uint16_t f = f10(o);
    const float d = ((float)((int64_t)f * f) + (float)f * k) / (1000.0f * k);
    const int32_t distance = qv_sat_f32_to_i32(d);
    return distance < AF_OBJECT_DISTANCE_MAX ? distance : AF_OBJECT_DISTANCE_MAX;
}

int32_t af_lens_position_from_distance(const oxa_lens_table* t, const af_optics* o, uint32_t distance)
{
    const uint32_t d = distance > o->closest_distance ? distance : o->closest_distance;
    const float F = (float)f10(o);
    /* In 64 bits: distances of a few thousand metres and ones closer than the focal length must
     * not wrap. An object at or inside the focal length takes the closest position. */
    const int64_t image = (int64_t)d * 1000 - f10(o);
    const int32_t span = point_span(o);
    if (span == 0)
        return t->position[1];
    if (image <= 0)
        return t->position[9];
    const float x = 10.0f * F * (float)d / ((float)image / 100.0f) - F;
    const float steps = x * (float)((int64_t)t->position[7] - t->position[3]) / (float)span;
    const int64_t p = (int64_t)qv_sat_f32_to_i32(steps) + t->position[1];
    return qv_sat_i64_to_i32(p);
}

uint32_t af_lens_position_from_value(const oxa_lens_table* t, const af_optics* o, uint32_t value)
{
    const int32_t span = point_span(o);
    if (value <= f10(o) || span == 0)
        return (uint32_t)t->position[1];
    const int64_t p = ((int64_t)value - f10(o)) * ((int64_t)t->position[7] - t->position[3]) / span + t->position[1];
    return p > INT32_MAX ? (uint32_t)INT32_MAX : (p < 0 ? 0u : (uint32_t)p);
}

int32_t af_dof_target_position(const oxa_lens_table* t, const af_optics* o, int32_t a, int32_t b)
{
    const float fm = (float)o->focal_length * 0.001f;
    const float cap = (float)qv_sat_f32_to_i32(1799.0f * (DOF_H - fm));
    const float fd = (float)(2u * o->focal_length) * 0.001f;
    /* The walk covers at most the lens range; a farther end is as far as the range reaches. */
    const int64_t lowest = (int64_t)a - AF_LENS_MAX_LIMIT;
    const int64_t end = b > lowest ? b : lowest;
    float acc = 0.0f;
    for (int64_t p = a; p > end; --p) {
        const float s = (float)af_lens_position_to_distance(
            t, o, qv_sat_i64_to_i32(p + o->calibration_values[1]));
        const float near = s * (DOF_H - fm) / (DOF_H + s - fd);
        const float far = DOF_H > s ? s * (DOF_H - fm) / (DOF_H - s) : cap;
        const float term = (s - near) / (far - s);
        if (isfinite(term))
            acc += term;
    }
    const int64_t diff = (int64_t)a - end;
    if (diff != 0)
        acc = acc / (float)diff;
    return qv_sat_f32_to_i32((float)a - (float)diff * acc);
}

int32_t af_lens_table_orientation_shift(const int32_t source[OXA_LENS_TABLE_ENTRIES],
                                        int32_t destination[OXA_LENS_TABLE_ENTRIES], const af_optics* o,
                                        float orientation)
{
    const float per_unit = (float)(orientation > 0.0f ? o->calibration_values[0] : o->calibration_values[1]);
    const int32_t shift = qv_sat_f32_to_i32(orientation * per_unit);
    for (int i = 0; i < OXA_LENS_TABLE_ENTRIES; ++i) {
        const int64_t v = (int64_t)source[i] + shift;
        destination[i] = qv_sat_i64_to_i32(v);
    }
    return destination[OXA_LENS_TABLE_ENTRIES - 1];
}
