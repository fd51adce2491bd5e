/* Small stages of the focus run: the focus-region change test and its memory, the lens-settle
 * test, the per-frame reset of the evaluation bookkeeping, the test of whether an earlier focus
 * still holds, and the per-window limit value with its neighbourhood estimate. */

#include <stdlib.h>
#include <string.h>

#include "oxa/af/af_internal.h"
#include "oxa/statistics_store.h"

/* Answers yes-or-no questions about the focus run and starts each frame from known values, working
   on the shared state record without allocating anything. The region test compares against the
   four numbers that af_roi_remember last stored, so a change keeps being reported until the new
   region is remembered. af_frame_reset branches on the result status: a sweep or verify frame gets
   fresh peak and candidate counters, while other states drop the search progress. The window limit
   is looked up through peak masks first, and the neighbourhood estimate repeats that lookup over
   growing squares. */
int af_roi_changed(const int32_t region[4], const oxa_af_state* s, uint8_t percent)
{
    const int32_t* old = s->grid.remembered;
    const int64_t limit = (int64_t)percent * AF_REGION_FULL;
    /* Left and right edges count separately: a region shifted by 30 scores 60, one widened by 30
       on the right scores 30. The sums are 64-bit so that extreme coordinates cannot overflow. */
    const int64_t dx = llabs((int64_t)region[0] - old[0]) +
                       llabs(((int64_t)region[0] + region[2]) - ((int64_t)old[0] + old[2]));
    if (dx * 100 > limit)
        return 1;
    const int64_t dy = llabs((int64_t)region[1] - old[1]) +
                       llabs(((int64_t)region[1] + region[3]) - ((int64_t)old[1] + old[3]));
    return dy * 100 > limit;
}

void af_roi_remember(oxa_af_state* s)
{
    s->grid.remembered[0] = s->grid.region_left;
    s->grid.remembered[1] = s->grid.region_top;
    s->grid.remembered[2] = s->grid.region_width;
    s->grid.remembered[3] = s->grid.region_height;
}

/* Without statistics, or with a frame no newer than the lens timestamp, the elapsed time is 0,
   which counts as settling for a wait of 0 or more. The comparison before the subtraction keeps
   the unsigned difference from wrapping. */
int af_lens_settling(const struct oxa_statistics_slot* stats, uint64_t lens_timestamp, int64_t wait)
{
    const uint64_t now = stats != NULL ? stats->timestamp : 0;
    const uint64_t elapsed = stats != NULL && now > lens_timestamp ? now - lens_timestamp : 0;
    return elapsed <= (uint64_t)INT64_MAX && (int64_t)elapsed <= wait;
}

static void clear_words(uint32_t* mask, uint32_t n) { memset(mask, 0, af_mask_words(n) * sizeof(uint32_t)); }

void af_frame_reset(oxa_af_state* s)
{
    const uint32_t n = s->grid.window_count;
    af_window_changes* c = &s->changes;
    memcpy(c->counts_prev, c->counts, sizeof c->counts);
    memset(c->frame_counts, 0, sizeof c->frame_counts);
    memset(c->level_histogram, 0, sizeof c->level_histogram);
    memset(s->candidates.level_histogram_candidates, 0, sizeof s->candidates.level_histogram_candidates);

    af_window_eval* e = &s->eval;
    memset(e->class_count, 0, sizeof e->class_count);
    e->ratio_min = 6.0f;
    e->ratio_max = 0.0f;
    e->ratio_mean = 0.0f;
    e->ratio_delta_mean = 0.0f;

    qv_oxa_af_results* r = s->results;
    r->lens_position = s->last_lens_position;

    /* Outside sweep and verify the search bookkeeping is dropped and the function ends here. The
       candidate and rising masks go only when idle; in the remaining states they survive the
       reset. */
    if (r->status != QV_OXA_AF_STATUS_SWEEP && r->status != QV_OXA_AF_STATUS_VERIFY) {
        if (r->status == QV_OXA_AF_STATUS_IDLE) {
            clear_words(s->windows.masks[AF_MASK_CANDIDATE], n);
            clear_words(s->windows.masks[AF_MASK_RISING], n);
            s->windows.candidate_count = 0;
        }
        s->state_counters[0] = 0;
        s->state_counters[1] = 0;
        s->state_counter = 0;
        af_search_counters* k = &s->counters;
        k->selected_index = -1;
        k->counters[0] = 0;
        k->counters[1] = 0;
        memset(k->fv1_spread_max, 0, n * sizeof(uint32_t));
        memset(k->c, 0, sizeof k->c);
        r->lens_move = 0;
        r->converged = 1;
        /* Trigger 3 carries this flag byte over to the next frame. */
        if (s->trigger != 3)
            s->search.flag_bytes[0] = 0;
        clear_words(s->windows.masks[AF_MASK_MARKED], n);
        s->windows.marked_count = 0;
        s->search.flag_bytes[1] = 0;
        return;
    }

    af_candidate_stats* cs = &s->candidates;
    memset(cs->counts[0], 0, sizeof cs->counts[0]);
    if (s->search.sweep != 2)
        memset(cs->counts[1], 0, sizeof cs->counts[1]);
    for (uint32_t w = 0; w < n; ++w) {
        /* Classes gather as bits over the frames, class 3 adding the value 8. The remainder keeps
           the shift below the word width. */
        e->class_seen[w] |= 1u << (e->window_class[w] % 32u);
        e->target_position[w] = s->last_lens_position;
    }
    af_search_peak* p = &s->peak;
    memset(p->frame_a, 0, n * sizeof(int32_t));
    memset(p->frame_b, 0, n * sizeof(int32_t));
    clear_words(p->frame_mask_a, n);
    clear_words(p->frame_mask_b, n);
    memset(p->counters, 0, sizeof p->counters);
    p->selected_index = -1;
    p->lens_span = s->optics.lens_max - s->optics.lens_offset;
    p->counter = 0;
    s->windows.candidate_count = 0;
    s->windows.unmarked_candidate_count = 0;
    s->search.flag_bytes[2] = 0;
    s->search.flag_bytes[3] = 0;
    memset(e->counters, 0, sizeof e->counters);
}

/* One window without a hit, or trigger 1, already refuses the old focus; only then are the class
   counts held against fractions of the window count. */
int af_focus_still_valid(const oxa_af_state* s)
{
    const uint32_t n = s->grid.window_count;
    const af_grid* g = &s->grid;
    const uint32_t(*c)[AF_COUNTS] = s->counters.c;
    for (uint32_t w = 0; w < n; ++w)
        if (s->counters.window_hits[w] == 0)
            return 0;
    if (s->trigger == 1)
        return 0;
    /* With 15 windows the fractions are half 7, third 5, two thirds 10 and quarter 3, so c[1][2]
       may reach 7 but c[0][4] + c[1][4] must stay below 3. */
    if (c[1][2] > g->half || c[0][2] + c[1][2] == n || c[1][1] > g->third || c[0][1] + c[1][1] >= g->two_thirds ||
        c[0][4] + c[1][4] >= g->quarter)
        return 0;
    return c[2][4] + c[2][4] < g->quarter;
}

/* The masks are tried in a fixed order and the first match wins. On 0 the output is left
   unwritten, so callers must test the return value first. */
int af_window_value_pick(const af_search_peak* p, const af_window_block* windows, const oxa_lens_table* t,
                         int32_t window, uint32_t* out)
{
    const uint32_t i = (uint32_t)window;
    const float tol = (float)((int64_t)t->position[9] - t->position[1]) * 0.05f;
    const int32_t peak = p->peak[i], position = p->position[i];
    /* Peak and position agree when they lie within 5% of the table span. Entries 175 and 430 give
       a tolerance of 12.75, so a gap of 12 passes and 13 does not; a position of 0 passes
       regardless. */
    const int ok = (float)llabs((int64_t)peak - position) < tol || position == 0;
    if (af_bit_test(p->masks[AF_PEAK_MASK_FIRST], i)) {
        *out = (uint32_t)peak & 0xFFFFu;
        return 1;
    }
    /* The first mask counts for every window; the ones below count only for windows still in the
       candidate mask. */
    if (!af_bit_test(windows->masks[AF_MASK_CANDIDATE], i))
        return 0;
    if (af_bit_test(p->masks[AF_PEAK_MASK_SECOND], i) && ok) {
        *out = (uint32_t)position;
        return 1;
    }
    if (af_bit_test(p->masks[AF_PEAK_MASK_THIRD], i)) {
        *out = (uint32_t)peak;
        return 1;
    }
    if (af_bit_test(p->masks[AF_PEAK_MASK_FOURTH], i) && ok) {
        *out = (uint32_t)position;
        return 1;
    }
    return 0;
}

int32_t af_window_value_from_neighbours(const af_search_peak* p, const af_window_block* windows, const af_grid* g,
                                        const oxa_lens_table* t, int32_t window, uint32_t fallback,
                                        uint32_t* miss_count)
{
    const int32_t w = g->width, h = g->height;
    const int32_t row = window / w, col = window % w;
    const float reach = 0.12f * (float)w > 2.0f ? 0.12f * (float)w : 2.0f;
    int64_t sum = 0;
    int32_t count = 0;
    /* Each radius rescans the whole square, the window itself included, and stops once two values
       are found. A width of 15 allows radius 1 only, a width of 30 up to radius 3. */
    for (int32_t r = 1; (float)r < reach && count < 2; ++r) {
        sum = 0;
        count = 0;
        for (int32_t y = row - r; y <= row + r; ++y)
            for (int32_t x = col - r; x <= col + r; ++x) {
                uint32_t v;
                if (y < 0 || y >= h || x < 0 || x >= w)
                    continue;
                if (af_window_value_pick(p, windows, t, y * w + x, &v)) {
                    sum += v;
                    ++count;
                }
            }
    }
    /* One value is enough after the last radius; the mean drops its fraction, so 200 and 205 give
       202. */
    if (count >= 1)
        return (int32_t)(sum / count);
    ++*miss_count;
    return (int32_t)(fallback + 1u);
}
