// The statistics store: capacities, frame acceptance, slots, the copies of each part of a frame,
// sensor-event rings, percentile requests and the makernote records of a frame.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "oxa/dsd_features.h"
#include "oxa/maths/grid_resize.h"
#include "oxa/region_statistics.h"
#include "oxa/statistics_derived.h"
#include "oxa/statistics_makernote.h"
#include "statistics_test_util.h"

using qvtest::MknHandle;
using qvtest::one_input;
using qvtest::StatsFrame;
using qvtest::StoreHandle;

// Sizes are capped at 200 x 200 cells and 5 inputs. The reduced size is a third, but not below 24
// x 18: 200 / 3 = 66 and 80 / 3 = 26, while 30 x 20 would give 10 x 6 and is raised.
TEST(StatisticsStoreTest, CapacitiesFollowTheMaxima)
{
    struct Case {
        uint32_t w, h, n;
        uint32_t W, H, N, RW, RH;
    };
    const Case cases[] = {
        {640, 480, 9, 200, 200, 5, 66, 66},
        {30, 20, 1, 30, 20, 1, 24, 18},
        {80, 60, 3, 80, 60, 3, 26, 20},
    };
    for (const Case& c : cases) {
        StoreHandle store(c.w, c.h, c.n);
        ASSERT_NE(store.s, nullptr);
        EXPECT_EQ(store.s->width, c.W);
        EXPECT_EQ(store.s->height, c.H);
        EXPECT_EQ(store.s->inputs, c.N);
        EXPECT_EQ(store.s->reduced_width, c.RW);
        EXPECT_EQ(store.s->reduced_height, c.RH);
    }
    // A store for zero inputs isn't created at all; the caller gets null.
    EXPECT_EQ(oxa_statistics_init(nullptr, 80, 60, 0, nullptr, nullptr), nullptr);
}

// A frame with too many entries or too many grids is refused before any of it is copied, so the
// slot never holds a mixture of two frames.
TEST(StatisticsStoreTest, TooManyInputsRejectTheWholeFrame)
{
    StoreHandle store;
    StatsFrame first(1);
    one_input(first, 8, 6, 50);
    oxa_statistics_slot* view = store.set(first);
    ASSERT_NE(view, nullptr);

    StatsFrame six(2);
    // The indices stay within 0 to 4, so it is the number of entries that causes the refusal and
    // not an index out of range.
    for (uint32_t i = 0; i < 6; ++i)
        six.add_entry(i % 5);
    six.add_rgbs(8, 6);
    EXPECT_EQ(store.set(six), nullptr);
    StatsFrame grids(3);
    // One entry with six grids: the grids are counted separately from the entries.
    grids.add_entry(0);
    for (int i = 0; i < 6; ++i)
        grids.add_rgbs(8, 6);
    EXPECT_EQ(store.set(grids), nullptr);
    // The slot still holds the first frame.
    EXPECT_EQ(view->frame_id, 1u);
    EXPECT_EQ(view->inputs[0].rgbs_grid->cells[0], 50);
}

// Entries and grids are paired by their position in the frame, and the entry's index then picks
// the input. Skipping an entry has to skip its grid too, or the later grids would move to the
// wrong inputs.
TEST(StatisticsStoreTest, EntryWithIndexBeyondTheInputsIsSkippedWithItsGrid)
{
    StoreHandle store;
    StatsFrame f;
    // Index 7 is beyond the largest possible number of inputs, 5. Its 4 x 4 grid and its exposure
    // must not appear anywhere.
    f.add_entry(7, 1111);
    f.add_entry(1, 2222);
    f.add_rgbs(4, 4, {10, 10, 10, 10, 0});
    f.add_rgbs(6, 4, {20, 20, 20, 20, 0});
    oxa_statistics_slot* view = store.set(f);
    ASSERT_NE(view, nullptr);
    // This is the highest index in use plus one, not the number of entries taken: input 0 stays
    // empty and still counts.
    EXPECT_EQ(view->indices_used, 2u);
    EXPECT_EQ(view->inputs[0].rgbs_grid, nullptr);
    EXPECT_EQ(view->inputs[0].exposure, nullptr);
    ASSERT_NE(view->inputs[1].rgbs_grid, nullptr);
    EXPECT_EQ(view->inputs[1].rgbs_grid->width, 6);
    EXPECT_EQ(view->inputs[1].rgbs_grid->cells[0], 20);
    EXPECT_EQ(view->inputs[1].exposure->exposure_time_us, 2222);
}

TEST(StatisticsStoreTest, SameFrameIdKeepsComputedValuesAndANewIdClearsThem)
{
    StoreHandle store;
    StatsFrame f(5);
    one_input(f, 8, 6, 50, 1000);
    oxa_statistics_slot* view = store.set(f);
    // The request matters: it computes the total and stores it in the slot, which is what the
    // repeated id is later expected to keep.
    EXPECT_EQ(oxa_statistics_total_exposure_get(view, 0), 1000u);

    StatsFrame again(5);
    one_input(again, 8, 6, 50, 3000);
    // The copies are renewed even when the id repeats, so the exposure time becomes 3000. The
    // total computed from the old copy stays at 1000 until a new id arrives.
    ASSERT_EQ(store.set(again), view);
    EXPECT_EQ(view->inputs[0].exposure->exposure_time_us, 3000);
    EXPECT_EQ(oxa_statistics_total_exposure_get(view, 0), 1000u);

    // The same frame data with another id. The id alone decides whether computed values are
    // dropped.
    again.frame_id() = 6;
    store.set(again);
    EXPECT_EQ(oxa_statistics_total_exposure_get(view, 0), 3000u);
}

TEST(StatisticsStoreTest, FlashKindsGoToTheSecondSlot)
{
    StoreHandle store;
    StatsFrame plain(1);
    one_input(plain, 8, 6, 40);
    oxa_statistics_slot* slot0 = store.set(plain);

    // Kinds 2 and 3 both go to slot 1, and from there the primary slot can still be reached.
    for (uint32_t code : {2u, 3u}) {
        StatsFrame flash(10 + code);
        one_input(flash, 8, 6, 200);
        flash.set_kind(code);
        oxa_statistics_slot* slot1 = store.set(flash);
        ASSERT_NE(slot1, nullptr);
        EXPECT_NE(slot1, slot0);
        EXPECT_EQ(store.s->last_slot, 1u);
        EXPECT_EQ(oxa_statistics_primary_slot_get(slot1), slot0);
    }
    // The two flash frames have left the plain frame's id and cells as they were.
    EXPECT_EQ(slot0->frame_id, 1u);
    EXPECT_EQ(slot0->inputs[0].rgbs_grid->cells[0], 40);

    StatsFrame other_kind(20);
    one_input(other_kind, 8, 6, 90);
    // Kind 4 isn't one of the flash kinds and replaces the frame in slot 0.
    other_kind.set_kind(4);
    EXPECT_EQ(store.set(other_kind), slot0);
}

// A part that is too large leaves its own pointer null and nothing more. The frame is accepted,
// and the next grid keeps its place at input 1.
TEST(StatisticsStoreTest, OversizedGridsAndHistogramsAreSkippedOneByOne)
{
    StoreHandle store(20, 10, 5);
    StatsFrame f;
    f.add_entry(0);
    f.add_entry(1);
    // One column over the capacity of 20; the second grid fits exactly. The histograms test their
    // limit of 256 bins in the same way.
    f.add_rgbs(21, 10);
    f.add_rgbs(20, 10, {7, 7, 7, 7, 0});
    f.add_histogram(257, 10);
    f.add_histogram(256, 10);
    oxa_statistics_slot* view = store.set(f);
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->inputs[0].rgbs_grid, nullptr);
    ASSERT_NE(view->inputs[1].rgbs_grid, nullptr);
    EXPECT_EQ(view->inputs[0].histogram, nullptr);
    ASSERT_NE(view->inputs[1].histogram, nullptr);
    EXPECT_EQ(view->inputs[1].histogram->bins, 256u);
    // The last bin of the fourth channel holds 255 + 3 x 1000, so neither a shifted channel nor a
    // short copy could pass.
    EXPECT_EQ(view->inputs[1].histogram->channels[3][255], 255u + 3000u);
    EXPECT_EQ(view->inputs[1].histogram->channels[4], nullptr);
}

// The weight grid follows the first RGBS grid's size; a weight grid larger than the store's
// capacity is resized, never copied into the W x H buffer as it stands.
TEST(StatisticsStoreTest, WeightGridIsResizedToTheRgbsGrid)
{
    StoreHandle store(40, 30, 1);
    StatsFrame f;
    one_input(f, 40, 30, 100);
    // 250 x 250 is far more than the 40 x 30 cells the store has room for, so it has to be resized
    // on the way in.
    f.set_weight_grid(250, 250, 3);
    oxa_statistics_slot* view = store.set(f);
    ASSERT_NE(view, nullptr);
    EXPECT_TRUE(view->weight_grid_changed);
    EXPECT_EQ(store.s->weights_rgbs.width, 40);
    EXPECT_EQ(store.s->weights_rgbs.height, 30);
    // The last cell shows that the whole grid was written.
    EXPECT_EQ(store.s->weights_rgbs.cells[40 * 30 - 1], 3);
    // A second copy is kept at a third of the RGBS size: 40 / 3 = 13 and 30 / 3 = 10.
    EXPECT_EQ(store.s->weights_reduced.width, 13);
    EXPECT_EQ(store.s->weights_reduced.height, 10);
    EXPECT_EQ(store.s->weights_reduced.cells[0], 3);

    // The same grid again: a new frame id with unchanged weights is not a change.
    StatsFrame g(2);
    one_input(g, 40, 30, 100);
    // Weights of 5 instead of 3, so this frame does count as a change. The frame after it repeats
    // them and doesn't.
    g.set_weight_grid(40, 30, 5);
    store.set(g);
    EXPECT_TRUE(view->weight_grid_changed);
    EXPECT_EQ(store.s->weights_rgbs.cells[0], 5);
    StatsFrame h(3);
    one_input(h, 40, 30, 100);
    h.set_weight_grid(40, 30, 5);
    store.set(h);
    EXPECT_FALSE(view->weight_grid_changed);
}

TEST(StatisticsStoreTest, AfGridOfAnotherSizeIsResizedToTheRgbsGrid)
{
    StoreHandle store(32, 24, 1);
    StatsFrame f;
    one_input(f, 32, 24, 100);
    // Half the RGBS grid's size each way, with block sizes that differ so that the axes can be
    // told apart.
    qv_oxa_af_grid& af = f.add_af(16, 12, 77);
    af.block_width = 100;
    af.block_height = 30;
    oxa_statistics_slot* view = store.set(f);
    const qv_oxa_af_grid* stored = view->inputs[0].af_grid;
    ASSERT_NE(stored, nullptr);
    EXPECT_EQ(stored->width, 32);
    EXPECT_EQ(stored->height, 24);
    // The block sizes are scaled with the grid: 100 x 32 / 16 = 200 and 30 x 24 / 12 = 60.
    EXPECT_EQ(stored->block_width, 200);
    EXPECT_EQ(stored->block_height, 60);
    EXPECT_EQ(stored->planes[0][32 * 24 - 1], 77);

    // Copied as it stands at the stored size; an absent plane is absent, and comes back later.
    StatsFrame g(2);
    one_input(g, 32, 24, 100);
    // Without a second plane the stored pointer has to be null, or readers would take the previous
    // frame's values for this frame's.
    g.add_af(32, 24, 5, true, false);
    store.set(g);
    EXPECT_EQ(stored->planes[1], nullptr);
    EXPECT_EQ(stored->planes[0][0], 5);
    StatsFrame h(3);
    one_input(h, 32, 24, 100);
    h.add_af(32, 24, 9);
    store.set(h);
    // The plane is back after having been null, so the store can't rely on the visible pointer to
    // find its buffer again.
    ASSERT_NE(stored->planes[1], nullptr);
    EXPECT_EQ(stored->planes[1][0], 9);

    // Too large to resize into and without RGBS grid: the capacity size.
    StatsFrame big(4);
    big.add_entry(0);
    // 64 x 48 is twice the capacity each way. Without an RGBS grid to follow, the store's own 32 x
    // 24 is the target.
    big.add_af(64, 48, 1);
    store.set(big);
    EXPECT_EQ(stored->width, 32);
    EXPECT_EQ(stored->height, 24);
}

// AF planes of half the RGBS grid's size each way (copied by doubling) and of other sizes
// (resized) hold what the nearest-neighbour resize gives, cell for cell.
TEST(StatisticsStoreTest, ResizedAfPlanesAreTheNearestNeighbourResize)
{
    const struct {
        // RGBS size first, then AF size. Nine cases double both sides. The three others are 200 x
        // 199 and 199 x 200 from 100 x 100, and 150 x 150 from 50 x 50, which need the general
        // resize.
        uint16_t rw, rh, aw, ah;
    } cases[] = {{4, 4, 2, 2},         {6, 4, 3, 2},        {4, 14, 2, 7},       {80, 60, 40, 30},
                 {200, 200, 100, 100}, {198, 200, 99, 100}, {200, 199, 100, 100}, {150, 150, 50, 50},
                 {34, 200, 17, 100},   {96, 4, 48, 2},      {200, 6, 100, 3},    {199, 200, 100, 100}};
    for (const auto& c : cases) {
        StoreHandle store(c.rw, c.rh, 1);
        StatsFrame f;
        one_input(f, c.rw, c.rh, 100);
        f.add_af(c.aw, c.ah, 0);
        // Varied values, because a uniform plane would look right even if cells were taken from
        // the wrong place. The seed changes with the size.
        f.fill_af_texture(0, 3, 1 << 30, c.aw * 7u + c.ah, 0);
        const qv_oxa_statistics_input* in = f.input();
        oxa_statistics_slot* view = store.set(f);
        const qv_oxa_af_grid* stored = view->inputs[0].af_grid;
        ASSERT_NE(stored, nullptr);
        ASSERT_EQ(stored->width, c.rw);
        ASSERT_EQ(stored->height, c.rh);
        std::vector<uint32_t> expected(size_t(c.rw) * c.rh);
        for (int p = 0; p < 2; ++p) {
            // The reference is made from the frame's own planes, which the store has read but not
            // changed.
            ASSERT_EQ(resize_2d_array_uint32_nearest(reinterpret_cast<const uint32_t*>(in->af_grids[0]->planes[p]),
                                                     c.aw, c.ah, expected.data(), c.rw, c.rh),
                      0);
            ASSERT_NE(stored->planes[p], nullptr);
            // Compares the whole plane, so a wrong last row or column at an odd size is found as
            // well.
            ASSERT_EQ(std::memcmp(stored->planes[p], expected.data(), expected.size() * sizeof(uint32_t)), 0)
                << c.rw << "x" << c.rh << " from " << c.aw << "x" << c.ah;
        }
    }
}

TEST(StatisticsStoreTest, FramePartsAreCopiedAndClamped)
{
    oxa_statistics_calibration calibration{};
    // Just the size of the shading grid is set; the rest of the calibration stays zero.
    calibration.shading_width = 8;
    calibration.shading_height = 6;
    StoreHandle store(80, 60, 1, &calibration);
    StatsFrame f;
    one_input(f, 8, 6, 100);
    qv_oxa_isp_parameters& isp = f.isp();
    isp.wb_gains[0] = 1.0f;
    isp.wb_gains[1] = 2.0f;
    isp.wb_gains[2] = 3.0f;
    isp.wb_gains[3] = 2.0f;
    // Out of range on purpose: left below 0, right above 8192 and bottom above top.
    f.add_face(-5, 100, 9000, 50, 42);
    f.set_white_point(0.31f, 0.33f);
    f.set_shading(16, 12, 1.5f);
    oxa_statistics_slot* view = store.set(f);
    ASSERT_NE(view, nullptr);
    // Gains 0 and 3 are both replaced by their mean, (1 + 2) / 2 = 1.5. The other two are copied
    // unchanged.
    EXPECT_FLOAT_EQ(view->isp_parameters->wb_gains[0], 1.5f);
    EXPECT_FLOAT_EQ(view->isp_parameters->wb_gains[3], 1.5f);
    EXPECT_FLOAT_EQ(view->isp_parameters->wb_gains[1], 2.0f);
    ASSERT_NE(view->roi_list, nullptr);
    const qv_oxa_roi& roi = view->roi_list->entries[0];
    EXPECT_EQ(roi.left, 0);
    EXPECT_EQ(roi.top, 100);
    EXPECT_EQ(roi.right, 8192);
    // The bottom of 50 is raised to the top of 100. The ROI becomes empty instead of inverted, so
    // its height can't be negative.
    EXPECT_EQ(roi.bottom, 100);
    ASSERT_NE(view->white_point, nullptr);
    EXPECT_FLOAT_EQ(view->white_point->x, 0.31f);
    // The shading planes are larger than the characterisation's grid: resized to it.
    EXPECT_EQ(store.s->shading.record.width, 8);
    EXPECT_EQ(store.s->shading.record.height, 6);
    // Cell 47 is the last of 8 x 6, in the fourth plane.
    EXPECT_FLOAT_EQ(store.s->shading.record.planes[3][47], 1.5f);

    // A new frame without ROIs, white point or ISP parameters: the ISP copy stays visible.
    StatsFrame g(2);
    one_input(g, 8, 6, 100);
    store.set(g);
    // ROIs and the white point belong to one frame and disappear with it, unlike the ISP
    // parameters checked below.
    EXPECT_EQ(view->roi_list, nullptr);
    EXPECT_EQ(view->white_point, nullptr);
    EXPECT_FLOAT_EQ(view->isp_parameters->wb_gains[2], 3.0f);
}

// The two kinds of list differ when more than 20 events arrive in one call: list 0 keeps the
// oldest 20 and the short list keeps the newest 20.
TEST(StatisticsStoreTest, EventRingsKeepTheFirstOrTheLastTwenty)
{
    StoreHandle store;
    std::vector<qv_oxa_sensor_event> events(25);
    std::vector<qv_oxa_sensor_event_short> shorts(25);
    for (uint64_t i = 0; i < 25; ++i) {
        events[i].timestamp = 100 + i;
        shorts[i].timestamp = 100 + i;
    }
    qv_oxa_sensor_events in{};
    in.lists[0] = {events.data(), 25, 0};
    in.short_list = {shorts.data(), 25, 0};
    // A missing store is an error, 32, but missing events are simply nothing to do and give 0.
    EXPECT_EQ(oxa_sensor_events_set_internal(nullptr, &in), 32);
    EXPECT_EQ(oxa_sensor_events_set_internal(store.s, nullptr), 0);
    ASSERT_EQ(oxa_sensor_events_set_internal(store.s, &in), 0);
    EXPECT_EQ(store.s->events_stored[0], 20u);
    // Index 3 counts the short list, which shares the counter array with the other lists.
    EXPECT_EQ(store.s->events_stored[3], 20u);
    std::vector<uint64_t> first, fourth;
    for (uint32_t i = 0; i < 20; ++i) {
        first.push_back(store.s->event_rings[0][i].timestamp);
        fourth.push_back(store.s->short_ring[i].timestamp);
    }
    // Sorted first, because a ring gives no promise about the position at which an event is
    // stored.
    std::sort(first.begin(), first.end());
    std::sort(fourth.begin(), fourth.end());
    // 25 events from 100 to 124: the first 20 end at 119, the last 20 begin at 105.
    EXPECT_EQ(first.front(), 100u);
    EXPECT_EQ(first.back(), 119u);
    EXPECT_EQ(fourth.front(), 105u);
    EXPECT_EQ(fourth.back(), 124u);

    // Newest first, stopped by the lowest timestamp.
    StatsFrame f;
    one_input(f, 8, 6, 100);
    oxa_statistics_slot* view = store.set(f);
    qv_oxa_sensor_event out[20];
    // The read starts at 119 and goes down to 115, the lowest timestamp allowed, which is
    // included: five events.
    EXPECT_EQ(oxa_sensor_events_get(view, 115, 0, 20, out), 5u);
    EXPECT_EQ(out[0].timestamp, 119u);
    EXPECT_EQ(out[4].timestamp, 115u);
    EXPECT_EQ(oxa_sensor_events_get(view, 0, 117, 20, out), 0u);
}

// With fewer events stored than asked for, the unused ring places are returned as zero events and
// are counted too. A caller has to look at the timestamps to tell them apart.
TEST(StatisticsStoreTest, FewerStoredEventsThanAskedGiveZeroSlots)
{
    StoreHandle store;
    std::vector<qv_oxa_sensor_event> events(3);
    for (uint64_t i = 0; i < 3; ++i)
        events[i].timestamp = 10 + i;
    qv_oxa_sensor_events in{};
    in.lists[0] = {events.data(), 3, 0};
    oxa_sensor_events_set_internal(store.s, &in);
    StatsFrame f;
    one_input(f, 8, 6, 100);
    oxa_statistics_slot* view = store.set(f);
    qv_oxa_sensor_event out[20];
    // Three real events and 17 zero ones. A zero timestamp isn't below the limit of 0, so the read
    // doesn't stop at them.
    EXPECT_EQ(oxa_sensor_events_get(view, 0, 0, 20, out), 20u);
    EXPECT_EQ(out[0].timestamp, 12u);
    EXPECT_EQ(out[2].timestamp, 10u);
    EXPECT_EQ(out[3].timestamp, 0u);
    // With 11 as the limit the read ends at the event of 10, before it gets to the empty places.
    EXPECT_EQ(oxa_sensor_events_get(view, 11, 0, 20, out), 2u);
}

// A list holds up to 20 different fractions in ascending order, whatever order they were asked for
// in.
TEST(StatisticsStoreTest, PercentileRequestsAreSortedAndDeduplicated)
{
    StoreHandle store;
    EXPECT_EQ(oxa_statistics_request_percentile(store.s, 0, 0.5f), 0);
    EXPECT_EQ(oxa_statistics_request_percentile(store.s, 0, 0.5f), 0);
    EXPECT_EQ(oxa_statistics_request_percentile(store.s, 0, 0.1f), 0);
    EXPECT_EQ(store.s->percentiles[0].count, 2u);
    EXPECT_FLOAT_EQ(store.s->percentiles[0].fractions[0], 0.1f);
    EXPECT_FLOAT_EQ(store.s->percentiles[0].fractions[1], 0.5f);
    // 18 new fractions from 0.6 to 0.77 on top of the two above fill the list.
    for (int i = 0; i < 18; ++i)
        EXPECT_EQ(oxa_statistics_request_percentile(store.s, 0, 0.6f + 0.01f * i), 0);
    EXPECT_EQ(store.s->percentiles[0].count, 20u);
    // A new fraction no longer fits and answers 32, but one that is already listed still succeeds:
    // the search for a duplicate comes before the check for room.
    EXPECT_EQ(oxa_statistics_request_percentile(store.s, 0, 0.99f), 32);
    EXPECT_EQ(oxa_statistics_request_percentile(store.s, 0, 0.5f), 0);
    // There are lists 0 to 2, so 3 is out of range.
    EXPECT_EQ(oxa_statistics_request_percentile(store.s, 3, 0.5f), 32);
    EXPECT_EQ(oxa_statistics_request_percentile(nullptr, 0, 0.5f), 32);
}

TEST(StatisticsInputTest, RgbsGridRecordsUseEachGridsOwnSize)
{
    StoreHandle store;
    {
        MknHandle mkn;
        StatsFrame f;
        f.add_entry(0);
        f.add_entry(1);
        f.add_rgbs(8, 6);
        f.add_rgbs(4, 3);
        store.set(f, mkn.h);
        // Five bytes per cell: 240 for the first grid and 60 for the second. Using the first
        // grid's size for both would read past the end of the smaller one.
        EXPECT_EQ(mkn.size_of(QV_MKN_FORMAT_U8, OXA_MKN_RGBS_GRID), 8 * 6 * 5);
        EXPECT_EQ(mkn.size_of(QV_MKN_FORMAT_U8, OXA_MKN_RGBS_GRID_SECOND), 4 * 3 * 5);
        const std::vector<uint8_t> size = mkn.payload(QV_MKN_FORMAT_U16, OXA_MKN_RGBS_SIZE);
        // Two 16-bit values, width and height. Bytes 0 and 2 are their low bytes in little-endian
        // order.
        ASSERT_EQ(size.size(), 4u);
        EXPECT_EQ(size[0], 8);
        EXPECT_EQ(size[2], 6);
    }
    {
        MknHandle mkn;
        StatsFrame f;
        for (uint32_t i = 0; i < 3; ++i) {
            f.add_entry(i);
            f.add_rgbs(8, 6);
        }
        store.set(f, mkn.h);
        EXPECT_EQ(mkn.size_of(QV_MKN_FORMAT_U8, OXA_MKN_RGBS_GRID), 8 * 6 * 5);
        // With three grids the second record isn't written; -1 is the helper's answer for a record
        // that is absent.
        EXPECT_EQ(mkn.size_of(QV_MKN_FORMAT_U8, OXA_MKN_RGBS_GRID_SECOND), -1);
    }
}

// The AF grid is the same in both rounds. Whether the frame has an entry decides alone if the
// header, the plane and the exposure are logged.
TEST(StatisticsInputTest, AfGridIsLoggedOnlyWithFrameParameterEntries)
{
    StoreHandle store;
    for (bool with_entry : {false, true}) {
        MknHandle mkn;
        StatsFrame f;
        if (with_entry)
            f.add_entry(0);
        f.add_af(8, 6, 3, true, false);
        store.set(f, mkn.h);
        EXPECT_EQ(mkn.size_of(QV_MKN_FORMAT_U16, OXA_MKN_AF_GRID_HEADER), with_entry ? 8 : -1);
        // 48 cells of 4 bytes, 192 in all. The second plane is absent from the frame, so it has no
        // record in either round.
        EXPECT_EQ(mkn.size_of(QV_MKN_FORMAT_S32, OXA_MKN_AF_PLANE_1), with_entry ? 8 * 6 * 4 : -1);
        EXPECT_EQ(mkn.size_of(QV_MKN_FORMAT_S32, OXA_MKN_AF_PLANE_2), -1);
        EXPECT_EQ(mkn.size_of(QV_MKN_FORMAT_U8, OXA_MKN_EXPOSURE), with_entry ? 28 : -1);
    }
}

// The channel totals count samples, far more than the bins the arrays hold: the bin records take
// the bin count. The record itself carries no process addresses.
TEST(StatisticsInputTest, HistogramRecordsTakeTheBinCountAndNoPointers)
{
    StoreHandle store;
    MknHandle mkn;
    StatsFrame f;
    f.add_entry(0);
    // 64 bins but 4800 samples. A record sized by the total would read 4800 values from an array
    // of 64.
    f.add_histogram(64, 4800);
    store.set(f, mkn.h);
    const std::vector<uint8_t> record = mkn.payload(QV_MKN_FORMAT_U8, OXA_MKN_HISTOGRAM_RECORD);
    ASSERT_EQ(record.size(), 80u);
    qv_oxa_histogram logged;
    std::memcpy(&logged, record.data(), sizeof logged);
    EXPECT_EQ(logged.bins, 64u);
    EXPECT_EQ(logged.totals[2], 4800u);
    for (uint32_t ch = 0; ch < QV_OXA_HISTOGRAM_CHANNELS; ++ch)
        EXPECT_EQ(logged.channels[ch], nullptr);
    for (uint16_t name = OXA_MKN_HISTOGRAM_CHANNEL_0; name <= OXA_MKN_HISTOGRAM_CHANNEL_3; ++name)
        EXPECT_EQ(mkn.size_of(QV_MKN_FORMAT_U32, name), 64 * 4);

    // A second handle, so that the records of the first frame can't answer for this one.
    MknHandle big;
    StatsFrame g(2);
    g.add_entry(0);
    g.add_histogram(257, 10);
    store.set(g, big.h);
    EXPECT_EQ(big.size_of(QV_MKN_FORMAT_U8, OXA_MKN_HISTOGRAM_RECORD), 80);
    // A histogram with more than 256 bins is logged as a record, but its channel arrays are left
    // out.
    EXPECT_EQ(big.size_of(QV_MKN_FORMAT_U32, OXA_MKN_HISTOGRAM_CHANNEL_0), -1);
}

// Logging comes before the frame is accepted, so the records of a refused frame are still there.
// The refusal itself isn't an error: the call answers 0 and hands back a null slot.
TEST(StatisticsInputTest, RejectedFrameIsStillLoggedAndNullArgumentsAnswer32)
{
    StoreHandle store(80, 60, 1);
    MknHandle mkn;
    StatsFrame f;
    f.add_entry(0);
    // Two entries for a store with one input cause the refusal.
    f.add_entry(0);
    f.add_rgbs(8, 6);
    f.set_weight_grid(4, 3, 2);
    // Starts as a non-null value that is never dereferenced, so the null expected below must have
    // been written by the call.
    oxa_statistics_slot* slot = reinterpret_cast<oxa_statistics_slot*>(1);
    EXPECT_EQ(oxa_statistics_take(store.s, mkn.h, f.input(), &slot), 0);
    EXPECT_EQ(slot, nullptr);
    EXPECT_EQ(mkn.size_of(QV_MKN_FORMAT_U8, OXA_MKN_RGBS_GRID), 8 * 6 * 5);
    EXPECT_EQ(mkn.size_of(QV_MKN_FORMAT_U8, OXA_MKN_WEIGHTS), 12);
    EXPECT_EQ(mkn.size_of(QV_MKN_FORMAT_U16, OXA_MKN_WEIGHTS_SIZE), 4);
    EXPECT_EQ(oxa_statistics_take(store.s, mkn.h, nullptr, &slot), 32);
    EXPECT_EQ(oxa_statistics_take(store.s, mkn.h, f.input(), nullptr), 32);
}

TEST(StatisticsStoreTest, CreationLogsTheCalibratedColourMatrices)
{
    // Two light sources of 84 bytes; the second matrix of each holds 65536 x (k + 1).
    std::vector<uint8_t> lights(2 * 84, 0);
    for (int l = 0; l < 2; ++l)
        for (int k = 0; k < 9; ++k) {
            const int32_t v = 65536 * (k + 1) * (l + 1);
            // The second matrix starts at byte 44, right after the 36 bytes of the first one at
            // byte 8.
            std::memcpy(&lights[l * 84 + 44 + 4 * k], &v, 4);
        }
    float further[2 * 9] = {};
    oxa_ccm_set_entry sets[1] = {};
    sets[0].matrix[0] = 7.0f;
    sets[0].matrices = further;
    oxa_statistics_calibration c{};
    c.colour_matrices = {2, lights.data()};
    // One set with two further matrices, so the store sees two tuned matrices in total beside the
    // set's own.
    c.tuned_matrix_sets = {1, 2, sets};
    MknHandle mkn;
    StoreHandle store(80, 60, 1, &c, mkn.h);
    const std::vector<uint8_t> ccm = mkn.payload(QV_MKN_FORMAT_FLOAT, OXA_MKN_CCM_LIGHTS);
    ASSERT_EQ(ccm.size(), 18u * 4);
    float values[18];
    std::memcpy(values, ccm.data(), sizeof values);
    EXPECT_FLOAT_EQ(values[0], 1.0f);
    // The last value is element 9 of the second light: 9 x 2 = 18. All values are logged as
    // floats, after the division by 65536.
    EXPECT_FLOAT_EQ(values[17], 18.0f);
    EXPECT_EQ(mkn.size_of(QV_MKN_FORMAT_FLOAT, OXA_MKN_CCM_SETS), -1);
    // 27 floats: 9 for the set's own matrix and 2 x 9 for its further ones.
    EXPECT_EQ(mkn.size_of(QV_MKN_FORMAT_FLOAT, OXA_MKN_CCM_SETS_TUNED), 27 * 4);
    // The slots' light-source matrix tables hold one identity per tuned matrix.
    EXPECT_EQ(store.s->data[0].light_matrices.count, 2u);
    // Element 4 of the second matrix, the middle of its diagonal.
    EXPECT_FLOAT_EQ(store.s->data[1].light_matrices.matrices[9 + 4], 1.0f);
}

// Frames of random shapes (grids up to 1.5 times the capacity, AF grids of one row or column,
// histograms of up to 400 bins, weight and shading grids of any size, out-of-range ROIs and
// indices), each followed by every accessor. Under the address sanitizer any read or write past
// a buffer the store sized at creation fails here.
TEST(StatisticsStoreTest, RandomFrameShapesStayInsideTheBuffers)
{
    uint32_t state = 17;
    auto next = [&state](uint32_t range) {
        state = state * 1664525u + 1013904223u;
        // A range of 0 answers 0, since the remainder by zero is undefined.
        return range == 0 ? 0u : (state >> 8) % range;
    };
    oxa_statistics_calibration cal{};
    cal.shading_width = 12;
    cal.shading_height = 9;
    StoreHandle store(48, 36, 3, &cal);
    for (uint32_t f = 0; f < 3; ++f)
        oxa_statistics_request_percentile(store.s, f, 0.5f);
    for (uint64_t round = 0; round < 300; ++round) {
        // Each id is used for two rounds, so both paths run: a new id that clears the computed
        // values and a repeated one that keeps them next to new copies.
        StatsFrame frame(round / 2 + 1, 1000 * round);
        const uint32_t inputs = 1 + next(3);
        for (uint32_t i = 0; i < inputs; ++i) {
            // Indices run from 0 to 4 in a store with three inputs, so some entries are skipped
            // and some name the same input twice.
            frame.add_entry(next(5), static_cast<int32_t>(next(200000)), 1.0f + next(8));
            // 0 to 72 columns and 0 to 54 rows against a capacity of 48 x 36; empty grids occur as
            // well.
            frame.add_rgbs(static_cast<uint16_t>(next(73)), static_cast<uint16_t>(next(55)));
            const uint16_t aw = static_cast<uint16_t>(next(4) == 0 ? 1 : next(80));
            const uint16_t ah = static_cast<uint16_t>(next(4) == 0 ? 1 : next(60));
            frame.add_af(aw, ah, static_cast<int32_t>(next(100000)), next(3) != 0, next(2) != 0);
            frame.add_histogram(next(400), next(100000));
        }
        for (size_t i = 0; i < inputs; ++i)
            frame.fill_bright_top(i, static_cast<uint16_t>(next(20)), static_cast<uint8_t>(next(256)),
                                  static_cast<uint8_t>(next(200)));
        if (next(2))
            frame.set_weight_grid(static_cast<uint16_t>(next(300)), static_cast<uint16_t>(next(300)),
                                  static_cast<uint8_t>(next(6)));
        for (uint32_t k = next(14); k > 0; --k) {
            // Corners from -2000 to 9999 reach past both ends of the 0 to 8192 space, and equal
            // corners give faces without area.
            const int32_t l = static_cast<int32_t>(next(12000)) - 2000, t = static_cast<int32_t>(next(12000)) - 2000;
            frame.add_face(l, t, l + static_cast<int32_t>(next(6000)), t + static_cast<int32_t>(next(6000)), k);
        }
        if (next(2))
            frame.set_shading(static_cast<uint16_t>(next(30)), static_cast<uint16_t>(next(30)), 1.0f);
        // A third of the rounds are of a flash kind, so the second slot is filled and read too.
        if (next(3) == 0)
            frame.set_kind(2 + next(2));
        const qv_oxa_statistics_input* in = frame.input();
        const_cast<qv_oxa_statistics_input*>(in)->roi_orientation = next(8);
        MknHandle mkn;
        oxa_statistics_slot* view = nullptr;
        // A refused frame also answers 0, so the null check after this is what keeps the accessors
        // from being called without a slot.
        ASSERT_EQ(oxa_statistics_take(store.s, mkn.h, in, &view), 0);
        if (view == nullptr)
            continue;
        // Index 3 is one past the last input, so the accessors have to cope with it as well.
        for (uint32_t i = 0; i < 4; ++i) {
            oxa_statistics_frame_get(view, i);
            oxa_statistics_total_exposure_get(view, i);
            oxa_statistics_roi_get(view, i);
            oxa_statistics_luma_range_get(view, static_cast<uint8_t>(next(128)), 255, i);
        }
        oxa_statistics_brightness_filtered_get(view);
        oxa_statistics_is_low_light(view);
        oxa_statistics_af_motion_get(view);
        oxa_statistics_frame_difference_get(view);
        oxa_statistics_dsd_features_get(view);
        // The left edge may lie beyond 8192 and the bottom may be 0, which leaves rectangles
        // without cells among the requests.
        const int32_t rect[4] = {static_cast<int32_t>(next(9000)), 0, 8192, static_cast<int32_t>(next(9000))};
        oxa_statistics_rect_get(view, rect);
        EXPECT_LE(view->indices_used, 3u);
    }
}
