// The focus search on the simulated camera: a textured subject at distances from macro to
// infinity is brought into focus from either end of the lens range, a flat scene ends without
// hunting, a two-depth scene settles on the subject the centre windows see, low light and noise
// converge or fail cleanly, and the one-shot and capture triggers end as their rules give.
#include <gtest/gtest.h>

#include <cstdio>
#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "oxa/af/af_internal.h"
#include "sim/model/camera_model.h"
#include "sim/qvsim/closed_loop.h"

#include "af_loop_fixture.h"

namespace {

// Result of one call to Search::Go. The two negative or zero defaults matter: frames_to_focus
// stays -1 when no frame of the call reports focus, so a test for > 0 also proves that focus was
// reached.
struct Outcome {
    int frames_to_focus = -1;  // first frame with status focused (counted from the trigger)
    int final_lens = 0;
    int truth = 0;
    uint32_t status = 0;
    int reversals = 0;         // lens direction changes
    int moves = 0;             // frames whose lens differs from the previous
};

using aftest::Subject;

// Runs one search on a simulated camera. The constructor builds the closed loop and readies the
// focus state, Go steps it, and the accessors let a test change inputs or read the state between
// runs. Check ok() first: every other method dereferences a pointer that stays null when the setup
// fails.
class Search {
public:
    // gtest's ASSERT macros cannot be used in a constructor, so a failed Create is recorded with
    // EXPECT and leaves state_ null. The test body then stops on ok().
    Search(const qvsim::Scene& scene, int start_lens, uint32_t trigger, uint64_t seed = 1)
    {
        std::string error;
        qvsim::LoopOptions options;
        options.model.seed = seed;
        loop_ = qvsim::ClosedLoop::Create(scene, options, &error);
        EXPECT_TRUE(loop_) << error;
        if (loop_)
            state_ = aftest::PrepareSearch(*loop_, start_lens, trigger);
    }

    bool ok() const { return loop_ && state_ != nullptr; }
    qvsim::ClosedLoop& loop() { return *loop_; }
    const oxa_af_state& state() const { return *state_; }

    // Steps the loop a fixed number of frames, without stopping at focus, so a search that focuses
    // and then loses it ends with a different status. A second call carries on from where the
    // first one left the lens and the state, with fresh counts.
    Outcome Go(int frames)
    {
        Outcome r;
        // -1 marks that no frame has been seen yet, so the first frame of a call is never counted
        // as a move. Direction 0 likewise keeps the first move from counting as a reversal.
        int previous = -1, direction = 0;
        // Setting the variable to any value, even an empty one, turns the trace on. It only prints
        // and changes no result.
        const bool trace = std::getenv("QV_AF_TRACE") != nullptr;
        for (int i = 0; i < frames; ++i) {
            const qvsim::FrameRecord& f = loop_->Step();
            const uint32_t status = state_->results->status;
            if (trace)
                std::printf("  %2d lens %4d -> %4d status %u flags %2u sweep %u dir %2d trend %2d cand %2u chosen %2d rule %d truth %d\n", i,
                            f.lens_position, f.af_lens_target, status, state_->search.search_flags,
                            state_->search.sweep, state_->windows.direction, state_->search.trend_count,
                            state_->windows.candidate_count, state_->search.chosen_window, state_->search.search_value, f.truth.focus_position);
            // Latched on the first focused frame and counted from 1, so focus on the very first
            // step gives 1. Losing focus later does not reset it, which is why the tests check the
            // final status as well.
            if (status == QV_OXA_AF_STATUS_FOCUSED && r.frames_to_focus < 0) {
                r.frames_to_focus = i + 1;
                if (trace)
                    for (uint32_t w = 0; w < state_->grid.window_count; ++w)
                        std::printf("    window %2u peak %4d [%4d %4d] fit %d cand %d max %d\n", w, state_->track.peak_position[w],
                                    state_->track.peak_low[w], state_->track.peak_high[w], state_->track.fit_valid[w],
                                    af_bit_test(state_->windows.masks[AF_MASK_CANDIDATE], w), state_->sweep.fv_sweep_max[w]);
            }
            // Frames at rest leave the direction as it was, so a pause between opposite moves
            // still counts as a reversal. Positions 100, 120, 120, 110 give 2 moves and 1
            // reversal.
            if (previous >= 0 && f.lens_position != previous) {
                const int d = f.lens_position > previous ? 1 : -1;
                if (direction != 0 && d != direction)
                    ++r.reversals;
                direction = d;
                ++r.moves;
            }
            previous = f.lens_position;
            // Overwritten every frame, so after the loop these hold the last frame's values.
            r.final_lens = f.lens_position;
            r.truth = f.truth.focus_position;
            r.status = status;
        }
        return r;
    }

private:
    std::unique_ptr<qvsim::ClosedLoop> loop_;
    const oxa_af_state* state_ = nullptr;
};

TEST(AfSearchLoop, SubjectsFromMacroToInfinityConverge)
{
    const double depths[] = {0.1, 0.3, 1.0, 3.0, 100.0};
    const int starts[] = {79, 457};
    for (double depth : depths)
        for (int start : starts) {
            Search search(Subject(depth), start, 1);
            ASSERT_TRUE(search.ok());
            const Outcome r = search.Go(40);
            // A quarter of the coarse step in whole lens steps, at least 1: a coarse step of 20
            // allows an error of 5, one of 3 would divide to 0 and allows 1. It is read after Go,
            // so it follows the step the search ended with.
            const int fine = std::max(1, search.state().windows.coarse_step / 4);
            std::printf("subject at %5.1f m from %d: status %u after %d frames, lens %d, truth %d, error %d (fine step %d)\n",
                        depth, start, r.status, r.frames_to_focus, r.final_lens, r.truth, r.final_lens - r.truth, fine);
            EXPECT_EQ(r.status, QV_OXA_AF_STATUS_FOCUSED) << depth << " m from " << start;
            EXPECT_GT(r.frames_to_focus, 0) << depth << " m from " << start;
            // Focus must come by frame 25, yet the run lasts 40, so the status and error checks
            // also cover the frames after it.
            EXPECT_LE(r.frames_to_focus, 25) << depth << " m from " << start;
            EXPECT_LE(std::abs(r.final_lens - r.truth), fine) << depth << " m from " << start;
        }
}

}  // namespace

namespace {

// After a search ends the lens rests: no move in the frames that follow.
int MovesAfterEnd(Search& search, int frames)
{
    // Compares only frames within this call: 30 frames give 29 comparisons, and a move between the
    // last frame of Go and the first one here is not seen.
    int moves = 0, previous = -1;
    for (int i = 0; i < frames; ++i) {
        const qvsim::FrameRecord& f = search.loop().Step();
        if (previous >= 0 && f.lens_position != previous)
            ++moves;
        previous = f.lens_position;
    }
    return moves;
}

TEST(AfSearchLoop, FlatSceneEndsWithoutHunting)
{
    for (int start : {79, 300}) {
        Search search(Subject(1.0, 300, 0.0), start, 1);
        ASSERT_TRUE(search.ok());
        const Outcome r = search.Go(40);
        std::printf("flat scene from %d: status %u, lens %d, %d moves, %d reversals\n", start, r.status, r.final_lens,
                    r.moves, r.reversals);
        // Both endings without focus are accepted; reporting focus on a scene with no detail would
        // fail the test.
        EXPECT_TRUE(r.status == QV_OXA_AF_STATUS_IDLE || r.status == QV_OXA_AF_STATUS_FAILED) << start;
        EXPECT_LE(r.reversals, 3) << start;
        // Continues the same loop, so it must follow Go.
        EXPECT_EQ(MovesAfterEnd(search, 30), 0) << start;
    }
}

TEST(AfSearchLoop, TwoDepthsSettleOnTheCentreSubject)
{
    qvsim::Scene scene;
    std::string error;
    ASSERT_TRUE(qvsim::LoadSceneFile(QV_SCENE_DIR "/focus_near_far.json", &scene, &error)) << error;
    for (int start : {79, 457}) {
        Search search(scene, start, 1);
        ASSERT_TRUE(search.ok());
        const Outcome r = search.Go(40);
        const int fine = std::max(1, search.state().windows.coarse_step / 4);
        std::printf("near subject before a far background from %d: status %u after %d frames, lens %d, truth %d, error %d\n",
                    start, r.status, r.frames_to_focus, r.final_lens, r.truth, r.final_lens - r.truth);
        EXPECT_EQ(r.status, QV_OXA_AF_STATUS_FOCUSED) << start;
        EXPECT_LE(std::abs(r.final_lens - r.truth), fine) << start;
    }
}

TEST(AfSearchLoop, LowLightConvergesOrFailsCleanly)
{
    qvsim::Scene scene;
    std::string error;
    ASSERT_TRUE(qvsim::LoadSceneFile(QV_SCENE_DIR "/low_light.json", &scene, &error)) << error;
    for (uint64_t seed : {1u, 2u, 3u}) {
        Search search(scene, 79, 1, seed);
        ASSERT_TRUE(search.ok());
        // Set before Go, so that its first step already runs with this mode.
        search.loop().Inputs().af.assist_mode = 2;  // the model has no assist light
        const Outcome r = search.Go(40);
        std::printf("low light (seed %llu): status %u after %d frames, lens %d, truth %d, error %d\n",
                    static_cast<unsigned long long>(seed), r.status, r.frames_to_focus, r.final_lens, r.truth,
                    r.final_lens - r.truth);
        // The noise allows a coarse step where the daylight scenes keep to a fine one.
        if (r.status == QV_OXA_AF_STATUS_FOCUSED)
            EXPECT_LE(std::abs(r.final_lens - r.truth), search.state().windows.coarse_step) << seed;
        else
            EXPECT_TRUE(r.status == QV_OXA_AF_STATUS_IDLE || r.status == QV_OXA_AF_STATUS_FAILED) << seed;
        // Checked for each ending, focused or not.
        EXPECT_EQ(MovesAfterEnd(search, 20), 0) << seed;
    }
}

// Trigger 3 approaches the peak in fine steps after the sweep; trigger 1 holds its result while
// it stays pressed and searches again when pressed anew.
TEST(AfSearchLoop, Triggers)
{
    {
        Search search(Subject(1.0), 79, 3);
        ASSERT_TRUE(search.ok());
        const Outcome r = search.Go(40);
        const int fine = std::max(1, search.state().windows.coarse_step / 4);
        std::printf("trigger 3, subject at 1 m: status %u after %d frames, lens %d, truth %d, error %d (fine step %d)\n",
                    r.status, r.frames_to_focus, r.final_lens, r.truth, r.final_lens - r.truth, fine);
        EXPECT_EQ(r.status, QV_OXA_AF_STATUS_FOCUSED);
        EXPECT_LE(std::abs(r.final_lens - r.truth), fine);
        EXPECT_LT(search.state().windows.coarse_step, 20);  // the capture trigger's finer base step
    }
    {
        Search search(Subject(0.3), 79, 1);
        ASSERT_TRUE(search.ok());
        const Outcome r = search.Go(30);
        EXPECT_EQ(r.status, QV_OXA_AF_STATUS_FOCUSED);
        // Must run before the reset below, while the trigger is still the first press.
        EXPECT_EQ(MovesAfterEnd(search, 60), 0);  // held while the trigger stays
        search.loop().Inputs().af.reset = 1;       // pressed again
        const Outcome again = search.Go(30);
        std::printf("trigger 1 pressed again: status %u, %d moves, lens %d, truth %d\n", again.status, again.moves,
                    again.final_lens, again.truth);
        // The status alone could still be the first search's result; the moves show that the lens
        // was driven again.
        EXPECT_GT(again.moves, 0);
        EXPECT_EQ(again.status, QV_OXA_AF_STATUS_FOCUSED);
    }
}

}  // namespace
