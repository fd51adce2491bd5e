#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "qv/qv_mkn.h"

namespace {

// Adders that keep resizing their records (every round moves them to the section's end) race
// with threads that finish the blob; afterwards every record holds its last payload.
TEST(MakernoteThreadTest, ConcurrentAddsAndPreparesKeepEveryRecord)
{
    constexpr int kAdders = 4;
    constexpr int kNames = 40;
    constexpr uint32_t kRounds = 150;
    qv_mkn* m = qv_mkn_init(1, 56000, 0x1B000);
    ASSERT_NE(m, nullptr);

    std::atomic<bool> adding{true};
    // Adders wait for both preparers, so the two overlap however the threads are scheduled.
    std::atomic<int> preparing{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kAdders; ++t) {
        threads.emplace_back([m, t, &preparing] {
            while (preparing.load() < 2)
                std::this_thread::yield();
            for (uint32_t round = 0; round < kRounds; ++round) {
                for (int n = 0; n < kNames; ++n) {
                    const uint32_t name = static_cast<uint32_t>(t * 100 + n) | (n % 2 ? QV_MKN_SECTION2 : 0);
                    const uint32_t values[3] = {static_cast<uint32_t>(t), static_cast<uint32_t>(n), round};
                    qv_mkn_add_record(m, 6, name, values, 2 + round % 2, nullptr);
                }
            }
        });
    }
    std::atomic<int> prepared{0};
    for (int p = 0; p < 2; ++p) {
        threads.emplace_back([m, p, &adding, &prepared, &preparing] {
            preparing.fetch_add(1);
            for (int k = 0; k < 2000 && (k == 0 || adding.load()); ++k) {
                qv_binary_data blob = qv_mkn_prepare(m, p == 0 ? 0 : static_cast<int32_t>(QV_MKN_SECTION2));
                if (blob.data != nullptr && blob.size >= 24)
                    prepared.fetch_add(1);
                std::this_thread::yield();
            }
        });
    }
    for (int t = 0; t < kAdders; ++t)
        threads[t].join();
    adding.store(false);
    for (size_t i = kAdders; i < threads.size(); ++i)
        threads[i].join();
    EXPECT_GT(prepared.load(), 0);

    qv_binary_data blob = qv_mkn_prepare(m, static_cast<int32_t>(QV_MKN_SECTION2));
    ASSERT_TRUE(qv_mkn_is_valid(&blob, QV_MKN_MAGIC));
    int32_t count = 0;
    ASSERT_EQ(qv_mkn_get_record_headers(&blob, &count, nullptr), 0);
    EXPECT_EQ(count, kAdders * kNames + 1) << "every record and the filler";
    const uint32_t last = kRounds - 1;  // odd: three values
    for (int t = 0; t < kAdders; ++t) {
        for (int n = 0; n < kNames; ++n) {
            qv_mkn_record_header q{12, 6, 0, static_cast<uint16_t>(t * 100 + n)};
            uint32_t values[3] = {};
            ASSERT_EQ(qv_mkn_get_record(&blob, nullptr, &q, values), 0) << t << "/" << n;
            EXPECT_EQ(values[0], static_cast<uint32_t>(t));
            EXPECT_EQ(values[1], static_cast<uint32_t>(n));
            EXPECT_EQ(values[2], last);
        }
    }
    qv_mkn_uninit(m);
}

}  // namespace
