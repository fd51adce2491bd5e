#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "tuning/mkn_scramble.h"

namespace {

// Tables simple enough to work the answers by hand: with the identity permutation the Pearson
// hash is the XOR of the key bytes, and keystream entry v is v + 1.
qv_mkn_scramble_tables HandTables(std::initializer_list<uint8_t> positions)
{
    qv_mkn_scramble_tables t;
    for (int i = 0; i < 256; ++i) {
        t.permutation[i] = static_cast<uint8_t>(i);
        t.keystream[i] = static_cast<uint8_t>(i + 1);
    }
    std::copy(positions.begin(), positions.end(), t.seed_positions);
    return t;
}

TEST(MknScrambleTest, TagIsThePearsonHashAndNeverZero)
{
    const qv_mkn_scramble_tables t = HandTables({0, 1, 2, 3});
    struct Case {
        const char* key;
        uint8_t tag;
    } cases[] = {
        // 0x41 ^ 0x42 ^ ... ^ 0x50 = 0x10
        {"ABCDEFGHIJKLMNOP", 0x10},
        // sixteen equal bytes XOR to 0, which is the tag of plain records
        {"AAAAAAAAAAAAAAAA", 1},
        // only the first 16 characters count
        {"ABCDEFGHIJKLMNOPQRS", 0x10},
        // a short key counts as zero-padded: 0x41 ^ 0x42
        {"AB", 0x03},
    };
    for (const Case& c : cases)
        EXPECT_EQ(qv_mkn_key_tag(&t, c.key), c.tag) << c.key;
}

TEST(MknScrambleTest, SeedPassesChangeTheKeyCopyCumulatively)
{
    // Pass k: byte[pos] ^= keystream[byte[pos]] = byte ^ (byte + 1), then hash the copy.
    // Positions 0..3: 0x41 -> 0x03 (hash 0x52), 0x42 -> 0x01 (0x11), 0x43 -> 0x07 (0x55),
    // 0x44 -> 0x01 (0x10).
    qv_mkn_scramble_tables t = HandTables({0, 1, 2, 3});
    EXPECT_EQ(qv_mkn_key_seed(&t, "ABCDEFGHIJKLMNOP"), 0x10551152u);
    // The same position four times: 0x41 -> 0x03 -> 0x07 -> 0x0F -> 0x1F.
    t = HandTables({0, 0, 0, 0});
    EXPECT_EQ(qv_mkn_key_seed(&t, "ABCDEFGHIJKLMNOP"), 0x4E5E5652u);
}

TEST(MknScrambleTest, KeystreamFollowsTheSeedRotatedRightByThree)
{
    const qv_mkn_scramble_tables t = HandTables({0, 1, 2, 3});
    // Seeds 8, 1, 0x20000000, 0x04000000 pick keystream entries 9, 2, 1, 1.
    uint8_t data[4] = {0, 0, 0, 0};
    uint32_t seed = 8;
    ASSERT_EQ(qv_mkn_scramble(&t, &seed, data, sizeof(data)), 0);
    const uint8_t expected[4] = {9, 2, 1, 1};
    EXPECT_EQ(std::memcmp(data, expected, 4), 0);
    EXPECT_EQ(seed, 0x00800000u);

    // Two pieces continue where the first stopped.
    uint8_t split[4] = {0, 0, 0, 0};
    seed = 8;
    ASSERT_EQ(qv_mkn_scramble(&t, &seed, split, 1), 0);
    ASSERT_EQ(qv_mkn_scramble(&t, &seed, split + 1, 3), 0);
    EXPECT_EQ(std::memcmp(split, expected, 4), 0);
}

TEST(MknScrambleTest, ATableWithARepeatedValueGivesTagAndSeedBytesOne)
{
    qv_mkn_scramble_tables t = HandTables({0, 1, 2, 3});
    t.permutation[200] = 7;
    EXPECT_FALSE(qv_mkn_scramble_tables_valid(&t));
    EXPECT_EQ(qv_mkn_key_tag(&t, "ABCDEFGHIJKLMNOP"), 1);
    EXPECT_EQ(qv_mkn_key_seed(&t, "ABCDEFGHIJKLMNOP"), 0x01010101u);
}

TEST(MknScrambleTest, NullOrEmptyPayloadIsRefused)
{
    const qv_mkn_scramble_tables t = HandTables({0, 1, 2, 3});
    uint32_t seed = 8;
    uint8_t byte = 0;
    EXPECT_EQ(qv_mkn_scramble(&t, &seed, nullptr, 4), 32);
    EXPECT_EQ(qv_mkn_scramble(&t, &seed, &byte, 0), 32);
    EXPECT_EQ(seed, 8u);
}

TEST(MknScrambleTest, BuildSettingsGiveAKeyedRoundTrip)
{
    const qv_mkn_scramble_tables* t = qv_mkn_scramble_build_tables();
    ASSERT_TRUE(qv_mkn_scramble_tables_valid(t));
    const std::string key = qv_mkn_scramble_build_key();
    ASSERT_EQ(key.size(), 16u);
    for (char c : key)
        EXPECT_TRUE(c >= 0x20 && c <= 0x7E);
    EXPECT_NE(qv_mkn_key_tag(t, key.c_str()), 0);

    std::vector<uint8_t> plain(300);
    for (size_t i = 0; i < plain.size(); ++i)
        plain[i] = static_cast<uint8_t>(i * 7);
    std::vector<uint8_t> data = plain;
    uint32_t seed = qv_mkn_key_seed(t, key.c_str());
    ASSERT_EQ(qv_mkn_scramble(t, &seed, data.data(), data.size()), 0);
    EXPECT_NE(data, plain);
    seed = qv_mkn_key_seed(t, key.c_str());
    ASSERT_EQ(qv_mkn_scramble(t, &seed, data.data(), data.size()), 0);
    EXPECT_EQ(data, plain);
}

}  // namespace
