// Concurrent statistics sets and accessor reads on one store: the slot mutexes make each
// derived value computed once per frame while frames keep arriving. Run under the thread
// sanitizer (label threads).

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "oxa/dsd_features.h"
#include "oxa/region_statistics.h"
#include "oxa/statistics_derived.h"
#include "statistics_test_util.h"

using qvtest::StatsFrame;
using qvtest::StoreHandle;

TEST(StatisticsThreadsTest, ConcurrentSetAndGet)
{
    // The frames set below alternate between the two slots, so the two views cover the whole
    // store.
    StoreHandle store(80, 60, 2);
    ASSERT_EQ(oxa_statistics_request_percentile(store.s, 0, 0.5f), 0);
    // The view of each slot is fixed for the store's life.
    std::vector<StatsFrame> frames;
    for (int i = 0; i < 4; ++i) {
        frames.emplace_back(i + 1, 1000 + 33000 * i);
        // Taken after emplace_back, which may reallocate the vector and invalidate earlier
        // references.
        StatsFrame& f = frames.back();
        f.add_entry(0, 10000 + 1000 * i);
        f.add_entry(1);
        f.add_rgbs(80, 60);
        f.add_rgbs(40, 30);
        f.fill_bright_top(0, 20, static_cast<uint8_t>(150 + 20 * i), 40);
        f.add_af(80, 60, 1000);
        f.fill_af_texture(0, 1000, 5000, 3 + i, i);
        f.set_weight_grid(16, 12, static_cast<uint8_t>(1 + i));
        f.add_face(1000, 1000, 4000, 5000);
        if (i == 3)
            f.set_kind(2);
        f.input();
    }
    // Both slots hold a frame before any thread starts, so the readers have valid views from their
    // first pass.
    oxa_statistics_slot* slot0 = store.set(frames[0]);
    oxa_statistics_slot* slot1 = store.set(frames[3]);
    ASSERT_NE(slot0, nullptr);
    ASSERT_NE(slot1, nullptr);

    std::atomic<bool> stop{false};
    std::thread writer([&] {
        for (int n = 0; n < 300; ++n) {
            // Once the threads run, only the writer touches the frames. Even n uses frames 0 and 2
            // for slot0, odd n frames 1 and 3 for slot1.
            StatsFrame& f = frames[n % 4];
            f.frame_id() = 100 + n;
            oxa_statistics_slot* slot = nullptr;
            oxa_statistics_take(store.s, nullptr, f.input(), &slot);
            qv_oxa_sensor_event e{};
            e.timestamp = 1000 + n;
            qv_oxa_sensor_events events{};
            events.lists[0] = {&e, 1, 0};
            oxa_sensor_events_set_internal(store.s, &events);
        }
        // Set only after the last take, so the readers can overlap the whole run of 300 frames.
        stop = true;
    });
    auto reader = [&](oxa_statistics_slot* view) {
        uint64_t sink = 0;
        // The values change as frames arrive, so they are only summed and not compared one by one.
        while (!stop) {
            sink += oxa_statistics_total_exposure_get(view, 0);
            sink += oxa_statistics_brightness_get(view);
            sink += oxa_statistics_is_low_light(view);
            sink += oxa_statistics_af_motion_get(view);
            sink += oxa_statistics_frame_difference_get(view);
            sink += oxa_statistics_frame_get(view, 1) != nullptr;
            sink += oxa_statistics_luma_grid_get(view, 0) != nullptr;
            sink += oxa_statistics_dsd_features_get(view) != nullptr;
            sink += oxa_statistics_roi_get(view, 0) != nullptr;
            qv_oxa_sensor_event out[20];
            sink += oxa_sensor_events_get(view, 0, 0, 20, out);
        }
        return sink;
    };
    uint64_t a = 0, b = 0;
    // Each reader writes its own result variable, and the main thread reads both only after the
    // joins.
    std::thread r0([&] { a = reader(slot0); });
    std::thread r1([&] { b = reader(slot1); });
    // The writer ends by itself and raises the flag that lets both reader loops finish.
    writer.join();
    r0.join();
    r1.join();
    EXPECT_GT(a + b, 0u);
    // The writer's takes start again at slot0, so its last one there is n = 298, the highest even
    // n below 300, giving frame id 398.
    EXPECT_EQ(slot0->frame_id, 100u + 298u);
}
