// The engine base's own rules: tuning names, the exposure-results ring, face records, the
// sensor-frame records and the embedded data's slot and size.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "engine/engine_services.h"
#include "engine/setup/ae_result_ring.h"
#include "engine/setup/embedded_data.h"
#include "engine/setup/engine_defs.h"
#include "engine/setup/face_records.h"
#include "engine/setup/sensor_frame_params.h"
#include "engine/setup/tuning_name.h"
#include "sim/sim_driver.h"

namespace {

// The zero fill clears whatever is not set here. strcpy does not check lengths, so the module name
// must fit its field, terminator included.
Engine::SensorDescriptor Descriptor(const char* module, uint8_t position = 5)
{
    Engine::SensorDescriptor d = {};
    std::strcpy(d.sensorName, "VSIM1080");
    std::strcpy(d.acpiId, "VMRC0001");
    std::strcpy(d.moduleName, module);
    d.cameraPosition = position;
    return d;
}

TEST(TuningName, Table)
{
    // The rows show which suffix wins. DEFAULT adds no module part. On BRN1 at position 4 a named
    // module gets only its side letter: 'c' gives C, 0 falls back to S, and the video flag is
    // ignored. Elsewhere the side is ignored, and Video comes before IR when both flags are set.
    struct Case {
        const char* module;
        uint32_t platform;
        uint8_t position;
        char side;
        bool video, ir;
        const char* name;
    } cases[] = {
        {"DEFAULT", kPlatformDVK1, 5, 0, true, true, "VSIM1080_VMRC0001_Video"},
        {"DEFAULT", kPlatformDVK1, 5, 0, false, true, "VSIM1080_VMRC0001_IR"},
        {"DEFAULT", kPlatformBRN1, 4, 'C', false, false, "VSIM1080_VMRC0001"},
        {"M12", kPlatformBRN1, 4, 'c', true, false, "VSIM1080_VMRC0001_M12_C"},
        {"M12", kPlatformBRN1, 4, 'S', false, false, "VSIM1080_VMRC0001_M12_S"},
        {"M12", kPlatformBRN1, 4, 0, false, false, "VSIM1080_VMRC0001_M12_S"},
        {"M12", kPlatformBRN1, 5, 'C', false, true, "VSIM1080_VMRC0001_M12_IR"},
        {"M12", kPlatformDVK1, 4, 'C', true, true, "VSIM1080_VMRC0001_M12_Video"},
        {"M12", kPlatformDVK1, 4, 'C', false, false, "VSIM1080_VMRC0001_M12"},
    };
    for (const Case& c : cases) {
        char name[Engine::kTuningNameChars];
        EXPECT_EQ(S_OK, Engine::BuildTuningFileName(Descriptor(c.module, c.position), c.platform, c.side, c.video,
                                                     c.ir, name));
        EXPECT_STREQ(c.name, name);
    }
}

TEST(TuningName, NamesThatCouldLeaveTheFolderAreRefused)
{
    for (const char* module : {"..", "a/b", "a\\b", "C:x", ""}) {
        char name[Engine::kTuningNameChars];
        EXPECT_EQ(E_INVALIDARG, Engine::BuildTuningFileName(Descriptor(module), kPlatformDVK1, 0, false, false, name))
            << module;
        // The buffer is uninitialised before the call, so the function itself has to write the
        // terminator on refusal. Callers then see an empty name, not leftovers.
        EXPECT_EQ('\0', name[0]);
    }
    // A name field without its terminator ends inside the field.
    Engine::SensorDescriptor d = Descriptor("DEFAULT");
    std::memset(d.sensorName, 'N', sizeof(d.sensorName));
    char name[Engine::kTuningNameChars];
    ASSERT_EQ(S_OK, Engine::BuildTuningFileName(d, kPlatformDVK1, 0, false, false, name));
    // With all bytes of the field set to 'N', 15 characters are used, and the text must not run on
    // into the next field.
    EXPECT_EQ(std::string(15, 'N') + "_VMRC0001", name);
}

TEST(MapOxaError, Codes)
{
    // Each mapped status has its own HRESULT. The values 1 and 64 are not in the mapping and fall
    // to E_UNEXPECTED.
    const struct {
        int32_t status;
        HRESULT hr;
    } cases[] = {{0, S_OK},
                 {2, E_FAIL},
                 {4, E_OUTOFMEMORY},
                 {8, static_cast<HRESULT>(0x80040108)},
                 {16, static_cast<HRESULT>(0x80040110)},
                 {32, E_INVALIDARG},
                 {1, E_UNEXPECTED},
                 {64, E_UNEXPECTED}};
    for (const auto& c : cases)
        EXPECT_EQ(c.hr, Engine::MapOxaError(c.status)) << c.status;
}

// An AE result with two exposures whose first exposure record carries the given time.
struct Result {
    // The view points into this same object, so a Result must not be copied or moved: the copy's
    // view would still refer to the original. All three entries are wired up whatever the count,
    // with times such as 1000, 1001 and 1002.
    explicit Result(int32_t time, uint32_t count = 2)
    {
        for (int i = 0; i < 3; ++i) {
            entries[i].exposure = &exposure[i];
            entries[i].sensor_exposure = &sensor[i];
            exposure[i].exposure_time_us = time + i;
        }
        view.exposures = entries;
        view.exposure_count = count;
        view.weight_grid = &grid;
        view.flashes = &flash;
        view.flash_count = 1;
        grid.width = 3;
        grid.height = 2;
        grid.weights = weights;
    }
    // The default initialisers run before the constructor body, so the pointers and times set
    // there are not cleared again.
    qv_oxa_ae_exposure_result entries[3] = {};
    qv_oxa_exposure_parameters exposure[3] = {};
    qv_oxa_sensor_exposure sensor[3] = {};
    qv_oxa_ae_flash flash = {};
    uint8_t weights[6] = {1, 2, 3, 4, 5, 6};
    qv_oxa_weight_grid grid = {};
    qv_oxa_ae_results view = {};
};

TEST(AeResultRing, PassThroughAfterAResetFillsEverySlotAndEndsWhereItBegan)
{
    for (uint32_t depth : {3u, 4u}) {
        Engine::AeResultRing ring;
        Result result(1000);
        // The first pass on a fresh ring writes the same result to all slots, so a reader of any
        // slot finds valid data, and the index is back at 0 afterwards.
        ring.PassThrough(1, &result.view, {}, depth);
        EXPECT_EQ(0, ring.Index());
        for (uint32_t i = 0; i < depth; ++i) {
            Engine::ResultSlot* slot = ring.Slot(static_cast<int32_t>(i), depth);
            EXPECT_EQ(1000, slot->result.exposures[0].exposure->exposure_time_us);
            ASSERT_EQ(6, slot->gridStorage.width * slot->gridStorage.height);
            EXPECT_EQ(6, slot->gridStorage.weights[5]);
            // The weights must be the slot's own copy. A slot that kept the caller's pointer would
            // depend on how long the source result lives.
            EXPECT_NE(result.weights, slot->gridStorage.weights);
        }
        // Then one step per frame.
        Result next(2000);
        ring.PassThrough(1, &next.view, {}, depth);
        // A normal pass advances by one and writes only the new current slot: slot 1 now holds
        // 2000 while slot 2 still has 1000.
        EXPECT_EQ(1, ring.Index());
        EXPECT_EQ(2000, ring.Slot(1, depth)->result.exposures[0].exposure->exposure_time_us);
        EXPECT_EQ(1000, ring.Slot(2, depth)->result.exposures[0].exposure->exposure_time_us);
        // No exposure: no step.
        ring.PassThrough(0, &next.view, {}, depth);
        // With an exposure count of 0 the ring stays on slot 1, so the index follows exposed
        // frames only.
        EXPECT_EQ(1, ring.Index());
    }
}

TEST(AeResultRing, CopiesStayInsideTheSlotAndOnlyIntoTheCurrentOne)
{
    Engine::AeResultRing ring;
    Result three(500, 3);
    Engine::ResultSlot* current = ring.Slot(0, 3);
    current->result.exposure_count = 3;  // more than the slot holds
    // The third argument picks the source exposure and the fourth the place in the slot. Place 2
    // lies outside the two a slot holds, so nothing is copied and the count of 3 is cut to 2.
    ring.CopyAeResults(&three.view, current, 2, 2, {}, 3);
    EXPECT_EQ(2u, current->result.exposure_count);
    EXPECT_EQ(0, current->exposureStorage[1].exposure_time_us);
    ring.CopyAeResults(&three.view, current, 2, 1, {}, 3);
    // Source exposure 2 carries 500 + 2 and lands in place 1.
    EXPECT_EQ(502, current->exposureStorage[1].exposure_time_us);
    // Another slot than the current one is left alone.
    ring.CopyAeResults(&three.view, ring.Slot(1, 3), 0, 0, {}, 3);
    EXPECT_EQ(0, ring.Slot(1, 3)->exposureStorage[0].exposure_time_us);
    EXPECT_EQ(ring.Slot(0, 3), ring.Slot(3, 3));
    // Slot numbers wrap in both directions: 3 maps to 0 and -1 to 2 at depth 3. A plain C++
    // remainder would leave -1 negative.
    EXPECT_EQ(ring.Slot(2, 3), ring.Slot(-1, 3));
}

TEST(FaceRecords, ConvertAndRotate)
{
    uint32_t faces[1][8] = {{10, 20, 110, 220, 4, 5, 6, 7}};
    uint32_t features[1][5] = {{30, 31, 32, 33, 34}};
    uint32_t pairs[1][2] = {{40, 41}};
    uint32_t extras[1][4] = {{50, 51, 52, 53}};
    uint32_t records[2][25];
    // The pattern marks the words that the conversion does not write, so they can be told apart
    // from words written as 0.
    std::memset(records, 0xEE, sizeof(records));
    // The count of 9 is deliberately stale and has to be replaced by the conversion, while 2 is
    // the room in records.
    Engine::FaceRecordList list = {9, 2, records};

    Engine::FaceDetectorResults none = {0, faces, features, pairs, extras};
    ASSERT_EQ(S_OK, Engine::ConvertFaceRecords(&none, &list));
    EXPECT_EQ(0u, list.count);
    EXPECT_EQ(0xEEEEEEEEu, records[0][0]);

    Engine::FaceDetectorResults one = {1, faces, features, pairs, extras};
    ASSERT_EQ(S_OK, Engine::ConvertFaceRecords(&one, &list));
    // The order changes on the way: 4, 5, 6, 7 become 5, 6, 7, 4 and the pair 40, 41 is swapped.
    // Of the extras only 50 and 52 are carried over, to words 18 and 21.
    const uint32_t expected[25] = {10, 20, 110, 220, 5, 6, 7, 4, 0xEEEEEEEE, 0xEEEEEEEE, 0xEEEEEEEE, 0xEEEEEEEE,
                                   41, 40, 0xEEEEEEEE, 0xEEEEEEEE, 30, 31, 50, 32, 33, 52, 0xEEEEEEEE, 0xEEEEEEEE,
                                   0xEEEEEEEE};
    EXPECT_EQ(0, std::memcmp(expected, records[0], sizeof(expected)));
    EXPECT_EQ(E_UNEXPECTED, Engine::ConvertFaceRecords(nullptr, &list));

    uint32_t turned[1][25] = {};
    Engine::FaceRecordList out = {0, 1, turned};
    // A quarter turn of the box (10, 20, 110, 220) at width 640 gives (20, 640 - 110, 220, 640 -
    // 10). The old right edge supplies the new minimum, so minimum and maximum stay in order.
    // Feature points only swap their two words.
    ASSERT_EQ(S_OK, Engine::RotateFaceRecords(&list, 640, &out));
    EXPECT_EQ(1u, out.count);
    EXPECT_EQ(20u, turned[0][0]);
    EXPECT_EQ(530u, turned[0][1]);
    EXPECT_EQ(220u, turned[0][2]);
    EXPECT_EQ(630u, turned[0][3]);
    EXPECT_EQ(31u, turned[0][16]);
    EXPECT_EQ(30u, turned[0][17]);
    EXPECT_EQ(33u, turned[0][19]);
    EXPECT_EQ(32u, turned[0][20]);
    EXPECT_EQ(52u, turned[0][21]);
    EXPECT_EQ(E_INVALIDARG, Engine::RotateFaceRecords(nullptr, 640, &out));
}

TEST(SensorFrameParams, BinningScalesTheDescriptorAndTheCropIsCentred)
{
    Engine::SensorFrameRecords records;
    const Engine::SensorFrameInput frame = {{1, 2, 3, 4, 0x34, 0x12, 0x78, 0x56}, {200, 9, 100, 9}};
    const Engine::CropWindow crop = {{7, 1280, 720, 16, 8}};
    // Binning of 2 and 4 divides the two descriptor sizes separately: 200 / 2 = 100 and 100 / 4 =
    // 25.
    ASSERT_TRUE(Engine::FillSensorFrameParams(&records, frame, {1920, 1080, 2, 4}, crop, 33));
    EXPECT_EQ(100, records.frameDescriptor[8]);
    EXPECT_EQ(25, records.frameDescriptor[10]);
    // The byte pairs are low byte first, so 0x34, 0x12 is read as 0x1234.
    EXPECT_EQ(0x1234, records.pair[0]);
    EXPECT_EQ(0x5678, records.pair[1]);
    // The crop is centred by splitting the surplus: (1920 - 1280) / 2 = 320 and (1080 - 720) / 2 =
    // 180.
    const uint16_t centred[7] = {320, 180, 1280, 720, 16, 8, 33};
    EXPECT_EQ(0, std::memcmp(centred, records.crop, sizeof(centred)));
    EXPECT_EQ(7, records.mode);

    // A zero binning from the driver counts as none; the IR channel halves everything.
    ASSERT_TRUE(Engine::FillSensorFrameParamsHalved(&records, frame, {1920, 1080, 0, 0}, crop, 33, false));
    // Binning 0 acts as 1, which avoids a division by zero and leaves the 200 as it was.
    EXPECT_EQ(200, records.frameDescriptor[8]);
    // These are the centred values divided by two as integers, so 33 becomes 16.
    const uint16_t halved[7] = {160, 90, 640, 360, 8, 4, 16};
    EXPECT_EQ(0, std::memcmp(halved, records.crop, sizeof(halved)));
}

TEST(EmbeddedData, SlotOutsideTheDepthAndSizesBeyondTheBuffer)
{
    Sim::SimCameraDriver* driver = new Sim::SimCameraDriver();
    Engine::EmbeddedData data;
    data.SetEnabled(true);
    EXPECT_EQ(1, data.SelectLayout(Engine::kSensorEmbeddedC));
    EXPECT_EQ(2u, data.LayoutIndex());

    // The slot number sits one bit up in this value. Slot 5 does not exist at depth 4, so the read
    // returns S_FALSE and falls back to slot 0, yet the 100 bytes are still kept and reported as
    // present.
    driver->SetEmbeddedData(64, 5 << 1, std::vector<uint8_t>(100, 7));
    EXPECT_EQ(S_FALSE, data.Read(driver, 4));
    EXPECT_EQ(0u, data.SlotIndex());
    EXPECT_EQ(100u, data.DataSize());
    EXPECT_TRUE(data.Present());

    driver->SetEmbeddedData(64, 3 << 1, std::vector<uint8_t>(100, 7));
    EXPECT_EQ(S_OK, data.Read(driver, 4));
    EXPECT_EQ(3u, data.SlotIndex());

    // A header that claims more than the buffer holds is held to the buffer.
    std::vector<uint8_t> reply(32 + 100, 0);
    const uint32_t claimed = 100000;
    std::memcpy(reply.data() + 12, &claimed, 4);
    driver->ScriptNext(Sim::KsKind::Method, Driver::KSMETHODSETID_3AData, 6, {S_OK, reply});
    EXPECT_EQ(S_OK, data.Read(driver, 4));
    EXPECT_EQ(100u, data.DataSize());

    // A needed size the driver cannot mean is refused.
    Sim::KsReply tooSmall;
    tooSmall.result = Driver::kMoreData;
    tooSmall.hasBytesReturned = true;
    // 16 bytes would not even hold the 32-byte header, so this size must be refused instead of
    // being used for a retry.
    tooSmall.bytesReturned = 16;
    driver->ScriptNext(Sim::KsKind::Method, Driver::KSMETHODSETID_3AData, 6, tooSmall);
    EXPECT_EQ(Driver::kBadDriverData, data.Read(driver, 4));
    EXPECT_EQ(E_FAIL, data.Decode(nullptr));  // no decoder
    driver->Release();
}

}  // namespace
