// The infrared channel's geometry from hand-made driver records: the crop handed over by the
// colour stream, the stabiliser's configuration and the ISP's sensor-frame records, and the
// zero divisors a driver may send.
#include <gtest/gtest.h>

#include <cstring>

#include "engine/variants/infrared_geometry.h"

namespace {

using namespace Engine::Infrared;

void Put32(uint8_t* record, size_t offset, uint32_t v)
{
    std::memcpy(record + offset, &v, sizeof(v));
}

void Put16(uint8_t* record, size_t offset, uint16_t v)
{
    std::memcpy(record + offset, &v, sizeof(v));
}

struct Records {
    uint8_t mode[kSensorModeBytes] = {};
    uint8_t stream[kStreamRecordBytes] = {};
    uint8_t extra[kExtraRecordBytes] = {};

    Records()
    {
        Put32(mode, kModeWord, 0x1234);
        Put32(mode, kEnvelopeWidth, 200);
        Put32(mode, kEnvelopeHeight, 120);
        Put32(mode, kModeCode, kModeCodeTrimmed);
        Put32(mode, kMode640, 11);
        Put32(mode, kMode644, 22);
        Put32(mode, kMode648, 1280);
        Put32(mode, kMode652, 720);
        Put32(mode, kInputWidth, 4800);
        Put32(mode, kInputHeight, 2600);
        Put32(mode, kFrameValue, 90);
        Put32(mode, kOutputWidth, 1280);
        Put32(mode, kOutputHeight, 720);
        // A 1280 x 720 window at (100, 50) of a 1920 x 1080 stream, binned 2 x 2.
        Put16(stream, kStreamX0, 100);
        Put16(stream, kStreamY0, 50);
        Put16(stream, kStreamX1, 1379);
        Put16(stream, kStreamY1, 769);
        Put16(stream, kStreamWidth, 1920);
        Put16(stream, kStreamHeight, 1080);
        stream[kStreamBinningX] = 2;
        stream[kStreamBinningY] = 2;
        Put16(stream, kStreamMode, 7);
        Put16(stream, kStreamCropWidth, 1280);
        Put16(stream, kStreamCropHeight, 720);
        Put16(stream, kStreamOffsetX, 8);
        Put16(stream, kStreamOffsetY, 4);
        Put32(stream, kStreamFrameRate, 30);
        Put32(extra, kExtraRatioDivisor, 1);
    }
};

TEST(InfraredGeometry, TheColourStreamsWindowBecomesTheCropAtHalfSize)
{
    Records r;
    StreamGeometry g = {};
    ASSERT_TRUE(ApplyStreamGeometry(&g, r.stream, CropRecord{}, r.extra));
    EXPECT_EQ(g.crop.width, 640);
    EXPECT_EQ(g.crop.height, 360);
    EXPECT_EQ(g.crop.x, 156);  // (960 - 640) / 2 x 640 / 960 + 50
    EXPECT_EQ(g.crop.y, 85);   // (540 - 360) / 2 x 360 / 540 + 25
    EXPECT_EQ(g.crop.flag, 0xFFFFFFFFu);
    uint16_t b = 0, d = 0;
    std::memcpy(&b, g.stream + kStreamHalfCropWidth, 2);
    std::memcpy(&d, g.stream + kStreamHalfCropHeight, 2);
    EXPECT_EQ(b, 1280);
    EXPECT_EQ(d, 720);
}

TEST(InfraredGeometry, AStreamOfZeroHalfSizeIsRefusedAndChangesNothing)
{
    for (size_t field : {kStreamWidth, kStreamHeight}) {
        for (uint16_t size : {uint16_t{0}, uint16_t{1}}) {
            Records r;
            Put16(r.stream, field, size);
            StreamGeometry g = {};
            g.crop.x = 42;
            EXPECT_FALSE(ApplyStreamGeometry(&g, r.stream, CropRecord{}, r.extra)) << field << " " << size;
            EXPECT_EQ(g.crop.x, 42);
            EXPECT_EQ(g.stream[kStreamBinningX], 0);
        }
    }
}

TEST(InfraredGeometry, GoldenStabilisationConfigurationForOneSensorMode)
{
    Records r;
    StreamGeometry g = {};
    ASSERT_TRUE(ApplyStreamGeometry(&g, r.stream, CropRecord{}, r.extra));
    qv_dvs_configuration c;
    std::memset(&c, 0xA5, sizeof(c));
    FillStabilisationConfiguration(r.mode, g, &c);

    qv_dvs_configuration expected;
    std::memset(&expected, 0, sizeof(expected));
    expected.input_width = 1200 - 6;  // 4800 / 4, narrower in mode 53
    expected.input_height = 650;      // 2600 / 4
    expected.output_width = 640;
    expected.output_height = 360;
    // 100 - 4 and 60 - 4 would leave more than 1.45 outputs of input: 1200 - 928 - 4, 650 - 522 - 4.
    expected.margin_x = 268;
    expected.margin_y = 124;
    expected.envelope_x = 4;
    expected.envelope_y = 4;
    expected.luma_cell_width = 64;
    expected.luma_cell_height = 32;
    expected.chroma_cell_width = 64;
    expected.chroma_cell_height = 16;
    expected.warp_check_margin = 2;
    expected.distortion_correction = 1;
    expected.frame_rate = 30;
    expected.placement = {640, 360, 5, 11};
    // ((156 / 2 + 160) / 2, (85 / 2 + 90) / 2), the crop halved.
    expected.distortion_reference = {119, 66, 320, 180};
    EXPECT_EQ(0, std::memcmp(&c, &expected, sizeof(c)));
    EXPECT_EQ(c.margin_x, expected.margin_x);
    EXPECT_EQ(c.distortion_reference.x, expected.distortion_reference.x);

    // The margins stand when the input is small enough.
    Put32(r.mode, kInputWidth, 2600);
    Put32(r.mode, kModeCode, 0);
    FillStabilisationConfiguration(r.mode, g, &c);
    EXPECT_EQ(c.input_width, 650);
    EXPECT_EQ(c.margin_x, 96);

    float ratio = 0.0f;
    ASSERT_TRUE(NonBlankRatio(r.mode, g, &ratio));
    EXPECT_FLOAT_EQ(ratio, 1420.0f * 360.0f / 1080.0f / 720.0f / 1.0f);
}

TEST(InfraredGeometry, ANonBlankRatioFromAZeroDivisorIsNotGiven)
{
    Records r;
    StreamGeometry g = {};
    ASSERT_TRUE(ApplyStreamGeometry(&g, r.stream, CropRecord{}, r.extra));
    struct Case {
        const char* name;
        void (*zero)(StreamGeometry*);
    };
    const Case cases[] = {
        {"stream height", [](StreamGeometry* s) { Put16(s->stream, kStreamHeight, 0); }},
        {"crop height", [](StreamGeometry* s) { Put16(s->stream, kStreamHalfCropHeight, 0); }},
        {"extra divisor", [](StreamGeometry* s) { Put32(s->extra, kExtraRatioDivisor, 0); }},
    };
    for (const Case& c : cases) {
        StreamGeometry zeroed = g;
        c.zero(&zeroed);
        float ratio = -1.0f;
        EXPECT_FALSE(NonBlankRatio(r.mode, zeroed, &ratio)) << c.name;
        EXPECT_EQ(ratio, -1.0f) << c.name;
    }
    // No geometry at all (no stream start handed any over).
    float ratio = -1.0f;
    EXPECT_FALSE(NonBlankRatio(r.mode, StreamGeometry{}, &ratio));
}

TEST(InfraredGeometry, SensorFrameRecordsOfTheInfraredPipe)
{
    Records r;
    StreamGeometry g = {};
    ASSERT_TRUE(ApplyStreamGeometry(&g, r.stream, CropRecord{}, r.extra));
    Engine::SensorFrameRecords records;
    ASSERT_TRUE(FillWexGeometry(&records, r.mode, g));
    uint16_t x = 0, width = 0;
    std::memcpy(&x, records.frameDescriptor, 2);
    std::memcpy(&width, records.frameDescriptor + 4, 2);
    EXPECT_EQ(x, 156);
    EXPECT_EQ(width, 640);
    EXPECT_EQ(records.frameDescriptor[8], 0xFF / 2);
    EXPECT_EQ(records.frameDescriptor[10], 0xFF / 2);
    EXPECT_EQ(records.pair[0], 640);
    EXPECT_EQ(records.pair[1], 360);
    const uint16_t crop[7] = {160, 90, 640, 360, 4, 2, 45};
    EXPECT_EQ(0, std::memcmp(records.crop, crop, sizeof(crop)));
    EXPECT_EQ(records.mode, 7);

    // Binning 0 from the driver divides as 1.
    g.stream[kStreamBinningX] = 0;
    g.stream[kStreamBinningY] = 0;
    ASSERT_TRUE(FillWexGeometry(&records, r.mode, g));
    EXPECT_EQ(records.frameDescriptor[8], 0xFF);
    EXPECT_EQ(records.frameDescriptor[10], 0xFF);
}

}  // namespace
