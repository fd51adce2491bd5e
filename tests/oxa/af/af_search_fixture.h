// A focus state set up mid-search for the per-window search stages: lens table 0, 100, ..., 900,
// one window's values, rises and falls written straight into its records.
#ifndef QV_TESTS_OXA_AF_AF_SEARCH_FIXTURE_H
#define QV_TESTS_OXA_AF_AF_SEARCH_FIXTURE_H

#include <initializer_list>

#include "af_fixture.h"

namespace aftest {

struct Search : State {
    uint32_t n;
    // One focus-value set unless asked for two.
    explicit Search(bool second_set = false) : State(af_init(nullptr, nullptr, nullptr, nullptr)), n(s->grid.window_count)
    {
        if (!second_set)
            af_drop_plane_2_arrays(s);
        for (int i = 0; i < OXA_LENS_TABLE_ENTRIES; ++i)
            s->lens_table.position[i] = 100 * i;
        s->windows.coarse_step = 10;
        s->frame_count = 5;
        s->search.previous_direction = -1;
        s->search.search_flags = 0;
    }
    bool Bit(int mask, uint32_t w) const { return af_bit_test(s->track.masks[mask], w) != 0; }
    // Samples of frames t - 2, t - 1 and t of window w (first set, lens positions).
    void Samples(uint32_t w, std::initializer_list<uint32_t> fv, std::initializer_list<uint32_t> lens,
                 uint32_t* ring = nullptr)
    {
        uint32_t* values = ring != nullptr ? ring : s->values.fv1_history;
        int k = 2;
        for (uint32_t v : fv)
            values[((s->frame_count - k--) % AF_HISTORY_ROWS) * n + w] = v;
        k = 2;
        for (uint32_t x : lens)
            s->values.lens_history[((s->frame_count - k--) % AF_HISTORY_ROWS) * n + w] = x;
    }
    // This frame's value with its sweep maximum, rise and fall.
    void Value(uint32_t w, int32_t fv, int32_t sweep_max, int32_t rise, int32_t fall, int32_t prev_rise = 0)
    {
        s->values.fv1[w] = uint32_t(fv);
        s->sweep.fv_sweep_max[w] = sweep_max;
        s->sweep.fv_rise[w] = rise;
        s->sweep.fv_fall[w] = fall;
        s->sweep.fv_prev_rise[w] = prev_rise;
        s->sweep.fv_prev[w] = fall > 0 ? fv + fall : fv - rise;
    }
};

}  // namespace aftest

#endif
