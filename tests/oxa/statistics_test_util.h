/*
 * Gives the statistics tests owning wrappers around the C handles of a statistics store and a
 * makernote, plus a helper that fills a simple input frame. A test builds a frame, passes it
 * through the store wrapper to get a slot, and can then read back records from the makernote. Both
 * wrappers release their handle on destruction, so slots and handles taken from them must not be
 * used after that.
 */
#ifndef QV_TESTS_OXA_STATISTICS_TEST_UTIL_H
#define QV_TESTS_OXA_STATISTICS_TEST_UTIL_H

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "oxa/statistics_input.h"
#include "oxa/statistics_store.h"
#include "qv/qv_mkn.h"
#include "support/stats_generator.h"

namespace qvtest {

struct StoreHandle {
    StoreHandle(uint32_t w = 80, uint32_t h = 60, uint32_t n = 5, const oxa_statistics_calibration* c = nullptr,
                qv_mkn* mkn = nullptr)
        : s(oxa_statistics_init(c, w, h, n, mkn, nullptr))
    {
    }
    ~StoreHandle() { oxa_statistics_deinit(s); }
    // A copy would hold the same pointer and deinitialise the store twice.
    StoreHandle(const StoreHandle&) = delete;
    StoreHandle& operator=(const StoreHandle&) = delete;
    oxa_statistics_slot* set(StatsFrame& f, qv_mkn* mkn = nullptr)
    {
        // Stays null unless the take fills it in; EXPECT_EQ does not stop the test, so callers
        // that dereference the result should check it first.
        oxa_statistics_slot* slot = nullptr;
        EXPECT_EQ(oxa_statistics_take(s, mkn, f.input(), &slot), 0);
        return slot;
    }
    oxa_statistics_store* s;
};

struct MknHandle {
    MknHandle() : h(qv_mkn_init(1, 1u << 20, 0)) {}
    ~MknHandle() { qv_mkn_uninit(h); }
    MknHandle(const MknHandle&) = delete;
    MknHandle& operator=(const MknHandle&) = delete;
    // Payload bytes of record (format, name); -1 when absent.
    int64_t size_of(uint8_t format, uint16_t name)
    {
        qv_binary_data blob = qv_mkn_prepare(h, 0);
        qv_mkn_record_header q{0, format, 0, name};
        // With no output buffer this only looks the record up, leaving its size in q.
        if (qv_mkn_get_record(&blob, nullptr, &q, nullptr) != 0)
            return -1;
        return q.size;
    }
    std::vector<uint8_t> payload(uint8_t format, uint16_t name)
    {
        const int64_t n = size_of(format, name);
        // An absent record (-1) and an empty one (0) both give an empty vector; size_of tells them
        // apart.
        if (n <= 0)
            return {};
        qv_binary_data blob = qv_mkn_prepare(h, 0);
        std::vector<uint8_t> out(static_cast<size_t>(n));
        qv_mkn_record_header q{static_cast<uint32_t>(n), format, 0, name};
        EXPECT_EQ(qv_mkn_get_record(&blob, nullptr, &q, out.data()), 0);
        return out;
    }
    qv_mkn* h;
};

// A frame of one statistics input: entry 0, an RGBS grid of w x h cells of the given level.
inline void one_input(StatsFrame& f, uint16_t w, uint16_t h, uint8_t level, int32_t exposure_us = 10000)
{
    f.add_entry(0, exposure_us);
    f.add_rgbs(w, h, {level, level, level, level, 0});
}

} // namespace qvtest

#endif
