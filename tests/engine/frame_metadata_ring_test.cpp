// The per-frame metadata ring: publication and the last-published role, waits with and
// without a key, release errors, held slots that claims must not take, the histogram blob,
// and several reader threads against one publishing engine.
#include <gtest/gtest.h>

#include <windows.h>

#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

#include "engine/frame_metadata_ring.h"
#include "sim/sim_driver.h"

namespace {

// Builds the key a stream waits with. The first three fields must be derived exactly as in Update,
// or a keyed wait would not find the engine's slot: for frame 4 both sides give 4, 0xC0DE0004 and
// 40. The time has no counterpart in Update and is zero unless a test gives one.
FrameKey Key(uint32_t frame, uint64_t time = 0)
{
    return FrameKey{frame, 0xC0DE0000u + frame, frame * 10ull, time};
}

// Builds the engine's side of a frame. The exposure equals the frame number, so a test can tell
// from a slot alone whether its key and its payload belong to the same frame. Histograms and
// region are left for the blob test to set.
FrameSlotUpdate Update(uint32_t frame, const char* name = "SIMSENSOR")
{
    FrameSlotUpdate u;
    u.keyWord0 = frame;
    u.keyWord1 = 0xC0DE0000u + frame;
    u.keyValue = frame * 10ull;
    u.exposureTime = static_cast<int32_t>(frame);
    u.analogGain = 2.0f;
    u.digitalGain = 1.5f;
    u.sensorName = name;
    return u;
}

// Gives each test a freshly initialised ring on its own simulated driver, since gtest constructs a
// new fixture per test. Slot numbers in the tests rely on this: the current index starts at 0, so
// the first frame lands in slot 1.
class RingTest : public testing::Test {
protected:
    void SetUp() override
    {
        driver_ = new Sim::SimCameraDriver();
        ASSERT_EQ(S_OK, ring_.Init(driver_));
    }
    void TearDown() override
    {
        // The ring was initialised with the driver, so it is shut down before the fixture gives up
        // its own reference.
        ring_.Deinit();
        driver_->Release();
    }
    // One engine iteration for the frame.
    void PublishFrame(uint32_t frame)
    {
        // A failed ASSERT returns from this helper only: Publish is skipped, but the calling test
        // carries on with the failure recorded.
        ASSERT_EQ(S_OK, ring_.PrepareSlot(Update(frame)));
        ring_.Publish();
    }
    // Reads a slot's reference count without taking a reference. The start value of -100 matches
    // no count the tests expect, so it shows up if GetSlotState writes nothing.
    int32_t References(uint32_t index)
    {
        int32_t refs = -100;
        ring_.GetSlotState(index, nullptr, &refs);
        return refs;
    }
    // Reads a slot's state in the same way, with 99 standing out if nothing is written.
    uint32_t State(uint32_t index)
    {
        uint32_t state = 99;
        ring_.GetSlotState(index, &state, nullptr);
        return state;
    }

    Sim::SimCameraDriver* driver_ = nullptr;
    FrameMetadataRing ring_;
};

// Init refuses a null driver and leaves the ring uninitialised. A second Init on a live ring
// succeeds without rebuilding it, which the test sees from the unchanged slot address, makernote
// address and key.
TEST(Ring, InitNeedsAControlAndKeepsItsSlotsOnASecondCall)
{
    FrameMetadataRing ring;
    EXPECT_EQ(E_INVALIDARG, ring.Init(nullptr));
    EXPECT_FALSE(ring.IsInitialised());

    Sim::SimCameraDriver* driver = new Sim::SimCameraDriver();
    ASSERT_EQ(S_OK, ring.Init(driver));
    EXPECT_EQ(30u, ring.SlotCount());
    EXPECT_EQ(0u, ring.CurrentIndex());
    // Before anything is published the role sits on the last of the 30 slots, which gives a
    // keyless wait a slot to return from the start.
    EXPECT_EQ(29u, ring.LastPublishedIndex());
    ASSERT_EQ(S_OK, ring.PrepareSlot(Update(1)));
    FrameMetadataSlot* before = ring.CurrentSlot();
    uint8_t* makernote = before->makernote;

    EXPECT_EQ(S_OK, ring.Init(driver));
    EXPECT_EQ(before, ring.CurrentSlot());
    EXPECT_EQ(makernote, ring.CurrentSlot()->makernote);
    EXPECT_EQ(1u, ring.CurrentSlot()->keyWord0);
    ring.Deinit();
    EXPECT_FALSE(ring.IsInitialised());
    driver->Release();
}

// The role is itself one reference. Publishing moves it from slot 29 to slot 1, so the counts
// become 0 and 1 although no reader is involved.
TEST_F(RingTest, FirstPublishTakesTheRoleFromSlot29)
{
    PublishFrame(1);
    const uint32_t slot = ring_.CurrentIndex();
    EXPECT_EQ(1u, slot);
    EXPECT_EQ(slot, ring_.LastPublishedIndex());
    EXPECT_EQ(static_cast<uint32_t>(kFrameSlotPublished), State(slot));
    EXPECT_EQ(1, References(slot));
    EXPECT_EQ(0, References(29));
}

// The role moves on only when no reader holds the slot that has it. Here slot 1 has two
// references, role and reader, when frame 2 is published, so the role stays; after the release,
// publishing frame 3 moves it and slot 1 drops to 0.
TEST_F(RingTest, ReaderOfTheLastPublishedSlotKeepsItsRoleUntilReleased)
{
    PublishFrame(1);
    FrameMetadataSlot* held = nullptr;
    const int32_t index = ring_.WaitForFrame(nullptr, &held);
    ASSERT_EQ(1, index);

    PublishFrame(2);
    EXPECT_EQ(1u, ring_.LastPublishedIndex()) << "held across the publish";
    EXPECT_EQ(1u, held->keyWord0);
    ASSERT_EQ(S_OK, ring_.ReleaseSlot(1, &held));
    // A successful release also clears the caller's pointer, so it cannot be used by mistake
    // afterwards.
    EXPECT_EQ(nullptr, held);

    PublishFrame(3);
    EXPECT_EQ(ring_.CurrentIndex(), ring_.LastPublishedIndex());
    EXPECT_EQ(0, References(1));
}

// A null key asks for whatever was published last. The reader's reference comes on top of the
// role's, so the count goes from 1 to 2.
TEST_F(RingTest, WaitWithoutKeyGivesTheLastPublishedSlotWithAReference)
{
    PublishFrame(7);
    const uint32_t last = ring_.LastPublishedIndex();
    const int32_t before = References(last);
    FrameMetadataSlot* slot = nullptr;
    EXPECT_EQ(static_cast<int32_t>(last), ring_.WaitForFrame(nullptr, &slot));
    EXPECT_EQ(before + 1, References(last));
    EXPECT_EQ(7, slot->exposureTime);
    EXPECT_EQ(S_OK, ring_.ReleaseSlot(last, &slot));
}

// Frame 5 takes the role, so a wait for frame 4 that fell back to the last-published slot would
// fail both the index check and the key check.
TEST_F(RingTest, KeyedWaitGetsItsOwnPublishedSlot)
{
    PublishFrame(4);
    PublishFrame(5);
    FrameKey key = Key(4);
    FrameMetadataSlot* slot = nullptr;
    const int32_t index = ring_.WaitForFrame(&key, &slot);
    ASSERT_GE(index, 0);
    EXPECT_NE(ring_.LastPublishedIndex(), static_cast<uint32_t>(index));
    EXPECT_EQ(4u, slot->keyWord0);
    EXPECT_EQ(4, slot->exposureTime);
    EXPECT_EQ(2.0f, slot->analogGain);
    EXPECT_EQ(1.5f, slot->digitalGain);
    EXPECT_EQ(S_OK, ring_.ReleaseSlot(static_cast<uint32_t>(index), &slot));
}

// Each refused release must leave both the count and the caller's pointer alone, so that the
// reader can still release properly. Frame 1 also has the role, so the count is 2 while held and 1
// after the valid release.
TEST_F(RingTest, ReleaseErrorsChangeNothing)
{
    PublishFrame(1);
    FrameKey key = Key(1);
    FrameMetadataSlot* slot = nullptr;
    const int32_t index = ring_.WaitForFrame(&key, &slot);
    ASSERT_GE(index, 0);
    const int32_t held = References(index);

    EXPECT_EQ(E_INVALIDARG, ring_.ReleaseSlot(30, &slot));
    EXPECT_EQ(E_FAIL, ring_.ReleaseSlot(static_cast<uint32_t>(index), nullptr));
    // The pointer must belong to the given index. The neighbour of slot 1 is a real slot, so only
    // the mismatch can be the reason for the refusal.
    FrameMetadataSlot* other = slot + 1;
    EXPECT_EQ(E_INVALIDARG, ring_.ReleaseSlot(static_cast<uint32_t>(index), &other)) << "another index's slot";
    EXPECT_EQ(held, References(index));
    EXPECT_NE(nullptr, slot);

    EXPECT_EQ(S_OK, ring_.ReleaseSlot(static_cast<uint32_t>(index), &slot));
    EXPECT_EQ(E_INVALIDARG, ring_.ReleaseSlot(static_cast<uint32_t>(index), &slot)) << "cleared pointer";
    EXPECT_EQ(held - 1, References(index));
}

TEST_F(RingTest, SecondReleaseOfAnUnheldSlotIsRefused)
{
    PublishFrame(1);
    // Frame 2 takes the role away from frame 1's slot, so the reader's reference is the only one
    // there and a single release brings the count to 0.
    PublishFrame(2);
    FrameKey key = Key(1);
    FrameMetadataSlot* slot = nullptr;
    const int32_t index = ring_.WaitForFrame(&key, &slot);
    ASSERT_GE(index, 0);
    ASSERT_EQ(1, References(index));
    // ReleaseSlot clears the pointer it is given. The copy still names the right slot, so the
    // second call passes the pointer check and reaches the count, which must stay at 0 rather than
    // go to -1.
    FrameMetadataSlot* copy = slot;
    EXPECT_EQ(S_OK, ring_.ReleaseSlot(static_cast<uint32_t>(index), &slot));
    EXPECT_EQ(E_UNEXPECTED, ring_.ReleaseSlot(static_cast<uint32_t>(index), &copy));
    EXPECT_EQ(0, References(index));
}

// A slot a reader holds is never taken for another frame, however often the engine goes
// round the ring meanwhile.
TEST_F(RingTest, HeldSlotIsNotReclaimedWhileTheEngineGoesRound)
{
    PublishFrame(1);
    // Moves the role off frame 1's slot, so that the reader's reference alone has to protect it.
    PublishFrame(2);
    FrameKey key = Key(1);
    FrameMetadataSlot* slot = nullptr;
    const int32_t index = ring_.WaitForFrame(&key, &slot);
    ASSERT_GE(index, 0);
    // The marker shows whether the slot's makernote buffer was touched, which the key and exposure
    // alone would not reveal.
    std::memset(slot->makernote, 0xAB, 64);

    // Three rounds of 30 make 90 claims, frames 100 to 189, so the claim search has to pass the
    // held slot several times.
    for (uint32_t frame = 100; frame < 100 + 3 * kFrameMetadataSlotCount; ++frame) {
        PublishFrame(frame);
        ASSERT_NE(static_cast<uint32_t>(index), ring_.CurrentIndex()) << "frame " << frame;
    }
    EXPECT_EQ(1u, slot->keyWord0);
    EXPECT_EQ(1, slot->exposureTime);
    EXPECT_EQ(0xAB, slot->makernote[63]);
    EXPECT_EQ(S_OK, ring_.ReleaseSlot(static_cast<uint32_t>(index), &slot));
}

// Each round adds one held slot and leaves the role on a newer one. In the last round 28 slots are
// held: frame 29 takes the free one, frame 1029 takes the one the role has just left, and holding
// frame 29 makes 29 held plus the role, which is all 30.
TEST_F(RingTest, FullRingRefusesToPrepareAndFallsBackForReaders)
{
    // Every slot but the last-published one held by a reader of its own frame.
    std::vector<std::pair<int32_t, FrameMetadataSlot*>> held;
    for (uint32_t frame = 1; frame < kFrameMetadataSlotCount; ++frame) {
        PublishFrame(frame);
        PublishFrame(1000 + frame);  // moves the role on, so the frame's slot is free to hold
        FrameKey key = Key(frame);
        FrameMetadataSlot* slot = nullptr;
        const int32_t index = ring_.WaitForFrame(&key, &slot);
        ASSERT_EQ(frame, slot->keyWord0);
        held.emplace_back(index, slot);
    }
    // The frames of 1000 up have been overwritten except the newest; one slot of them is
    // the last-published, the rest are held.
    EXPECT_EQ(HRESULT_FROM_WIN32(ERROR_BUSY), ring_.PrepareSlot(Update(5000)));

    // No slot has this key and none is free to claim for it, so the wait falls back to the
    // last-published slot. That slot carries a reference like any other and has to be released.
    FrameKey unknown = Key(6000);
    FrameMetadataSlot* slot = nullptr;
    EXPECT_EQ(static_cast<int32_t>(ring_.LastPublishedIndex()), ring_.WaitForFrame(&unknown, &slot));
    EXPECT_EQ(S_OK, ring_.ReleaseSlot(ring_.LastPublishedIndex(), &slot));

    // The pairs are taken by reference because ReleaseSlot clears the pointer passed to it. Once
    // these references are back, the prepare that was busy before succeeds.
    for (auto& h : held) {
        EXPECT_EQ(S_OK, ring_.ReleaseSlot(static_cast<uint32_t>(h.first), &h.second));
    }
    EXPECT_EQ(S_OK, ring_.PrepareSlot(Update(5000)));
}

// A stream whose frame comes before its statistics claims a slot with its whole key; the
// engine then fills that slot rather than another.
TEST_F(RingTest, EngineFillsTheSlotAStreamClaimedEarly)
{
    PublishFrame(1);
    // Only the stream knows the time, and Update has no such field. The engine's match must
    // therefore rest on the other key fields, and the time surviving in the slot proves that the
    // claim was reused.
    FrameKey key = Key(2, 0x123456789ull);
    FrameMetadataSlot* slot = nullptr;
    // The claimed slot is not published yet, so this wait ends with frame 1's slot instead. The
    // claim stays behind after that slot is released.
    EXPECT_EQ(static_cast<int32_t>(ring_.LastPublishedIndex()), ring_.WaitForFrame(&key, &slot))
        << "nothing published for it within the wait";
    EXPECT_EQ(S_OK, ring_.ReleaseSlot(ring_.LastPublishedIndex(), &slot));

    ASSERT_EQ(S_OK, ring_.PrepareSlot(Update(2)));
    EXPECT_EQ(0x123456789ull, ring_.CurrentSlot()->keyTime) << "the stream's claim, not a new one";
    ring_.Publish();

    const int32_t index = ring_.WaitForFrame(&key, &slot);
    EXPECT_EQ(static_cast<int32_t>(ring_.CurrentIndex()), index);
    EXPECT_EQ(2, slot->exposureTime);
    EXPECT_EQ(S_OK, ring_.ReleaseSlot(static_cast<uint32_t>(index), &slot));
}

// Frames 1, 2 and 3 stand for the three cases: held by a reader, free, and holding the role.
// Reset(true) clears only frame 2; Reset(false) clears frame 3 as well, once no reader holds it,
// and frame 1 survives both.
TEST_F(RingTest, ResetClearsFreeSlotsAndKeepsHeldOnes)
{
    PublishFrame(1);
    PublishFrame(2);
    PublishFrame(3);
    FrameKey key = Key(1);
    FrameMetadataSlot* held = nullptr;
    const int32_t heldIndex = ring_.WaitForFrame(&key, &held);
    const uint32_t last = ring_.LastPublishedIndex();

    ring_.Reset(true);
    EXPECT_EQ(1u, held->keyWord0) << "held by a reader";
    FrameMetadataSlot* lastSlot = nullptr;
    ring_.WaitForFrame(nullptr, &lastSlot);
    EXPECT_EQ(3u, lastSlot->keyWord0) << "kept last";
    EXPECT_EQ(S_OK, ring_.ReleaseSlot(last, &lastSlot));
    FrameKey two = Key(2);
    FrameMetadataSlot* slot = nullptr;
    // With its slot cleared, frame 2 can no longer be matched, so the wait returns the
    // last-published slot.
    EXPECT_EQ(static_cast<int32_t>(last), ring_.WaitForFrame(&two, &slot)) << "frame 2 was cleared";
    EXPECT_EQ(S_OK, ring_.ReleaseSlot(last, &slot));

    ring_.Reset(false);
    EXPECT_EQ(1u, held->keyWord0);
    // The slot's contents are given up but the role is not, so its state is free while its count
    // stays at 1.
    EXPECT_EQ(static_cast<uint32_t>(kFrameSlotFree), State(last));
    EXPECT_EQ(1, References(last)) << "the role's reference stays";
    EXPECT_EQ(S_OK, ring_.ReleaseSlot(static_cast<uint32_t>(heldIndex), &held));
}

// The name is cut at 16 bytes, and a shorter one overwrites just its own length: after the
// 18-letter name, "XY" changes two bytes and the old "CDEFGHIJKLMNOP" remains. Code reading this
// field can't rely on a terminator.
TEST_F(RingTest, PrepareCopiesTheSensorNameWithoutItsTerminator)
{
    ASSERT_EQ(S_OK, ring_.PrepareSlot(Update(1, "ABCDEFGHIJKLMNOPQR")));
    EXPECT_EQ(0, std::memcmp(ring_.CurrentSlot()->sensorName, "ABCDEFGHIJKLMNOP", 16));
    ASSERT_EQ(S_OK, ring_.PrepareSlot(Update(1, "XY")));
    EXPECT_EQ(0, std::memcmp(ring_.CurrentSlot()->sensorName, "XYCDEFGHIJKLMNOP", 16));
    FrameSlotUpdate noName = Update(1, nullptr);
    EXPECT_EQ(E_FAIL, ring_.PrepareSlot(noName));
}

// An uninitialised ring answers with errors instead of touching slots. The pointer starts as 1 to
// show that a failed wait sets it to null, which is then what ReleaseSlot is given. Publish and
// Reset have no result to check and just have to return.
TEST(Ring, UninitialisedRingRefusesEverything)
{
    FrameMetadataRing ring;
    FrameMetadataSlot* slot = reinterpret_cast<FrameMetadataSlot*>(1);
    EXPECT_EQ(-1, ring.WaitForFrame(nullptr, &slot));
    EXPECT_EQ(nullptr, slot);
    EXPECT_EQ(E_FAIL, ring.PrepareSlot(Update(1)));
    EXPECT_EQ(E_INVALIDARG, ring.ReleaseSlot(0, &slot));
    ring.Publish();
    ring.Reset(false);
    EXPECT_EQ(nullptr, ring.CurrentSlot());
}

// The lease waits in its constructor and releases in its destructor. Inside the block the count is
// 2, role plus lease, and it is 1 again once the block ends.
TEST_F(RingTest, LeaseGivesTheSlotBackOnScopeExit)
{
    PublishFrame(1);
    const uint32_t last = ring_.LastPublishedIndex();
    {
        FrameSlotLease lease(ring_, nullptr);
        ASSERT_TRUE(lease);
        EXPECT_EQ(static_cast<int32_t>(last), lease.index());
        EXPECT_EQ(2, References(last));
    }
    EXPECT_EQ(1, References(last));
}

// ---- histogram blob

TEST(HistogramRegion, ReadsBytes20To27OfTheGeometryRecord)
{
    std::vector<uint8_t> record(28, 0);
    record[20] = 3;
    record[21] = 5;
    record[22] = 2;
    record[23] = 1;
    record[24] = 100;
    record[26] = 50;
    record[27] = 1;
    HistogramRegion r = {};
    EXPECT_FALSE(ReadHistogramRegion(record.data(), 27, &r));
    ASSERT_TRUE(ReadHistogramRegion(record.data(), 28, &r));
    EXPECT_EQ(3, r.left);
    EXPECT_EQ(5, r.top);
    EXPECT_EQ(2, r.leftShift);
    EXPECT_EQ(1, r.topShift);
    EXPECT_EQ(100, r.width);
    EXPECT_EQ(306, r.height);
}

// Checks the blob word by word. The input bins come in the order R, G, B, Y, while the blob puts Y
// first. The channels' values start 1000 apart and span 256, so a swapped or shifted block can't
// pass.
TEST_F(RingTest, HistogramBlobFollowsThePublishedLayout)
{
    std::vector<uint32_t> bins(4 * 256);
    for (uint32_t c = 0; c < 4; ++c) {
        for (uint32_t i = 0; i < 256; ++i)
            bins[c * 256 + i] = (c + 1) * 1000 + i;  // R 1000.., G 2000.., B 3000.., Y 4000..
    }
    FrameSlotUpdate u = Update(1);
    u.histograms = bins.data();
    u.region = HistogramRegion{3, 5, 2, 1, 100, 50};
    ASSERT_EQ(S_OK, ring_.PrepareSlot(u));
    const FrameMetadataSlot* slot = ring_.CurrentSlot();
    ASSERT_EQ(1, slot->histogramPresent);
    const uint32_t* w = slot->histogram;

    // The region's edges are shifted first: left is 3 << 2 = 12 and top is 5 << 1 = 10. The last
    // column is 12 + 100 - 1 = 111 and the last row 10 + 50 - 1 = 59. The size is 12 header words
    // plus four blocks of 259 words, 1048 words or 4192 bytes.
    const uint32_t header[12] = {4192, 1, 4184, 256, 0, 15, 12, 10, 100, 50, 111, 59};
    for (int i = 0; i < 12; ++i)
        EXPECT_EQ(header[i], w[i]) << "word " << i;
    struct Block {
        uint32_t at, mask, firstBin;
    };
    // Each block is three words followed by 256 bins, 259 words or 1036 bytes, so the starts go
    // 12, 271, 530, 789. The four masks together make the 15 in the header.
    const Block blocks[4] = {{12, 1, 4000}, {271, 2, 1000}, {530, 4, 2000}, {789, 8, 3000}};
    for (const Block& b : blocks) {
        EXPECT_EQ(1036u, w[b.at]);
        EXPECT_EQ(b.mask, w[b.at + 1]);
        EXPECT_EQ(1u, w[b.at + 2]);
        EXPECT_EQ(b.firstBin, w[b.at + 3]);
        EXPECT_EQ(b.firstBin + 255, w[b.at + 3 + 255]);
    }

    // An unusable region or missing bins do not fail the frame: PrepareSlot succeeds and only
    // marks the histogram as absent. The checks through w come before this, since preparing the
    // same frame refills the slot.
    u.region.leftShift = 32;  // no 32-bit word holds such a region
    ASSERT_EQ(S_OK, ring_.PrepareSlot(u));
    EXPECT_EQ(0, ring_.CurrentSlot()->histogramPresent);
    u.region.leftShift = 2;
    u.histograms = nullptr;
    ASSERT_EQ(S_OK, ring_.PrepareSlot(u));
    EXPECT_EQ(0, ring_.CurrentSlot()->histogramPresent);
}

// ---- readers on several threads

// One engine thread publishes frames while reader threads wait for frames near the newest,
// some before their statistics arrive. Whatever slot a reader gets must hold one complete
// frame (its exposure is its key) and must not change while the reader holds it; a reader
// that gets a slot with its own key gets it published.
TEST_F(RingTest, ReadersOnSeveralThreadsNeverSeeASlotChangeUnderThem)
{
    // 600 frames take the engine round the 30 slots about twenty times, so slots are reused
    // constantly while four readers hold some of them.
    constexpr uint32_t kFrames = 600;
    constexpr int kReaders = 4;
    std::atomic<uint32_t> newest{0};
    std::atomic<bool> done{false};
    std::atomic<int> failures{0};
    std::atomic<int> ownFrames{0};

    std::thread engine([&] {
        for (uint32_t frame = 1; frame <= kFrames; ++frame) {
            if (FAILED(ring_.PrepareSlot(Update(frame))))
                ++failures;
            ring_.Publish();
            // Set after Publish, so a reader that sees this number asks for a frame that has
            // already been published.
            newest = frame;
            if (frame % 8 == 0)
                Sleep(1);
        }
        done = true;
    });
    std::vector<std::thread> readers;
    for (int r = 0; r < kReaders; ++r) {
        readers.emplace_back([&, r] {
            uint32_t i = 0;
            while (!done) {
                // The offset runs through 0, 1 and 2 and differs between readers by r, which is
                // captured by value because the loop variable changes. Every fifth wait goes
                // without a key, to mix in readers of the last-published slot.
                ++i;
                // Behind, at, and just ahead of the engine.
                const uint32_t frame = newest + (i + r) % 3;
                FrameKey key = Key(frame);
                FrameMetadataSlot* slot = nullptr;
                const int32_t index = ring_.WaitForFrame((i % 5) == 0 ? nullptr : &key, &slot);
                if (index < 0 || slot == nullptr) {
                    ++failures;
                    continue;
                }
                const uint32_t k = slot->keyWord0;
                const int32_t exposure = slot->exposureTime;
                // The engine starts at frame 1, so a key word of 0 can't come from one of its
                // updates and there is no exposure to compare.
                if (k != 0 && static_cast<uint32_t>(exposure) != k)
                    ++failures;
                if (k == frame) {
                    ++ownFrames;
                    // A zero timeout only polls the event, so a slot handed out under its own key
                    // before publication is counted as a failure instead of being waited for.
                    if (WaitForSingleObject(slot->event, 0) != WAIT_OBJECT_0)
                        ++failures;
                }
                // Gives up the processor while the slot is held, so the engine has a chance to
                // overwrite it before the second comparison.
                SwitchToThread();
                if (slot->keyWord0 != k || slot->exposureTime != exposure)
                    ++failures;
                if (FAILED(ring_.ReleaseSlot(static_cast<uint32_t>(index), &slot)))
                    ++failures;
            }
        });
    }
    // The engine sets done as it finishes, which ends the readers' loops. Joining everyone before
    // the checks means no reference is still in flight, and the locals captured by reference
    // outlive the threads.
    engine.join();
    for (auto& t : readers)
        t.join();
    EXPECT_EQ(0, failures.load());
    // Without this the test could pass with readers that were given nothing but fallback slots.
    EXPECT_GT(ownFrames.load(), 0);

    // Every reference went back: only the last-published slot keeps its role.
    for (uint32_t i = 0; i < kFrameMetadataSlotCount; ++i)
        EXPECT_EQ(i == ring_.LastPublishedIndex() ? 1 : 0, References(i)) << "slot " << i;
}

}  // namespace
