/* The scene detectors that read whole-frame values: faces (size, brightness, distance and the
 * landmark geometry tell a close-up, a low-light portrait, a baby or a moving subject apart),
 * fireworks (dark frames broken by short bright bursts over the last 25 frames), low light,
 * landscape (a blue top third of a bright, distant scene), backlight (a bright region grown from
 * the top over a much darker rest) and action (focus-grid motion with a lower threshold once
 * action is reported, so that the label holds while the motion slows). */

#include <math.h>
#include <stddef.h>

#include "oxa/dsd/dsd.h"
#include "oxa/dsd_features.h"
#include "oxa/statistics_derived.h"

/* Portrait group. */
#define FACE_BIG 2048            /* a face this wide or high in the 0..8192 space is a close-up */
#define PORTRAIT_DARK 100u       /* brightness below which a close-up is a low-light portrait */
#define BABY_STILL 11u           /* frame difference below which the subject is still */
#define BABY_NEAR 1501u          /* object distance below which a baby is looked for */
#define BABY_AREA 6000.0         /* face area / distance^2 */
#define BABY_SPAN 1.5            /* eye distance / distance */
#define BABY_TRIANGLE 600.0      /* landmark triangle area / distance^2 */
#define LL_ACTION_MIN 51u        /* brightness range of a low-light action scene */
#define LL_ACTION_MAX 200u
#define LL_ACTION_MOTION 16u     /* frame difference */

/* Firework. */
#define FIREWORK_DARK_LEVEL 20   /* p99 below: a dark frame; p50 below: a dark background */
#define FIREWORK_BURST_LEVEL 241 /* p99 at or above: a burst */
#define FIREWORK_DARK 100u       /* brightness below: a dark frame */
#define FIREWORK_BRIGHT 700u     /* brightness at or above: no burst */
#define FIREWORK_FAR 701u        /* object distance at or above: far away */
#define FIREWORK_BURSTS 8u

/* Landscape. */
#define LANDSCAPE_BRIGHT 20001u
#define LANDSCAPE_FAR 701u

/* Backlight. */
#define BACKLIGHT_SHARE_MIN 15u
#define BACKLIGHT_SHARE_MAX 90u
#define BACKLIGHT_RATIO 5.0f
#define BACKLIGHT_STEP 50

/* Action: motion percentage above which the scene moves, and the lower one that holds it. */
#define ACTION_MOTION 25u
#define ACTION_MOTION_HOLD 17u

static uint32_t face_count(const oxa_statistics_slot* slot)
{
    if (slot == NULL || slot->roi_list == NULL || slot->roi_list->entries == NULL)
        return 0;
    return slot->roi_list->count < QV_OXA_ROI_MAX ? slot->roi_list->count : QV_OXA_ROI_MAX;
}

static int32_t face_word(const qv_oxa_roi* face, uint32_t word)
{
    return (int32_t)face->words[word - 4u];
}

static uint32_t brightness(oxa_statistics_slot* slot)
{
    return oxa_statistics_brightness_get(slot);
}

uint32_t dsd_portrait_group(oxa_statistics_slot* slot, const qv_oxa_af_results* af, uint32_t r)
{
    const uint32_t n = face_count(slot);
    if (n == 0)
        return 0;
    const qv_oxa_roi* faces = slot->roi_list->entries;
    uint32_t widest = 0;
    int64_t widest_width = INT64_MIN;
    for (uint32_t i = 0; i < n; ++i) {
        const int64_t w = (int64_t)faces[i].right - faces[i].left;
        if (w >= widest_width) {
            widest_width = w;
            widest = i;
        }
    }
    const int64_t height = (int64_t)faces[widest].bottom - faces[widest].top;
    const int big = (widest_width > height ? widest_width : height) >= FACE_BIG;

    if (big) {
        if ((r & DSD_SCENE_BABY) && dsd_baby_test(slot, af) != 0) {
            return DSD_SCENE_BABY;
        } else if (r & DSD_SCENE_LOWLIGHT_PORTRAIT) {
            if (brightness(slot) < PORTRAIT_DARK)
                return DSD_SCENE_LOWLIGHT_PORTRAIT;
        } else if (r & DSD_SCENE_CLOSE_UP_PORTRAIT) {
            return DSD_SCENE_CLOSE_UP_PORTRAIT;
        }
    }
    if ((r & DSD_SCENE_LOWLIGHT_ACTION) && dsd_lowlight_action_test(slot) != 0)
        return DSD_SCENE_LOWLIGHT_ACTION;
    return big ? DSD_SCENE_CLOSE_UP_PORTRAIT : 0;
}

static int baby_face(const qv_oxa_roi* f, double d)
{
    if (face_word(f, DSD_FACE_WORD_LANDMARKS) == 0) {
        const double area = d == 0.0 ? BABY_AREA + 1.0
                                     : ((double)f->right - f->left) * ((double)f->bottom - f->top) / (d * d);
        return area < BABY_AREA;
    }
    const double x1 = face_word(f, DSD_FACE_WORD_LANDMARK_1), y1 = face_word(f, DSD_FACE_WORD_LANDMARK_1 + 1u);
    const double x2 = face_word(f, DSD_FACE_WORD_LANDMARK_2), y2 = face_word(f, DSD_FACE_WORD_LANDMARK_2 + 1u);
    const double x3 = face_word(f, DSD_FACE_WORD_LANDMARK_3), y3 = face_word(f, DSD_FACE_WORD_LANDMARK_3 + 1u);
    if (x3 == 0.0 || y3 == 0.0) {
        const double span = d == 0.0 ? BABY_SPAN + 1.0 : sqrt((x1 - x2) * (x1 - x2) + (y1 - y2) * (y1 - y2)) / d;
        return span < BABY_SPAN;
    }
    const double t = d == 0.0 ? BABY_TRIANGLE + 1.0
                              : fabs(x1 * (y2 - y3) + x2 * (y3 - y1) + x3 * (y1 - y2)) * 0.5 / (d * d);
    return t < BABY_TRIANGLE;
}

uint32_t dsd_baby_test(oxa_statistics_slot* slot, const qv_oxa_af_results* af)
{
    const uint16_t d = dsd_object_distance(af);
    if (oxa_statistics_frame_difference_get(slot) >= BABY_STILL || d >= BABY_NEAR)
        return 0;
    const uint32_t n = face_count(slot);
    for (uint32_t i = 0; i < n; ++i)
        if (baby_face(&slot->roi_list->entries[i], (double)d))
            return DSD_SCENE_BABY;
    return 0;
}

uint32_t dsd_lowlight_action_test(oxa_statistics_slot* slot)
{
    if (face_count(slot) == 0)
        return 0;
    const uint32_t b = brightness(slot);
    const uint32_t m = oxa_statistics_frame_difference_get(slot);
    return b >= LL_ACTION_MIN && b < LL_ACTION_MAX && m >= LL_ACTION_MOTION ? DSD_SCENE_LOWLIGHT_ACTION : 0;
}

/* Luminance positions of input 0 at the given percentile; -1 without the frame record. */
static int32_t luma_percentile(oxa_statistics_slot* slot, float fraction)
{
    oxa_statistics_frame* f = oxa_statistics_frame_get(slot, 0);
    if (f == NULL)
        return -1;
    return oxa_statistics_percentile_value(slot, OXA_PERCENTILE_LIST_FRAME, fraction, f->processed_positions[0]);
}

uint32_t dsd_firework(dsd_state* s, oxa_statistics_slot* slot, const qv_oxa_af_results* af)
{
    if (s == NULL || slot == NULL || face_count(slot) != 0)
        return 0;
    const uint32_t b = brightness(slot);
    const uint16_t d = dsd_object_distance(af);
    uint32_t mark = 0;
    const int32_t p50 = luma_percentile(slot, 0.5f);
    const int32_t p99 = luma_percentile(slot, 0.99f);
    if (p50 >= 0) {
        if (p99 < FIREWORK_DARK_LEVEL && b < FIREWORK_DARK)
            mark = 1;
        else if (p50 < FIREWORK_DARK_LEVEL && p99 >= FIREWORK_BURST_LEVEL && b < FIREWORK_BRIGHT && d >= FIREWORK_FAR)
            mark = 2;
    } else if (b < FIREWORK_DARK) {
        mark = 1;
    }
    const uint32_t here = s->firework_index;
    s->firework_history[here] = mark;
    s->firework_index = (here + 1u) % DSD_FIREWORK_HISTORY;
    if (mark == 0)
        return 0;
    uint32_t bursts = 0;
    for (uint32_t i = 0; i < DSD_FIREWORK_HISTORY; ++i) {
        if (i == here)
            continue;
        if (s->firework_history[i] == 0)
            return 0;
        bursts += s->firework_history[i] == 2;
    }
    return bursts >= FIREWORK_BURSTS ? DSD_SCENE_FIREWORK : 0;
}

uint32_t dsd_low_light(oxa_statistics_slot* slot)
{
    return oxa_statistics_is_low_light(slot) ? DSD_SCENE_LOW_LIGHT : 0;
}

uint32_t dsd_landscape(oxa_statistics_slot* slot, const qv_oxa_af_results* af)
{
    if (slot == NULL || brightness(slot) < LANDSCAPE_BRIGHT || dsd_object_distance(af) < LANDSCAPE_FAR)
        return 0;
    const qv_oxa_rgbs_grid* g = slot->inputs[0].rgbs_grid;
    if (g == NULL || g->cells == NULL || g->width == 0 || g->height == 0)
        return 0;
    const uint32_t cells = (uint32_t)g->width * g->height;
    const uint32_t top = cells / 3u;
    if (top == 0)
        return 0;
    uint64_t sg = 0, sr = 0, sb = 0;
    for (uint32_t i = 0; i < top; ++i) {
        const uint8_t* c = g->cells + (size_t)i * QV_OXA_RGBS_CELL_BYTES;
        sg += ((uint32_t)c[0] + c[3]) / 2u;
        sr += c[1];
        sb += c[2];
    }
    const float n = (float)cells / 3.0f;
    const float gm = (float)sg / n, c1m = (float)sr / n, c2m = (float)sb / n;
    const float gg = fminf(255.0f, gm);
    const float c1 = fminf(255.0f, 1.473755f * c1m);
    const float c2 = fminf(255.0f, 1.450592f * c2m);
    const float x = 2.057098f * c1 - 0.772034f * gg - 0.285049f * c2;
    const float y = -0.401871f * c1 + 1.559662f * gg - 0.157837f * c2;
    const float z = fmaxf(0.0f, -0.070908f * c1 - 0.522766f * gg + 1.593658f * c2);
    return z / fmaxf(1.0f, x) >= 1.5f && z / fmaxf(1.0f, y) >= 1.25f ? DSD_SCENE_LANDSCAPE : 0;
}

uint32_t dsd_backlight(oxa_statistics_slot* slot)
{
    const oxa_dsd_features* f = oxa_statistics_dsd_features_get(slot);
    if (f == NULL || f->region_share < BACKLIGHT_SHARE_MIN || f->region_share > BACKLIGHT_SHARE_MAX)
        return 0;
    const float bright = f->region_mean, base = f->rest_mean;
    const float q = base == 0.0f ? bright : bright / base;
    const int step = (int)(uint8_t)(int32_t)bright - (int)(uint8_t)(int32_t)base;
    return q >= BACKLIGHT_RATIO && step >= BACKLIGHT_STEP ? DSD_SCENE_BACKLIGHT : 0;
}

uint32_t dsd_action(dsd_state* s, oxa_statistics_slot* slot)
{
    if (s == NULL)
        return 0;
    if (s->action_frames & 1u)
        s->motion = oxa_statistics_af_motion_get(slot);
    s->action_frames += 1u;
    const uint32_t threshold = s->stable_scene == DSD_SCENE_ACTION ? ACTION_MOTION_HOLD : ACTION_MOTION;
    return s->motion > threshold ? DSD_SCENE_ACTION : 0;
}
