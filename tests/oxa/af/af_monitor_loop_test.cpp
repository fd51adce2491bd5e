// The focus monitor on the simulated camera: a focused scene that stays holds without a new
// search, a subject that moves to another distance is focused again, an exposure step alone
// starts nothing, low light under the capture trigger parks the lens, learned final positions
// survive a restart, and the whole 3A on a shaky pan does not hunt.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "oxa/af/af_internal.h"
#include "qv/qv_cmc.h"
#include "sim/qvsim/closed_loop.h"
#include "support/tuning_blob_writer.h"

#include "af_loop_fixture.h"

namespace {

using aftest::Subject;

struct Watch {
    std::unique_ptr<qvsim::ClosedLoop> loop;
    const oxa_af_state* state = nullptr;
    int searches = 0;    // search starts seen
    int reversals = 0;   // lens direction changes
    int last_lens = -1, direction = 0;
    uint32_t status = 0;

    Watch(const qvsim::Scene& scene, uint32_t trigger, int start_lens = 154)
    {
        std::string error;
        qvsim::LoopOptions options;
        loop = qvsim::ClosedLoop::Create(scene, options, &error);
        EXPECT_TRUE(loop) << error;
        if (!loop)
            return;
        state = aftest::PrepareSearch(*loop, start_lens, trigger);
        loop->Inputs().af.assist_mode = 2;  // the model has no assist light
    }
    bool ok() const { return loop && state != nullptr; }
    const qvsim::FrameRecord& Step()
    {
        const uint32_t before = state->results->status;
        const qvsim::FrameRecord& f = loop->Step();
        status = state->results->status;
        if (status == QV_OXA_AF_STATUS_SWEEP && before != QV_OXA_AF_STATUS_SWEEP)
            ++searches;
        if (last_lens >= 0 && f.lens_position != last_lens) {
            const int d = f.lens_position > last_lens ? 1 : -1;
            if (direction != 0 && d != direction)
                ++reversals;
            direction = d;
        }
        last_lens = f.lens_position;
        return f;
    }
    void Run(int frames)
    {
        for (int i = 0; i < frames; ++i)
            Step();
    }
};

TEST(AfMonitorLoop, SteadySceneHolds)
{
    for (const uint32_t trigger : {0u, 3u}) {
        SCOPED_TRACE(trigger);
        Watch w(Subject(1.0), trigger);
        ASSERT_TRUE(w.ok());
        w.Run(60);
        ASSERT_EQ(w.status, QV_OXA_AF_STATUS_FOCUSED);
        const int searches = w.searches, lens = w.last_lens;
        w.Run(600);
        std::printf("steady scene, trigger %u: %d search(es) to focus at %d, %d more in 600 frames, lens %d\n", trigger,
                    searches, lens, w.searches - searches, w.last_lens);
        EXPECT_EQ(w.searches, searches);
        EXPECT_EQ(w.last_lens, lens);
    }
}

// The subject at 1 m, changed once at frame 160: after 40 frames of start-up and 120 of the
// first focus.
qvsim::Scene SubjectChangingOnce(qvsim::SceneChange change, double lux = 300)
{
    qvsim::Scene scene = Subject(1.0, lux);
    change.frame = 160;
    scene.script.push_back(change);
    return scene;
}

// In the dim scene (brightness about 107) some windows of the swapped scene keep shaking: the
// change is the one decided early, with more than three quarters of the windows steady. Under
// continuous focus the swapped scene is so far out of focus that its windows fall to the noise
// floor, where continuous focus's stricter steadiness share sees only noise.
TEST(AfMonitorLoop, SubjectMovingToAnotherDistanceIsFocusedAgain)
{
    struct Case {
        uint32_t trigger;
        double lux;
    };
    for (const Case c : {Case{0, 300.0}, Case{0, 60.0}, Case{3, 300.0}, Case{3, 60.0}}) {
        const uint32_t trigger = c.trigger;
        const double lux = c.lux;
        SCOPED_TRACE(testing::Message() << "trigger " << trigger << ", " << lux << " lux");
        qvsim::SceneChange move;
        move.region = "subject";
        move.has_depth = true;
        move.depth_m = 0.3;
        Watch w(SubjectChangingOnce(move, lux), trigger);
        ASSERT_TRUE(w.ok());
        w.Run(100);
        ASSERT_EQ(w.status, QV_OXA_AF_STATUS_FOCUSED);
        const int searches = w.searches;
        int truth = 0;
        for (int i = 0; i < 80; ++i)
            truth = w.Step().truth.focus_position;
        const int fine = std::max(1, w.state->windows.coarse_step / 4);
        std::printf("subject moved from 1 m to 0.3 m, trigger %u, %.0f lux: %d new search(es), status %u, lens %d, "
                    "truth %d\n",
                    trigger, lux, w.searches - searches, w.status, w.last_lens, truth);
        EXPECT_GE(w.searches, searches + 1);
        EXPECT_EQ(w.status, QV_OXA_AF_STATUS_FOCUSED);
        EXPECT_LE(std::abs(w.last_lens - truth), fine);
    }
}

TEST(AfMonitorLoop, ExposureStepAloneStartsNoSearch)
{
    qvsim::SceneChange light;
    light.has_lux = true;
    light.lux = 900;
    Watch w(SubjectChangingOnce(light), 0);
    ASSERT_TRUE(w.ok());
    w.Run(100);
    ASSERT_EQ(w.status, QV_OXA_AF_STATUS_FOCUSED);
    const int searches = w.searches, lens = w.last_lens;
    const double before = w.Step().total_exposure;
    double after = before;
    for (int i = 0; i < 120; ++i)
        after = w.Step().total_exposure;
    std::printf("light step 300 to 900 lux: exposure %.0f -> %.0f, %d new search(es), lens %d -> %d\n", before, after,
                w.searches - searches, lens, w.last_lens);
    EXPECT_LT(after, 0.5 * before);  // the exposure followed the light
    EXPECT_EQ(w.searches, searches);
    EXPECT_EQ(w.last_lens, lens);
}

TEST(AfMonitorLoop, LowLightParksTheLensUnderTheCaptureTrigger)
{
    qvsim::Scene scene;
    std::string error;
    ASSERT_TRUE(qvsim::LoadSceneFile(QV_SCENE_DIR "/low_light.json", &scene, &error)) << error;
    scene.illuminant.lux = 0.5;  // too dark for a search
    Watch w(scene, 3, 300);
    ASSERT_TRUE(w.ok());
    w.Run(30);
    const int park = w.state->lens_table.position[1];
    std::printf("low light, capture trigger: status %u, lens %d (park %d), brightness %u, hold %u\n", w.status,
                w.last_lens, park, w.state->brightness_ring[0], w.state->search.low_light_hold);
    EXPECT_EQ(w.state->search.low_light_hold, 1);
    EXPECT_LE(std::abs(w.last_lens - park), 4);
    EXPECT_NE(w.status, QV_OXA_AF_STATUS_SWEEP);
    const int lens = w.last_lens;
    w.Run(30);
    EXPECT_EQ(w.last_lens, lens);
}

TEST(AfMonitorLoop, LearnedPositionSurvivesARestart)
{
    Watch w(Subject(1.0), 1, 79);
    ASSERT_TRUE(w.ok());
    int ends = 0, truth = 0;
    for (int search = 0; search < 20; ++search) {
        w.loop->Inputs().af.reset = 1;  // the trigger pressed anew
        for (int i = 0; i < 30; ++i)
            truth = w.Step().truth.focus_position;
        ends += w.status == QV_OXA_AF_STATUS_FOCUSED;
    }
    af_learning learned;
    af_learning_read(w.state->a.header, &learned);
    std::printf("20 one-shot searches, %d focused: %u learned, learned position %u, truth %d\n", ends,
                learned.sample_count, learned.learned_position, truth);
    EXPECT_EQ(ends, 20);
    EXPECT_GE(learned.sample_count, 20u);
    EXPECT_LE(std::abs(int(learned.learned_position) - truth), 4);
    // The learnt lens table (its ends follow where the sweeps found focus) is the next start's.
    const oxa_lens_table learnt = w.state->b.header->lens_table;
    const int32_t* used = w.state->lens_table.position;
    std::printf("lens table in use %d %d .. %d, learnt %d %d .. %d\n", used[0], used[1], used[9], learnt.position[0],
                learnt.position[1], learnt.position[9]);
    EXPECT_TRUE(af_persist_table_usable(w.state, &learnt));
    // The sweeps sampled the positions they visited into the range lists.
    const uint32_t listed = af_group_record(w.state, 0)->low_count + af_group_record(w.state, 1)->low_count;
    std::printf("range lists: %u quiet, %u noisy low entries\n", af_group_record(w.state, 0)->low_count,
                af_group_record(w.state, 1)->low_count);
    EXPECT_GT(listed, 0u);

    // A new start with the persisted data the engine keeps.
    qv_binary_data oxad{};
    ASSERT_EQ(qv_oxa_get_oxad_data(w.loop->Handle(), &oxad), 0);
    const std::vector<uint8_t> kept(static_cast<uint8_t*>(oxad.data), static_cast<uint8_t*>(oxad.data) + oxad.size);
    const std::vector<uint8_t> tuning_bytes = qvtest::DefaultTuningBlob();
    const qv_binary_data tuning{const_cast<uint8_t*>(tuning_bytes.data()), static_cast<uint32_t>(tuning_bytes.size())};
    const qv_binary_data restored{const_cast<uint8_t*>(kept.data()), static_cast<uint32_t>(kept.size())};
    qv_cmc_t* cmc = qv_cmc_parser_init(&tuning);
    ASSERT_NE(cmc, nullptr);
    qv_oxa_handle* again = qv_oxa_init(&tuning, nullptr, &restored, 150, 150, 2, cmc, nullptr);
    ASSERT_NE(again, nullptr);
    qv_oxa_af_input in{};
    qv_oxa_af_results* out = nullptr;
    qv_oxa_af_run(again, &in, &out);
    ASSERT_NE(out, nullptr);
    af_learning after;
    af_learning_read(af_state_of_results(out)->a.header, &after);
    EXPECT_EQ(after.learned_position, learned.learned_position);
    EXPECT_EQ(after.sample_count, learned.sample_count);
    const oxa_af_state* restarted = af_state_of_results(out);
    EXPECT_EQ(af_group_record(restarted, 0)->low_count + af_group_record(restarted, 1)->low_count, listed);
    const int32_t* table = restarted->lens_table.position;
    EXPECT_EQ(std::vector<int32_t>(table, table + 10), std::vector<int32_t>(learnt.position, learnt.position + 10));
    qv_oxa_deinit(again);
    qv_cmc_parser_deinit(cmc);
}

TEST(AfMonitorLoop, WholeThreeAOnAShakyPanDoesNotHunt)
{
    qvsim::Scene scene;
    std::string error;
    ASSERT_TRUE(qvsim::LoadSceneFile(QV_SCENE_DIR "/handheld_pan.json", &scene, &error)) << error;
    Watch w(scene, 0);
    ASSERT_TRUE(w.ok());
    w.Run(60);
    const int searches = w.searches, reversals = w.reversals;
    w.Run(240);
    std::printf("shaky pan with exposure, white balance and focus: %d search(es) at start, %d more in 240 frames, "
                "%d lens reversals after the first focus\n",
                searches, w.searches - searches, w.reversals - reversals);
    EXPECT_LE(w.reversals - reversals, 4);
    EXPECT_LE(w.searches - searches, 2);
}

}  // namespace
