#include "plugin/recycling_queue.h"

#include <gtest/gtest.h>

#include <memory>

// Entries come out in order through kept nodes, and a dropped entry's value is released at
// once, not when its node is next used.
TEST(RecyclingQueueTest, KeepsOrderAndReleasesDroppedValues)
{
    RecyclingQueue<std::shared_ptr<int>> queue;
    auto a = std::make_shared<int>(1), b = std::make_shared<int>(2), c = std::make_shared<int>(3);
    for (int round = 0; round < 3; ++round) {
        queue.push_back(a);
        queue.emplace_back(b);
        queue.push_back(c);
        ASSERT_EQ(queue.size(), 3u);
        EXPECT_EQ(*queue.front(), 1);
        EXPECT_EQ(*queue.back(), 3);
        queue.pop_front();
        EXPECT_EQ(a.use_count(), 1);
        EXPECT_EQ(*queue.front(), 2);
        queue.pop_back();
        EXPECT_EQ(c.use_count(), 1);
        EXPECT_EQ(*queue.front(), 2);
        EXPECT_EQ(*queue.back(), 2);
        queue.clear();
        EXPECT_TRUE(queue.empty());
        EXPECT_EQ(b.use_count(), 1);
    }
}

// A node a dropped entry left behind carries a new entry to the back, behind those queued.
TEST(RecyclingQueueTest, ReusedNodeGoesToTheBack)
{
    RecyclingQueue<int> queue;
    queue.push_back(1);
    queue.push_back(2);
    queue.pop_front();
    queue.push_back(3);
    queue.push_back(4);
    ASSERT_EQ(queue.size(), 3u);
    const int expected[] = {2, 3, 4};
    for (int value : expected) {
        EXPECT_EQ(queue.front(), value);
        queue.pop_front();
    }
    EXPECT_TRUE(queue.empty());
}
