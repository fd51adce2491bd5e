// The calling rules of the driver protocol against the simulated driver: record submission,
// grow and retry, queue draining, event enabling, and the frame key in the driver's
// per-frame metadata.
#include <gtest/gtest.h>

#include <windows.h>

#include <cstring>
#include <vector>

#include "engine/driver_protocol.h"
#include "engine/frame_key.h"
#include "sim/sim_driver.h"

using Driver::KsIdentifier;
using Sim::KsKind;
using Sim::KsReply;

namespace {

// Each word is copied in host byte order, so Words({432, 0}) gives 8 bytes whose first four read
// back as 432. An empty list gives an empty vector.
std::vector<uint8_t> Words(std::initializer_list<uint32_t> words)
{
    std::vector<uint8_t> bytes(words.size() * 4);
    size_t i = 0;
    for (uint32_t w : words) {
        std::memcpy(bytes.data() + i, &w, 4);
        i += 4;
    }
    return bytes;
}

// Copying rather than casting means the offset need not be aligned. The caller has to make sure
// that offset + 4 bytes exist, because the length is not checked here.
uint32_t WordAt(const std::vector<uint8_t>& bytes, size_t offset)
{
    uint32_t w = 0;
    std::memcpy(&w, bytes.data() + offset, 4);
    return w;
}

// Use it only for calls that carried an identifier. A recorded event disable has an empty request,
// which leaves nothing to copy from.
KsIdentifier IdentifierOf(const Sim::KsCallRecord& call)
{
    KsIdentifier id = {};
    std::memcpy(&id, call.request.data(), sizeof(id));
    return id;
}

// Every test in this fixture gets a fresh driver, so call counts, scripted replies and queues
// start empty. Tests that need one driver per case create and release their own.
class DriverProtocolTest : public testing::Test {
protected:
    void SetUp() override { driver_ = new Sim::SimCameraDriver(); }
    // gtest runs this even after an ASSERT has left the test body early, so the driver is released
    // on that path too. It is given up through Release, not delete.
    void TearDown() override { driver_->Release(); }
    Sim::SimCameraDriver* driver_ = nullptr;
};

TEST_F(DriverProtocolTest, SubmittedRecordGoesToTheRequestQueueWithId2)
{
    Driver::PropertyRecord record = {};
    record.id = Driver::MakeIdentifier(Driver::KSPROPSETID_JpegQuality, 0, Driver::kPropertySet);
    // A nonzero byte in the value makes the full-record comparison at the end notice a payload
    // that was not carried over.
    record.value[8] = 2;
    ASSERT_EQ(S_OK, Driver::SubmitPropertyRecord(driver_, &record));

    std::vector<Sim::KsCallRecord> calls = driver_->Calls();
    ASSERT_EQ(1u, calls.size());
    EXPECT_EQ(KsKind::Method, calls[0].kind);
    EXPECT_EQ(24u, calls[0].request.size());
    // A zero-filled identifier: set, id 2, flags 1 and nothing else.
    const std::vector<uint8_t> expected = [] {
        KsIdentifier id = {};
        id.set = Driver::KSMETHODSETID_DriverQueue;
        id.id = 2;
        id.flags = 1;
        std::vector<uint8_t> b(24);
        std::memcpy(b.data(), &id, 24);
        return b;
    }();
    EXPECT_EQ(expected, calls[0].request);
    // The identifier travels as the 24-byte request, while the whole record, its own identifier
    // included, is the 808-byte data block.
    EXPECT_EQ(808u, calls[0].dataLength);
    EXPECT_EQ(0, std::memcmp(&record, calls[0].data.data(), 808));
}

TEST_F(DriverProtocolTest, NullRecordIsRefusedWithoutACall)
{
    // The null check has to come before the driver is touched, which the call count of 0 proves.
    EXPECT_EQ(E_POINTER, Driver::SubmitPropertyRecord(driver_, nullptr));
    EXPECT_EQ(0u, driver_->CallCount());
}

// ---- grow and retry

struct GrowCase {
    const char* name;
    Driver::NeededSizeIn neededSizeIn;
    // Bytes added to the reported size for the retry buffer: a reported 432 with a prefix of 4
    // gives a second call of 436 bytes.
    ULONG sizePrefix;
    KsReply first;
    // When false, no second reply is scripted, and the expected call count of 1 shows that no
    // retry was made.
    bool hasSecond;
    KsReply second;
    HRESULT expected;
    size_t calls;
    size_t dataSize;      // size of the result buffer, 0 when nothing is kept
    ULONG secondLength;   // data length of the second call
};

// A bytesReturned of -1 means the count is not given and the reply keeps its defaults, so an
// explicit 0 stays distinct. The count is independent of the payload, which lets a reply claim 436
// bytes while carrying none.
KsReply Reply(HRESULT hr, std::vector<uint8_t> payload = {}, int bytesReturned = -1)
{
    KsReply r;
    r.result = hr;
    r.payload = std::move(payload);
    if (bytesReturned >= 0) {
        r.hasBytesReturned = true;
        r.bytesReturned = static_cast<ULONG>(bytesReturned);
    }
    return r;
}

class GrowAndRetry : public testing::TestWithParam<GrowCase> {};

TEST_P(GrowAndRetry, FollowsTheDriversSizeOnce)
{
    const GrowCase& c = GetParam();
    // The parameterised fixture does not derive from DriverProtocolTest, so each case creates its
    // own driver and releases it at the end.
    Sim::SimCameraDriver* driver = new Sim::SimCameraDriver();
    const GUID& set = Driver::KSPROPSETID_SensorControl;
    driver->ScriptNext(KsKind::Property, set, 6, c.first);
    if (c.hasSecond)
        driver->ScriptNext(KsKind::Property, set, 6, c.second);

    KsIdentifier id = Driver::MakeIdentifier(set, 6, Driver::kPropertyGet);
    Driver::GrowingRead read;
    read.identifier = &id;
    // The first call is made with exactly this many bytes. That leaves room for the two words in
    // the scripted replies, the first of which may hold the needed size.
    read.firstSize = 8;
    read.neededSizeIn = c.neededSizeIn;
    read.sizePrefix = c.sizePrefix;
    // Upper bound for a size reported by the driver. The row reporting 0xFFFFFFFF has to end with
    // kBadDriverData after one call instead of leading to a huge allocation.
    read.maximumSize = 4096;
    std::vector<uint8_t> data;
    ULONG returned = 0;
    EXPECT_EQ(c.expected, Driver::ReadGrowing(driver, read, &data, &returned)) << c.name;
    // The failing rows expect 0 here: a failed read leaves the caller with an empty buffer, not
    // with the bytes of the short first reply.
    EXPECT_EQ(c.dataSize, data.size()) << c.name;

    std::vector<Sim::KsCallRecord> calls = driver->Calls();
    // This must be an ASSERT, since the checks below index calls[0] and calls[1].
    ASSERT_EQ(c.calls, calls.size()) << c.name;
    EXPECT_EQ(8u, calls[0].dataLength);
    if (c.calls == 2) {
        EXPECT_EQ(c.secondLength, calls[1].dataLength) << c.name;
        // The retry buffer starts with the size the driver reported, without the prefix: 432 in
        // the first word of a 436-byte buffer.
        if (c.sizePrefix == 4) {
            EXPECT_EQ(432u, WordAt(calls[1].data, 0)) << c.name << ": size prefix";
        }
    }
    driver->Release();
}

// The two sizes differ on purpose of the FirstWord mode: the needed size is the 432 in the
// payload, while the 8 only counts the bytes of this reply.
const KsReply kMoreData432 = Reply(Driver::kMoreData, Words({432, 0}), 8);

// The rows pin the limits of the retry. A second kMoreData is returned as it is, so the 900 it
// reports is never requested and there are at most two calls. A needed size of 8 is refused
// because the first buffer already had 8 bytes. For a 436-byte retry buffer, a returned count of
// 436 is accepted and 437 is refused.
INSTANTIATE_TEST_SUITE_P(
    DriverProtocol, GrowAndRetry,
    testing::Values(
        // The sensor NVM road: the size is the first word of the 8-byte reply, the retry
        // buffer that size plus its 4-byte prefix.
        GrowCase{"first word, prefix", Driver::NeededSizeIn::FirstWord, 4, kMoreData432, true,
                 Reply(S_OK, {}, 436), S_OK, 2, 436, 436},
        GrowCase{"bytes returned", Driver::NeededSizeIn::BytesReturned, 0, Reply(Driver::kMoreData, {}, 100), true,
                 Reply(S_OK, {}, 100), S_OK, 2, 100, 100},
        GrowCase{"more data twice fails", Driver::NeededSizeIn::FirstWord, 4, kMoreData432, true,
                 Reply(Driver::kMoreData, Words({900}), 8), Driver::kMoreData, 2, 0, 436},
        GrowCase{"second call fails", Driver::NeededSizeIn::FirstWord, 4, kMoreData432, true, Reply(E_FAIL), E_FAIL,
                 2, 0, 436},
        GrowCase{"first call enough", Driver::NeededSizeIn::FirstWord, 4, Reply(S_OK, Words({7, 8}), 8), false, {},
                 S_OK, 1, 8, 0},
        GrowCase{"first call fails", Driver::NeededSizeIn::FirstWord, 4, Reply(E_ACCESSDENIED), false, {},
                 E_ACCESSDENIED, 1, 0, 0},
        GrowCase{"needed size 0", Driver::NeededSizeIn::FirstWord, 4, Reply(Driver::kMoreData, Words({0, 0}), 8),
                 false, {}, Driver::kBadDriverData, 1, 0, 0},
        GrowCase{"needed size above the maximum", Driver::NeededSizeIn::FirstWord, 4,
                 Reply(Driver::kMoreData, Words({0xFFFFFFFF, 0}), 8), false, {}, Driver::kBadDriverData, 1, 0, 0},
        GrowCase{"more data but the short buffer held it", Driver::NeededSizeIn::BytesReturned, 0,
                 Reply(Driver::kMoreData, {}, 8), false, {}, Driver::kBadDriverData, 1, 0, 0},
        GrowCase{"retry claims more bytes than its buffer", Driver::NeededSizeIn::FirstWord, 4, kMoreData432, true,
                 Reply(S_OK, {}, 437), Driver::kBadDriverData, 2, 0, 436}));

// ---- queues

TEST_F(DriverProtocolTest, DrainHandsOutQueuedRecordsInOrderUntilTheQueueIsEmpty)
{
    // The loop counter is stored at the start of each value, so the numbers 1, 2, 3 identify the
    // records and their order when they come out.
    for (uint32_t i = 1; i <= 3; ++i) {
        Driver::DriverPropertyRequest request = {};
        request.id = Driver::MakeIdentifier(PROPSETID_VIDCAP_CAMERACONTROL, 4, Driver::kPropertySet);
        std::memcpy(request.value, &i, 4);
        driver_->PushPropertyRequest(request);
    }
    std::vector<uint32_t> seen;
    HRESULT hr = Driver::DrainQueue(driver_, Driver::kQueueReadPropertyRequest, 808, false,
                                    [&](const uint8_t* record, ULONG size) {
                                        EXPECT_EQ(808u, size);
                                        uint32_t v = 0;
                                        // The value follows the 24-byte identifier, so offset 24
                                        // is where the loop above put its counter.
                                        std::memcpy(&v, record + 24, 4);
                                        seen.push_back(v);
                                        return true;
                                    });
    EXPECT_EQ(HRESULT_FROM_WIN32(ERROR_NO_MORE_ITEMS), hr);
    EXPECT_EQ((std::vector<uint32_t>{1, 2, 3}), seen);
    // Three records take four reads: only the fourth finds the queue empty, and its error becomes
    // the result of the drain.
    EXPECT_EQ(4u, driver_->CountCalls(KsKind::Method, Driver::KSMETHODSETID_DriverQueue, 1));
}

TEST_F(DriverProtocolTest, ShortReadEndsTheDrainWithoutDispatch)
{
    // The payload fills all 744 bytes but the count says 743, so it is the returned count that
    // makes the read short.
    driver_->ScriptNext(KsKind::Method, Driver::KSMETHODSETID_DriverQueue, 0,
                        Reply(S_OK, std::vector<uint8_t>(744, 0x5A), 743));
    int dispatched = 0;
    HRESULT hr = Driver::DrainQueue(driver_, Driver::kQueueReadNotification, 744, true, [&](const uint8_t*, ULONG) {
        ++dispatched;
        return true;
    });
    // A short read is not turned into an error: the drain returns the successful result of that
    // read and does not read again.
    EXPECT_EQ(S_OK, hr);
    EXPECT_EQ(0, dispatched);
    EXPECT_EQ(1u, driver_->CallCount());
}

TEST_F(DriverProtocolTest, FailedFirstReadIsReturned)
{
    // The error is scripted for the very first read, so it must come back unchanged and the
    // handler must not run.
    driver_->FailNext(KsKind::Method, Driver::KSMETHODSETID_DriverQueue, 1, E_ACCESSDENIED);
    int dispatched = 0;
    EXPECT_EQ(E_ACCESSDENIED,
              Driver::DrainQueue(driver_, Driver::kQueueReadPropertyRequest, 808, false, [&](const uint8_t*, ULONG) {
                  ++dispatched;
                  return true;
              }));
    EXPECT_EQ(0, dispatched);
}

TEST_F(DriverProtocolTest, HandlerCanStopTheDrainAndLeaveTheRestQueued)
{
    Driver::DriverNotification n = {};
    driver_->PushNotification(n);
    driver_->PushNotification(n);
    int dispatched = 0;
    Driver::DrainQueue(driver_, Driver::kQueueReadNotification, 744, true, [&](const uint8_t*, ULONG) {
        ++dispatched;
        // Returning false ends the drain after this record. The record is already off the queue by
        // then, so of two notifications one is dispatched and one remains.
        return false;
    });
    EXPECT_EQ(1, dispatched);
    EXPECT_EQ(1u, driver_->QueuedNotifications());
}

// The notification road zeroes the buffer before every read, the request road only once: a
// reply that fills only part of the record shows the difference.
TEST_F(DriverProtocolTest, ZeroingBeforeEachReadIsTheCallersChoice)
{
    for (bool zeroEach : {true, false}) {
        // A new driver per pass keeps the scripts and recorded calls of one setting out of the
        // other.
        Sim::SimCameraDriver* driver = new Sim::SimCameraDriver();
        const GUID& queue = Driver::KSMETHODSETID_DriverQueue;
        driver->ScriptNext(KsKind::Method, queue, 1, Reply(S_OK, std::vector<uint8_t>(808, 0x11), 808));
        // Only 8 bytes are written, yet the count claims 808. The read therefore passes as
        // complete and the record is dispatched, with bytes 8 to 807 showing what the buffer held
        // before.
        driver->ScriptNext(KsKind::Method, queue, 1, Reply(S_OK, std::vector<uint8_t>(8, 0x22), 808));
        // The third read fails, which ends the drain after exactly two dispatched records.
        driver->FailNext(KsKind::Method, queue, 1, E_FAIL);
        std::vector<uint8_t> second;
        int n = 0;
        Driver::DrainQueue(driver, 1, 808, zeroEach, [&](const uint8_t* record, ULONG size) {
            // The second record is copied inside the handler because the drain reads into the same
            // buffer again.
            if (++n == 2)
                second.assign(record, record + size);
            return true;
        });
        ASSERT_EQ(808u, second.size());
        // Byte 7 is the last one the second reply wrote and byte 8 the first it did not: 0x00
        // there means the buffer was cleared, 0x11 is left from the first record.
        EXPECT_EQ(0x22, second[7]);
        EXPECT_EQ(zeroEach ? 0x00 : 0x11, second[8]) << "zero each read: " << zeroEach;
        driver->Release();
    }
}

// ---- events

TEST_F(DriverProtocolTest, EventsAreEnabledInOrderAndSignalTheirHandles)
{
    Driver::DriverEvents events;
    ASSERT_EQ(S_OK, events.Create());
    ASSERT_EQ(S_OK, events.Enable(driver_));

    std::vector<Sim::KsCallRecord> calls = driver_->Calls();
    ASSERT_EQ(3u, calls.size());
    // This order has to match DriverEvents::Index, because the loop uses i both for the set
    // expected here and for the handle.
    const GUID* order[] = {&Driver::KSEVENTSETID_PluginNotify, &Driver::KSEVENTSETID_PluginProperty,
                           &Driver::KSEVENTSETID_PluginStatistics};
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(KsKind::Event, calls[i].kind);
        EXPECT_TRUE(IsEqualGUID(*order[i], IdentifierOf(calls[i]).set)) << i;
        EXPECT_EQ(1u, calls[i].id);
        EXPECT_EQ(1u, calls[i].flags);
        // The enable block is 32 bytes, with 1 in the first word and the event handle as 64 bits
        // at offset 8. The size is asserted before those offsets are read.
        ASSERT_EQ(32u, calls[i].data.size());
        EXPECT_EQ(1u, WordAt(calls[i].data, 0));
        uint64_t handle = 0;
        std::memcpy(&handle, calls[i].data.data() + 8, 8);
        EXPECT_EQ(reinterpret_cast<uint64_t>(events.Handle(static_cast<Driver::DriverEvents::Index>(i))), handle);
    }

    HANDLE statistics = events.Handle(Driver::DriverEvents::kStatistics);
    // A timeout of 0 only polls. Checking that the handle is unsignalled first makes the later
    // WAIT_OBJECT_0 attributable to SignalEvent.
    EXPECT_EQ(static_cast<DWORD>(WAIT_TIMEOUT), WaitForSingleObject(statistics, 0));
    ASSERT_EQ(S_OK, driver_->SignalEvent(Driver::KSEVENTSETID_PluginStatistics));
    EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(statistics, 0));
    // Signalling one set must leave the other handles alone, which would fail if events shared a
    // handle.
    EXPECT_EQ(static_cast<DWORD>(WAIT_TIMEOUT), WaitForSingleObject(events.Handle(Driver::DriverEvents::kNotify), 0));

    ASSERT_EQ(S_OK, events.Disable(driver_));
    EXPECT_FALSE(driver_->IsEventEnabled(Driver::KSEVENTSETID_PluginNotify));
    EXPECT_FALSE(driver_->IsEventEnabled(Driver::KSEVENTSETID_PluginStatistics));
    // The earlier list was a snapshot, so it is fetched again to include the three disables after
    // the three enables.
    calls = driver_->Calls();
    ASSERT_EQ(6u, calls.size());
    for (size_t i = 3; i < 6; ++i) {
        EXPECT_TRUE(calls[i].request.empty()) << "disable carries no identifier";
        // Disabling runs in the same order as enabling and sends identical blocks: call 3 repeats
        // the data of call 0, call 4 that of call 1.
        EXPECT_EQ(calls[i - 3].data, calls[i].data) << "the block of the enable";
    }
}

TEST_F(DriverProtocolTest, FailedEnableStopsTheSequence)
{
    Driver::DriverEvents events;
    ASSERT_EQ(S_OK, events.Create());
    driver_->FailNext(KsKind::Event, Driver::KSEVENTSETID_PluginProperty, 1, E_ACCESSDENIED);
    EXPECT_EQ(E_ACCESSDENIED, events.Enable(driver_));
    // The first enable succeeds, the second fails and the third is not attempted. Nothing is
    // rolled back, so the notify event stays enabled after the error.
    EXPECT_EQ(2u, driver_->CallCount());
    EXPECT_TRUE(driver_->IsEventEnabled(Driver::KSEVENTSETID_PluginNotify));
    EXPECT_FALSE(driver_->IsEventEnabled(Driver::KSEVENTSETID_PluginStatistics));
}

TEST_F(DriverProtocolTest, DisableReturnsTheLastResult)
{
    Driver::DriverEvents events;
    ASSERT_EQ(S_OK, events.Create());
    ASSERT_EQ(S_OK, events.Enable(driver_));
    // A disable has no identifier: scripts match the empty set and id 0.
    driver_->FailNext(KsKind::Event, GUID_NULL, 0, E_FAIL);
    // The scripted failure is used up by the first of the three disables. The other two still run
    // and succeed, and the last of them decides the result.
    EXPECT_EQ(S_OK, events.Disable(driver_)) << "an earlier failure is not the result";
    ASSERT_EQ(S_OK, events.Enable(driver_));
    // Replies for the same key are used in the order they were scripted, so two successes are
    // needed to move the failure to the third and last disable.
    driver_->ScriptNext(KsKind::Event, GUID_NULL, 0, Reply(S_OK));
    driver_->ScriptNext(KsKind::Event, GUID_NULL, 0, Reply(S_OK));
    driver_->FailNext(KsKind::Event, GUID_NULL, 0, E_ACCESSDENIED);
    EXPECT_EQ(E_ACCESSDENIED, events.Disable(driver_));
}

// ---- the frame key in the driver's metadata

struct KeyCase {
    const char* name;
    std::vector<uint8_t> data;
    HRESULT expected;
};

// Appends the parts in order without padding, so an item starts exactly where the previous one
// ends.
std::vector<uint8_t> Join(std::initializer_list<std::vector<uint8_t>> parts)
{
    std::vector<uint8_t> out;
    for (const auto& p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

// An item is a type word, a size word and its payload. The size counts the 8-byte header too: 32
// bytes are these eight words, and the key starts with 0x1111 at offset 8.
const std::vector<uint8_t> kPrivateItem = Words({0x80000000, 32, 0x1111, 0x2222, 0x3333, 0, 0, 0});

TEST(FrameKeyFromMetadata, TakesTheFirstPrivateItemInsideTheData)
{
    // The reader steps from item to item by the size word. With {0x1, 16, 0, 0} in front, the
    // private item is found at offset 16. A size of 8 is a bare header and can be stepped over,
    // while 4 is refused, and so is 0, which would never advance. A size reaching past the data
    // also fails, even when a private item follows.
    const KeyCase cases[] = {
        {"7 bytes", std::vector<uint8_t>(7, 0), E_UNEXPECTED},
        {"private item first", kPrivateItem, S_OK},
        {"after another item", Join({Words({0x1, 16, 0, 0}), kPrivateItem}), S_OK},
        {"private item of 24 bytes", Words({0x80000000, 24, 1, 2, 3, 0}), E_FAIL},
        {"size 0", Join({Words({0x1, 0}), kPrivateItem}), E_FAIL},
        {"size below the header", Join({Words({0x1, 4}), kPrivateItem}), E_FAIL},
        {"private item runs past the data", Words({0x80000000, 32, 1}), E_FAIL},
        {"other item runs past the data", Join({Words({0x1, 64}), kPrivateItem}), E_FAIL},
        {"fewer than 8 bytes left", Join({Words({0x1, 8}), Words({0x80000000})}), E_FAIL},
        {"no private item", Words({0x1, 8, 0x2, 8}), E_FAIL},
    };
    for (const KeyCase& c : cases) {
        FrameKey key = {};
        EXPECT_EQ(c.expected, ReadFrameKeyFromMetadata(c.data.data(), c.data.size(), &key)) << c.name;
        if (c.expected == S_OK) {
            EXPECT_EQ(0x1111u, key.word0) << c.name;
            EXPECT_EQ(0x2222u, key.word1) << c.name;
            EXPECT_EQ(0x3333u, key.value) << c.name;
            EXPECT_EQ(0u, key.time) << c.name;
        }
    }
    FrameKey key = {};
    // The length is a plausible 32, so it is the null pointer and not the size that is refused.
    EXPECT_EQ(E_POINTER, ReadFrameKeyFromMetadata(nullptr, 32, &key));
    EXPECT_EQ(E_POINTER, ReadFrameKeyFromMetadata(kPrivateItem.data(), kPrivateItem.size(), nullptr));
}

}  // namespace
