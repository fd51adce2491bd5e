/* Rise and fall classes of a window during the search.
 *
 * A candidate window whose focus value rose is counted into nested rise classes by how large
 * the rise is for its contrast level and how far the lens has travelled; one that fell after its
 * peak into nested fall classes. The sweep decisions read the frame's class counts to judge
 * whether the lens still approaches focus or has passed it. */

#include "oxa/af/af_internal.h"

static float clamp_f(float x, float lo, float hi) { return x < lo ? lo : x > hi ? hi : x; }

/* Where f lies between two thresholds, 0..1; equal thresholds give 0. */
static float ladder_share(int32_t f, int32_t lo, int32_t hi)
{
    if (hi == lo)
        return 0.0f;
    return clamp_f((float)((int64_t)f - lo) / (float)((int64_t)hi - lo), 0.0f, 1.0f);
}

/* The rise a window must show to count, in the continuous mode: the weaker the window's
 * confidence, the lower the bar, and the bar rises towards the far end of the lens range. */
static int counts_continuous(const oxa_af_state* s, int32_t lens, uint32_t w, int32_t f)
{
    const int32_t* t = s->tuning.thresholds;
    const float c = clamp_f(0.5f - 0.099999994f * ladder_share(f, t[4], t[6]), 0.4f, 0.5f);
    const float weight = af_lens_position_weight(s->lens_table, lens, 0.4f);
    const float r = s->eval.confidence[w] / c;
    const float level = (float)s->sweep.rise_level[w];
    if (!af_window_is_centre_cross(w, s)) {
        const float rr = r < 0.5f ? r : 0.5f;
        return rr * 9.0f / weight < level;
    }
    if (lens < s->lens_table.position[4])
        return 1;
    const float rr = r < 1.0f ? r : 1.0f;
    return !(level <= rr * 4.0f / weight);
}

int32_t af_evaluate_window(oxa_af_state* s, int32_t lens, uint32_t w)
{
    af_sweep_stats* st = &s->sweep;
    const int32_t* t = s->tuning.thresholds;
    const int32_t f = (int32_t)s->values.fv1[w], rise = st->fv_rise[w];
    if (st->fv_sweep_max[w] <= (st->fv_p30 + st->fv_p875) >> 4 || af_bit_test(s->track.masks[AF_TRACK_PEAK], w))
        return 0;
    /* A dim window needs a clear rise, unless something else vouches for it. */
    if (f <= t[4] && !(t[3] < f && !af_window_is_corner(w, s))) {
        const int vouched = !(f <= t[0] || (!s->grid.region_from_statistics && s->trigger != 1) ||
                              s->search.scene_kind > 1 || st->peer_index[w] == -1);
        const int early = s->results->status == QV_OXA_AF_STATUS_SWEEP &&
                          lens < s->lens_table.position[6] && rise > f / 68;
        if (rise <= f / 48 && !vouched && !early && s->windows.direction != 1)
            return 0;
    }
    if (af_bit_test(s->windows.masks[AF_MASK_MARKED], w) && rise <= f / 82)
        return 0;
    if (s->eval.ratio_mid[w])
        ++st->flag_hits_rise;
    const uint8_t run = s->eval.window_class[w];
    const int counted = s->trigger == 3 ? counts_continuous(s, lens, w, f) : run < 4;
    if (!counted)
        return 0;
    ++st->rise_class_counts[3];
    if (run < 4)
        ++st->class3_hits;
    const float weight = s->eval.confidence[w];
    if (!(f / 54 < rise && run < 4 && (weight > 0.0f || run != 0)))
        return 0;
    ++st->rise_class_counts[0];
    if (!(f / 42 < rise))
        return 0;
    const float c = clamp_f(0.2f - 0.1f * ladder_share(f, t[3], t[5]), 0.1f, 0.2f);
    if (!(c < weight))
        return 0;
    ++st->rise_class_counts[2];
    if (f / 32 < rise)
        ++st->rise_class_counts[1];
    return 0;
}

void af_count_fall_classes(oxa_af_state* s, uint32_t w)
{
    af_sweep_stats* st = &s->sweep;
    const int32_t f = (int32_t)s->values.fv1[w], fall = st->fv_fall[w];
    const int second = s->values.fv2 != NULL;
    if (af_bit_test(s->windows.masks[AF_MASK_MARKED], w) && s->windows.unmarked_candidate_count > s->grid.third)
        return;
    if (af_bit_test(s->windows.masks[AF_MASK_RISING], w))
        return;
    const uint8_t run = s->eval.window_class[w];
    if (second && st->fv2_fall[w] < 1 && run != 0)
        return;
    if (s->eval.ratio_mid[w] && st->fv_gain[w] < st->fv_level[w] / 42) {
        ++st->flag_hits;
        if (af_window_is_centre_cross(w, s))
            ++st->flag_cross_hits;
    }
    if (!(fall > f / 68))
        return;
    ++st->fall_class_counts[3];
    if (!(fall > f / 48) || (second && !(st->fv2_fall[w] > (int32_t)s->values.fv2[w] / 54)))
        return;
    ++st->fall_class_counts[0];
    if (!(fall > f / 42) || (run < 4 && second))
        return;
    ++st->fall_class_counts[2];
    if (!(fall > f / 32))
        return;
    ++st->fall_class_counts[1];
    if (st->fv_gain[w] < st->fv_level[w] / 24 && fall > f / 18)
        ++st->fall_class_counts[4];
}
