// The exposure module's init, persisted records and run rules: refusals, manual exposure,
// convergence and smoothing, metering knees, the spot, brackets and defaults without statistics.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "oxa/ae/ae_fixture.h"
#include "oxa/ae/ae_init.h"
#include "oxa/ae/ae_metering.h"
#include "oxa/ae/ae_run.h"
#include "oxa/statistics_input.h"
#include "oxa/tuning_context.h"
#include "tuning/oxad_handler.h"

namespace qvtest {
namespace {

// A tuning context and store of the default tuning, for ae_init itself.
class AeInit : public ::testing::Test {
protected:
    // Builds the two things ae_init works from, without a 3A instance around them. Each test that
    // makes an ae_state frees it itself, before TearDown releases the store and the context it was
    // made from.
    void SetUp() override
    {
        blob_ = DefaultTuningBlob();
        qv_binary_data tuning = View(blob_);
        context_ = oxa_tuning_context_init(&tuning, nullptr, nullptr, nullptr, nullptr);
        ASSERT_NE(context_, nullptr);
        store_ = oxa_statistics_init(nullptr, 80, 60, 1, nullptr, nullptr);
        ASSERT_NE(store_, nullptr);
    }
    void TearDown() override
    {
        oxa_statistics_deinit(store_);
        oxa_tuning_context_deinit(context_);
    }
    // Overwrites a 16-bit field at a byte offset of the exposure record. The copy needs no
    // alignment, and the value stays in the context until it is overwritten or the test ends.
    void Poke16(uint32_t offset, uint16_t v) { std::memcpy(reinterpret_cast<uint8_t*>(context_->records->exposure) + offset, &v, 2); }

    std::vector<uint8_t> blob_;
    oxa_tuning_context* context_ = nullptr;
    oxa_statistics_store* store_ = nullptr;
};

// Each field is zeroed alone and then restored, so a refusal can only come from that field.
TEST_F(AeInit, RefusesTuningItCannotRunOn)
{
    EXPECT_EQ(ae_init(nullptr, nullptr, store_, nullptr, nullptr), nullptr);
    // Kept so the pointer can go back: the loop below writes through it, and TearDown hands the
    // context to its deinit.
    oxa_tuning_records* records = context_->records;
    context_->records = nullptr;
    EXPECT_EQ(ae_init(context_, nullptr, store_, nullptr, nullptr), nullptr);
    context_->records = records;
    // Offsets and widths are in bytes. The damping time is two bytes wide, so clearing four would
    // also wipe the field after it and blur which one caused the refusal.
    const struct {
        const char* what;
        uint32_t offset, width;
    } zeros[] = {
        {"validity word", 8, 4}, {"default exposure", 16, 4}, {"default gain", 20, 4}, {"second default gain", 24, 4},
        {"lower bracket bound", 128, 4}, {"upper bracket bound", 132, 4}, {"damping time", 64, 2},
    };
    for (const auto& z : zeros) {
        SCOPED_TRACE(z.what);
        uint32_t saved = 0;
        uint8_t* p = reinterpret_cast<uint8_t*>(context_->records->exposure) + z.offset;
        std::memcpy(&saved, p, z.width);
        std::memset(p, 0, z.width);
        EXPECT_EQ(ae_init(context_, nullptr, store_, nullptr, nullptr), nullptr);
        std::memcpy(p, &saved, z.width);
    }
    // The control: with every field restored, init succeeds, so the refusals above came from the
    // zeros and not from a context that was unusable anyway.
    ae_state* s = ae_init(context_, nullptr, store_, nullptr, nullptr);
    ASSERT_NE(s, nullptr);
    ae_deinit(s);
}

TEST_F(AeInit, AdoptsAPersistedRecordOnlyAtItsSizeAndVersion)
{
    // One byte longer than a valid record, so the 41-byte case still describes memory that exists.
    // The target is stored low byte first: 0x34 at 36 and 0x12 at 37 read as 0x1234.
    std::vector<uint8_t> record(41, 0);
    record[4] = 2;          // voted 60 Hz
    record[36] = 0x34;      // last target 0x1234
    record[37] = 0x12;
    const uint32_t version = AE_VERSION_WORD;
    const struct {
        const char* what;
        uint32_t size, header;
        bool adopted;
    } cases[] = {
        {"40 bytes", 40, version, true},
        {"39 bytes", 39, version, false},
        {"41 bytes", 41, version, false},
        {"another version", 40, version + 1, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        oxad_module_input in{};
        // The version word sits in the first four header bytes; the rest of the header stays zero.
        std::memcpy(in.header, &c.header, 4);
        in.data.data = record.data();
        in.data.size = c.size;
        oxad_handler h{};
        h.ae = &in;
        ae_state* s = ae_init(context_, &h, store_, nullptr, nullptr);
        ASSERT_NE(s, nullptr);
        // A record of the wrong size or version does not fail init. The module starts with zeros
        // in its place, which is why the rejected cases expect 0 here and not a null state.
        EXPECT_EQ(s->persisted.last_target, c.adopted ? 0x1234u : 0u);
        EXPECT_EQ(s->persisted.voted, c.adopted ? 2u : 0u);
        ae_deinit(s);
    }
}

TEST_F(AeInit, PersistedRecordsAndDefaults)
{
    ae_state* s = ae_init(context_, nullptr, store_, nullptr, nullptr);
    ASSERT_NE(s, nullptr);
    qv_binary_data out{};
    // Record 5 has the 40 bytes that the adoption test requires of a record handed back to init.
    ae_get_oxad_record(&out, s, 5);
    EXPECT_EQ(out.size, 40u);
    EXPECT_NE(out.data, nullptr);
    ae_get_oxad_record(&out, s, 6);
    ASSERT_EQ(out.size, 8u);
    uint32_t pair[2];
    std::memcpy(pair, out.data, 8);
    EXPECT_EQ(pair[0], 0x141030u);
    EXPECT_EQ(pair[1], 0u);
    // An id with no record must clear the output. The same variable still holds record 6 from the
    // call before, so a call that left it untouched would fail here.
    ae_get_oxad_record(&out, s, 7);
    EXPECT_EQ(out.data, nullptr);
    EXPECT_EQ(out.size, 0u);
    // No flash record in the characterisation: one flash entry.
    EXPECT_EQ(s->results->flash_count, 1u);
    EXPECT_EQ(s->results->flicker_mode_used, 3u);
    EXPECT_EQ(s->results->weight_grid->width, 16u);
    EXPECT_EQ(s->results->weight_grid->height, 12u);
    ae_deinit(s);
}

// 1 and 2 are decided modes, 3 is undecided. Tuned 1 with vote 2 gives 2, but tuned 1 with vote 3
// stays 1, and tuned 3 with vote 2 stays 3: a vote never turns an undecided tuning into a decided
// one.
TEST_F(AeInit, TheVoteReplacesATunedFlickerDefaultOnlyWhenBothAreDecided)
{
    const struct {
        uint16_t tuned;
        uint8_t voted;
        uint32_t want;
    } cases[] = {{1, 2, 2}, {2, 1, 1}, {1, 3, 1}, {3, 2, 3}, {1, 1, 1}};
    for (const auto& c : cases) {
        // Two digits in one number: 12 means tuned 1, voted 2.
        SCOPED_TRACE(c.tuned * 10 + c.voted);
        // Has to come before ae_init, which derives default_flicker from this field. Every case
        // writes the field again, so nothing carries over from the case before.
        Poke16(100, c.tuned);
        std::vector<uint8_t> record(40, 0);
        record[4] = c.voted;
        oxad_module_input in{};
        const uint32_t version = AE_VERSION_WORD;
        std::memcpy(in.header, &version, 4);
        in.data = {record.data(), 40};
        oxad_handler h{};
        h.ae = &in;
        ae_state* s = ae_init(context_, &h, store_, nullptr, nullptr);
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(s->default_flicker, c.want);
        ae_deinit(s);
    }
}

TEST(AeRules, ConvergenceBandAndDamping)
{
    // Distances are in stops, negative when the level is under the target: log2(50 / 100) = -1,
    // and log2(104 / 100) = 0.0566. With a total of 50 and a step of 10 there are five steps of
    // the ten, so the -1 is halved to -0.5. Between two different targets the distance is 0, yet
    // that counts as converged only when forced.
    const struct {
        const char* what;
        int32_t level, a, b, total, step;
        int force;
        float distance;
        bool converged;
    } cases[] = {
        {"a stop under", 50, 100, 100, 20000, 1, 0, -1.0f, false},
        {"within two levels", 99, 100, 100, 20000, 1, 0, 0.0f, true},
        {"inside the band between the targets", 110, 100, 120, 20000, 1, 0, 0.0f, false},
        {"inside the band but forced", 110, 100, 120, 20000, 1, 1, 0.0f, true},
        {"a total within ten steps is damped", 50, 100, 100, 50, 10, 0, -0.5f, false},
        {"a total at one step counts as none", 50, 100, 100, 10, 10, 0, 0.0f, true},
        {"small differences are damped", 104, 100, 100, 20000, 1, 0, 0.0566f, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const ae_convergence_result r = ae_convergence(c.level, c.a, c.b, c.total, c.step, 0.032f, c.force);
        EXPECT_NEAR(r.distance, c.distance, 1e-3);
        EXPECT_EQ(r.converged != 0, c.converged);
    }
}

TEST(AeRules, TargetFromTheRatioIsHeldToEightBelowTheKnee)
{
    // The total is scaled by target over level: 127 / 254 halves 10000 to 5000. At level 2 the
    // ratio would be 63.5, so the cap of 8 applies and 1000 becomes 8000.
    ae_metering m{6.0f, 27.0f, 1.0f, 1.0f, 127, 127};
    EXPECT_EQ(ae_exposure_from_ratio(&m, 127, 10000), 10000);
    EXPECT_EQ(ae_exposure_from_ratio(&m, 254, 10000), 5000);
    EXPECT_EQ(ae_exposure_from_ratio(&m, 2, 1000), 8000);   // at or below the lower knee
    EXPECT_EQ(ae_exposure_from_ratio(&m, 1, 0), 1);         // never 0
}

TEST(AeRules, PredictedMeanClipsAtTheTopBin)
{
    // All 100 samples share one bin, so the prediction can be worked by hand: 200 x 2 = 400 is
    // held to 255, 200 x 0.5 = 100, and 50 x 2 = 100.
    std::vector<uint32_t> bins(256, 0);
    bins[200] = 100; // everything in the top half
    EXPECT_EQ(ae_predict_mean(bins.data(), 256, 100, 200.0f, 2.0f), 255);
    EXPECT_EQ(ae_predict_mean(bins.data(), 256, 100, 200.0f, 0.5f), 100);
    bins.assign(256, 0);
    bins[50] = 100;
    EXPECT_EQ(ae_predict_mean(bins.data(), 256, 100, 50.0f, 2.0f), 100);
}

class AeRun : public AeFixture {
protected:
    // Steps back from the result to the ae_state that contains it. This holds only for the pointer
    // that the run call returned; on a copy of the results it would point at unrelated memory. The
    // state is gone once the fixture's handle is released.
    static ae_state* StateOf(const qv_oxa_ae_results* r)
    {
        return reinterpret_cast<ae_state*>(reinterpret_cast<uint8_t*>(const_cast<qv_oxa_ae_results*>(r)) -
                                           offsetof(ae_state, result));
    }
};

TEST_F(AeRun, ExposureCountsOutOfRangeAreRefusedAndLeaveTheResult)
{
    Feed(Exposure(10000));
    const qv_oxa_ae_results* first = Run();
    ASSERT_NE(first, nullptr);
    // Copied out by value because the refused call returns the same object. Comparing through the
    // pointer alone would not notice a total overwritten in place.
    const int32_t total = first->exposures[0].exposure[0].total_target_exposure;
    for (uint32_t count : {0u, 11u}) {
        input_.exposure_count = count;
        qv_oxa_ae_results* out = nullptr;
        EXPECT_EQ(qv_oxa_ae_run(handle_, &input_, &out), 32);
        EXPECT_EQ(out, first);
        EXPECT_EQ(out->exposure_count, 1u);
        EXPECT_EQ(out->exposures[0].exposure[0].total_target_exposure, total);
    }
}

TEST_F(AeRun, ManualTimeAndIsoGiveTheirProduct)
{
    Feed(Exposure(10000));
    // ISO 200 is a gain of 2, so the total is 10000 x 2 = 20000. The time is one whole 50 Hz light
    // period, so the fixture's flicker mode 1 has no reason to move it.
    input_.manual_exposure_time_us = 10000;
    input_.manual_iso = 200;
    const qv_oxa_ae_results* r = Run();
    const qv_oxa_exposure_parameters e = Planned(r);
    EXPECT_EQ(e.total_target_exposure, 20000);
    EXPECT_EQ(e.exposure_time_us, 10000);
    EXPECT_NEAR(e.analog_gain * e.digital_gain, 2.0f, 1e-4);
    EXPECT_EQ(e.iso, 200);
    EXPECT_TRUE(r->exposures[0].converged);
    EXPECT_EQ(r->exposures[0].distance_to_convergence, 0.0f);
}

// Worked for the middle case: scene 4 at 10000 us gives level 4, a quarter of the way from 2 to
// 10, so 15.3 + 0.25 x (203.99 - 15.3) = 62.5, stored as 62 and then limited to 48. At 5000 us the
// level is 2, on the lower knee, which gives 15.
TEST_F(AeRun, MeteringKneesAndLimits)
{
    // The default tuning: lo = 15.3, hi = 48.45, kl = 2, ku = 10, target level 203.99.
    // The exposures keep the scene brightness at 100 or more, where no dark factor applies.
    const struct {
        const char* what;
        float scene;
        int32_t time_us;
        int32_t knees, limited;
    } cases[] = {
        {"a black frame takes the low bound", 4.0f, 5000, 15, 15},
        {"between the knees the low bound and the base target blend", 4.0f, 10000, 62, 48},
        {"a bright frame takes its base target, then the high bound", 100.0f, 10000, 203, 48}, // 0.79999 x 255
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh handle for each case, so no metering history leaks in. SetUp also resets the
        // scene to 100, so the case's scene must be assigned after it.
        TearDown();
        SetUp();
        scene_.assign(scene_.size(), c.scene);
        Feed(Exposure(c.time_us));
        qv_oxa_ae_results* r = Run();
        ASSERT_NE(r, nullptr);
        ae_state* s = StateOf(r);
        // ring_index names the slot to be written next, so the newest entry is one behind it.
        // Adding the ring size first keeps index 0 from going below zero and gives the last slot
        // instead.
        const uint32_t slot = (s->ring_index + AE_METER_RING - 1) % AE_METER_RING;
        EXPECT_EQ(s->ring[slot][AE_RING_A_KNEES].i, c.knees);
        EXPECT_EQ(s->ring[slot][AE_RING_A_LIMITS].i, c.limited);
    }
}

TEST_F(AeRun, ASpotOnTheDarkHalfAsksForMoreExposure)
{
    // A dark half and a bright half: metering the whole frame protects the bright half, a spot
    // on the dark half asks for more exposure; a point outside the frame is no spot.
    const int32_t dark_point[2] = {2048, 4096};
    // Coordinates span 0 to 8192 across the frame whatever the grid size. The dark half ends at
    // 4096, so the point at 2048 lies in its middle, and 8193 is just past the edge.
    const int32_t outside[2] = {8193, 0};
    const qv_oxa_rect backwards = {6000, 0, 100, 8192};
    const struct {
        const int32_t* point;
        const qv_oxa_rect* window;
    } cases[] = {{nullptr, nullptr}, {dark_point, &backwards}, {outside, nullptr}};
    int32_t totals[3];
    for (int i = 0; i < 3; ++i) {
        TearDown();
        SetUp();
        for (uint32_t y = 0; y < kH; ++y)
            for (uint32_t x = 0; x < kW; ++x)
                scene_[y * kW + x] = x < kW / 2 ? 30.0f : 120.0f;
        input_.exposure_point = cases[i].point;
        input_.exposure_window = cases[i].window; // a backwards window is ignored: the point is used
        Feed(Exposure(10000));
        totals[i] = Planned(Run()).total_target_exposure;
    }
    // The first case, with neither point nor window, is the reference. The rejected point must
    // match it exactly, which shows that it fell back to metering the whole frame.
    EXPECT_GT(totals[1], totals[0]);
    EXPECT_EQ(totals[2], totals[0]);
}

TEST_F(AeRun, APlanWalksToTheTargetAndAReissuedPlanHoldsThere)
{
    input_.flicker_mode = 3; // no rounding: the totals follow the targets
    scene_.assign(scene_.size(), 20.0f);
    Feed(Exposure(5000));
    const qv_oxa_ae_results* r = Run();
    ASSERT_EQ(r->exposures[0].plan_length, 4u);
    const qv_oxa_exposure_parameters* e = r->exposures[0].exposure;
    EXPECT_LT(e[0].total_target_exposure, e[1].total_target_exposure);
    EXPECT_LT(e[1].total_target_exposure, e[2].total_target_exposure);
    // Taken by value before the next run, which writes its plan into the same results.
    const int32_t target = e[2].total_target_exposure;
    // The next frame still shows the old exposure: no metering, the plan goes on from its
    // second step and its later steps stay at the target.
    Feed(Exposure(5000));
    r = Run();
    e = r->exposures[0].exposure;
    EXPECT_EQ(e[1].total_target_exposure, target);
    EXPECT_EQ(e[2].total_target_exposure, target);
    // The second step of the old plan, still short of the target, is now the first.
    EXPECT_LT(e[0].total_target_exposure, target);
}

TEST_F(AeRun, DriveCommandsSetAndStepTheLevel)
{
    // The rows depend on their order, since the level carries over from run to run. Command 1 sets
    // 300, 2 and 3 move it by 10 up and down, and 0 puts it at 1000, where a further 2 no longer
    // raises it.
    const struct {
        uint32_t command;
        int32_t level, status;
    } steps[] = {{1, 300, 1}, {2, 310, 2}, {3, 300, 3}, {0, 1000, 2}, {2, 1000, 2}, {7, 1000, 2}, {1, 300, 1}};
    for (const auto& st : steps) {
        SCOPED_TRACE(st.command);
        input_.drive_command = st.command;
        Feed(Exposure(10000));
        const qv_oxa_ae_results* r = Run();
        EXPECT_EQ(r->drive_state->drive_level, st.level);
        EXPECT_EQ(r->drive_state->drive_status, st.status);
    }
}

TEST_F(AeRun, WithoutStatisticsTheDefaultsAlternateAroundTheBase)
{
    qv_oxa_ae_results* out = nullptr;
    // No frame is fed before this run, so the module has only its tuned defaults to plan from.
    input_.exposure_count = 3;
    ASSERT_EQ(qv_oxa_ae_run(handle_, &input_, &out), 0);
    ASSERT_EQ(out->exposure_count, 3u);
    // Base 15000 us at unit gain; bounds 500 and 150000: one step each way, sorted ascending.
    EXPECT_EQ(out->exposures[0].exposure[0].total_target_exposure, 500);
    EXPECT_EQ(out->exposures[1].exposure[0].total_target_exposure, 15000);
    EXPECT_EQ(out->exposures[2].exposure[0].total_target_exposure > 60000, true);
    // Sorting moves the exposures but keeps their index: the base is planned first, as index 0,
    // and ends up in the middle.
    EXPECT_EQ(out->exposures[1].exposure_index, 0u);
}

TEST_F(AeRun, BracketsMeterDarkAndBrightParts)
{
    // At 10000 us the cells equal the scene values, so both halves stay below the clip at 255. The
    // shorter exposure must come first, as with the defaults.
    for (uint32_t y = 0; y < kH; ++y)
        for (uint32_t x = 0; x < kW; ++x)
            scene_[y * kW + x] = x < kW / 2 ? 20.0f : 200.0f;
    input_.exposure_count = 2;
    Feed(Exposure(10000));
    const qv_oxa_ae_results* r = Run();
    ASSERT_EQ(r->exposure_count, 2u);
    EXPECT_LT(r->exposures[0].exposure[0].total_target_exposure, r->exposures[1].exposure[0].total_target_exposure);
}

TEST_F(AeRun, ThePersistedTargetIsWrittenOnlyWithoutCompensation)
{
    Feed(Exposure(10000));
    const qv_oxa_ae_results* r = Run();
    // Copied before the second run replaces the results.
    const uint32_t target = static_cast<uint32_t>(r->exposures[0].exposure[0].total_target_exposure);
    EXPECT_EQ(StateOf(r)->persisted.last_target, target);
    input_.ev_shift = 1.0f;
    Feed(Exposure(10000));
    r = Run();
    // The compensated plan must really differ; otherwise the check below would pass even if the
    // compensated target had been stored.
    EXPECT_NE(static_cast<uint32_t>(r->exposures[0].exposure[0].total_target_exposure), target);
    EXPECT_EQ(StateOf(r)->persisted.last_target, target);
}

}  // namespace
}  // namespace qvtest
