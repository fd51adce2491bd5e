// The stream base under Wine's Media Foundation: the frame key reader, the capture metadata
// items of each pin, flush and drain on the output road, the custom conversion set-up, the
// stream's driver calls failing, and the raw frame dumps of the capture stream.
#include "tests/support/stream_fixture.h"

#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>

#include "engine/driver_protocol.h"
#include "plugin/pixel/pixel.h"

using Microsoft::WRL::ComPtr;
using namespace StreamTest;

namespace {

Sim::FrameFormat Nv12(uint32_t width, uint32_t height)
{
    return {kFourCCNV12, width, height, 30, 1};
}

// Appends the four bytes in the machine's own order, so a reader that copies them into a uint32_t
// gets the same value back.
void PutU32(std::vector<uint8_t>& out, uint32_t value)
{
    const uint8_t* p = reinterpret_cast<const uint8_t*>(&value);
    out.insert(out.end(), p, p + 4);
}

// A sample whose capture metadata holds this raw driver metadata.
ComPtr<IMFSample> SampleWithRawMetadata(const std::vector<uint8_t>& raw)
{
    ComPtr<IMFSample> sample;
    MFCreateSample(&sample);
    ComPtr<IMFMediaBuffer> buffer;
    // One byte more than the data, so that empty metadata still asks for a buffer of nonzero size.
    // The current length set below is the true size, and that is what a reader sees.
    MFCreateMemoryBuffer(static_cast<DWORD>(raw.size() + 1), &buffer);
    BYTE* data = nullptr;
    buffer->Lock(&data, nullptr, nullptr);
    if (!raw.empty())
        std::memcpy(data, raw.data(), raw.size());
    buffer->Unlock();
    buffer->SetCurrentLength(static_cast<DWORD>(raw.size()));
    ComPtr<IMFAttributes> store;
    MFCreateAttributes(&store, 1);
    // The nesting is sample, attribute store, buffer. SetUnknown takes its own reference at each
    // level, so the local pointers may go out of scope and the returned sample keeps the whole
    // chain alive.
    store->SetUnknown(MF_CAPTURE_METADATA_FRAME_RAWSTREAM, buffer.Get());
    sample->SetUnknown(MFSampleExtension_CaptureMetadata, store.Get());
    return sample;
}

// AttachFrameMetadata adds its items to a store that is already on the sample and fails when there
// is none, so the tests of the items start from this.
ComPtr<IMFSample> SampleWithEmptyStore()
{
    ComPtr<IMFSample> sample;
    MFCreateSample(&sample);
    ComPtr<IMFAttributes> store;
    // The 4 is only the initial room. The store grows as needed, for instance to the thirteen
    // items of the image pin.
    MFCreateAttributes(&store, 4);
    sample->SetUnknown(MFSampleExtension_CaptureMetadata, store.Get());
    return sample;
}

// Turns the keys of a store into a set of short names, so that a test can compare all items in one
// step, whatever their order, and a failure prints readable text.
std::set<std::string> ItemNames(IMFAttributes* store)
{
    static const struct {
        const GUID* key;
        const char* name;
    } kNames[] = {
        {&MF_CAPTURE_METADATA_FOCUSSTATE, "focus"},
        {&MF_CAPTURE_METADATA_FACEROIS, "faces"},
        {&MF_CAPTURE_METADATA_FACEROITIMESTAMPS, "face times"},
        {&MF_CAPTURE_METADATA_REQUESTED_FRAME_SETTING_ID, "setting id"},
        {&MF_CAPTURE_METADATA_EXPOSURE_TIME, "exposure"},
        {&MF_CAPTURE_METADATA_EXPOSURE_COMPENSATION, "compensation"},
        {&MF_CAPTURE_METADATA_ISO_SPEED, "iso"},
        {&MF_CAPTURE_METADATA_LENS_POSITION, "lens"},
        {&MF_CAPTURE_METADATA_FLASH, "flash"},
        {&MF_CAPTURE_METADATA_SCENE_MODE, "scene"},
        {&MF_CAPTURE_METADATA_FLASH_POWER, "flash power"},
        {&MF_CAPTURE_METADATA_WHITEBALANCE, "wb"},
        {&MF_CAPTURE_METADATA_ZOOMFACTOR, "zoom"},
        {&MF_CAPTURE_METADATA_ISO_GAINS, "iso gains"},
        {&MF_CAPTURE_METADATA_SENSORFRAMERATE, "frame rate"},
        {&MF_CAPTURE_METADATA_WHITEBALANCE_GAINS, "wb gains"},
        {&MF_CAPTURE_METADATA_HISTOGRAM, "histogram"},
        {&MF_CAPTURE_METADATA_EXIF, "exif"},
        {&MF_CAPTURE_METADATA_FRAME_ILLUMINATION, "illumination"},
    };
    std::set<std::string> names;
    UINT32 count = 0;
    store->GetCount(&count);
    for (UINT32 i = 0; i < count; ++i) {
        GUID key = GUID_NULL;
        store->GetItemByIndex(i, &key, nullptr);
        // A key outside the table is kept under this name instead of being skipped, so an
        // unexpected item makes the comparison fail.
        std::string name = "unknown";
        for (const auto& n : kNames)
            if (IsEqualGUID(key, *n.key))
                name = n.name;
        names.insert(name);
    }
    return names;
}

class BasicStreamTest : public StreamFixture {
protected:
    // The check is an EXPECT because an ASSERT cannot be used in a function that returns a value.
    // The caller gets the stream even if the type was refused, and owns it.
    std::unique_ptr<CCaptureStream> OpenPin(int pin, uint32_t width, uint32_t height, uint32_t fourcc = kFourCCNV12)
    {
        auto stream = MakeStream(pin);
        EXPECT_EQ(SetOutput(*stream, width, height, fourcc), S_OK);
        return stream;
    }
};

TEST_F(BasicStreamTest, FrameKeyComesOnlyFromAWholePrivateItemInsideTheData)
{
    // Forty-eight bytes in two items, each led by an id word and a size word that counts the whole
    // item. The standard item fills bytes 0 to 15; the private one fills bytes 16 to 47, with the
    // three key words right after its header and three zero words behind them.
    std::vector<uint8_t> good;
    PutU32(good, 2);  // a standard item first
    PutU32(good, 16);
    PutU32(good, 0);
    PutU32(good, 0);
    PutU32(good, 0x80000000u);
    PutU32(good, 32);
    PutU32(good, 0x11);
    PutU32(good, 0x22);
    PutU32(good, 0x33);
    for (int i = 0; i < 3; ++i)
        PutU32(good, 0);

    auto withPrivateSize = [&](uint32_t size) {
        std::vector<uint8_t> raw = good;
        // Byte 20 is the size word of the private item: 16 bytes of standard item plus 4 bytes of
        // id.
        std::memcpy(&raw[20], &size, 4);
        return raw;
    };
    std::vector<uint8_t> zeroFirst = good;
    // Byte 4 is the size word of the first item. A reader that steps forward by the item size
    // would stay on this item for ever if it did not reject zero.
    std::memset(&zeroFirst[4], 0, 4);
    std::vector<uint8_t> noPrivate(good.begin(), good.begin() + 16);
    // Leaves 24 of the private item's 32 bytes, while its size word still says 32.
    std::vector<uint8_t> truncated(good.begin(), good.begin() + 40);  // private item cut short

    // Seven bytes are too few for one eight-byte item header and have their own error code. The
    // size 0xFFFFFFF0 is chosen for its sum: added to the item's offset of 16 it wraps to 0 in 32
    // bits, so a bounds check done that way would let it through.
    struct Case {
        const char* name;
        std::vector<uint8_t> raw;
        HRESULT result;
    } cases[] = {
        {"private item after a standard one", good, S_OK},
        {"seven bytes", std::vector<uint8_t>(7, 0), E_UNEXPECTED},
        {"private item shorter than 32 bytes", withPrivateSize(24), E_FAIL},
        {"private item running past the data", withPrivateSize(40), E_FAIL},
        {"private item size beyond any buffer", withPrivateSize(0xFFFFFFF0u), E_FAIL},
        {"item of size 0", zeroFirst, E_FAIL},
        {"no private item", noPrivate, E_FAIL},
        {"data ends inside the private item", truncated, E_FAIL},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FrameKey key = {};
        ComPtr<IMFSample> sample = SampleWithRawMetadata(c.raw);
        EXPECT_EQ(CBasicStream::ReadFrameKey(sample.Get(), &key), c.result);
        // The key is looked at only after success; what a failed read leaves in it is not part of
        // the test.
        if (c.result == S_OK) {
            EXPECT_EQ(key.word0, 0x11u);
            EXPECT_EQ(key.word1, 0x22u);
            EXPECT_EQ(key.value, 0x33u);
        }
    }
    FrameKey key = {};
    ComPtr<IMFSample> bare;
    MFCreateSample(&bare);
    // This sample has no capture metadata at all, and the test asks only for a failure, not for a
    // certain code.
    EXPECT_TRUE(FAILED(CBasicStream::ReadFrameKey(bare.Get(), &key)));
    EXPECT_EQ(CBasicStream::ReadFrameKey(nullptr, &key), E_POINTER);
    EXPECT_EQ(CBasicStream::ReadFrameKey(bare.Get(), nullptr), E_POINTER);
}

// Which capture metadata items each pin writes, and the extra illumination item of the
// infrared device kind.
TEST_F(BasicStreamTest, EachPinWritesItsOwnCaptureMetadataItems)
{
    const std::set<std::string> preview = {"focus", "exposure", "compensation", "iso", "lens",
                                           "flash", "wb",       "iso gains",    "frame rate", "wb gains"};
    // Private pin B writes what the preview pin does and adds the illumination item, even on
    // device kind 0.
    std::set<std::string> privateB = preview;
    privateB.insert("illumination");
    const std::set<std::string> image = {"exposure", "compensation", "iso",      "lens",      "scene",
                                         "flash",    "flash power",  "wb",       "zoom",      "wb gains",
                                         "iso gains", "setting id",  "exif"};
    // Cases of one device kind stand together, because the loop below rebuilds the camera whenever
    // the kind changes from one case to the next.
    struct Case {
        int8_t kind;
        int pin;
        std::set<std::string> items;
    } cases[] = {
        {0, kPinPreview, preview},
        {0, kPinCapture, {"exposure", "iso"}},
        {0, kPinImage, image},
        {0, kPinPrivateA, {}},
        {0, kPinPrivateB, privateB},
        {6, kPinCapture, {"exposure", "iso", "illumination"}},
        {6, kPinPrivateA, {"illumination"}},
    };
    FrameMetadataSlot slot = {};
    slot.zoomFactor = 1.5f;
    // Zero on purpose: the item has to be written for this value too, as the check for kind 6
    // below shows.
    slot.illumination = 0;
    const uint8_t exifBytes[6] = {'E', 'x', 'i', 'f', 0, 0};
    // The blob only points at the bytes. It is passed for every pin, yet the image pin's set is
    // the only one with an exif item.
    const ExifBlob exif = {exifBytes, sizeof(exifBytes)};
    // No case has kind -1, so the first pass always makes a camera.
    int8_t madeKind = -1;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "kind " << int(c.kind) << " pin " << c.pin);
        if (c.kind != madeKind) {
            // Takes down the camera of the previous kind before the next one is made. The stream
            // of the previous pass is already gone by then, as it lived inside the loop body.
            if (control_ != nullptr) {
                device_->Shutdown();
                device_->Release();
                control_->Release();
                control_ = nullptr;
                device_ = nullptr;
            }
            MakeCamera(c.kind);
            madeKind = c.kind;
        }
        // Built directly on the stack and never given an output type: attaching these items does
        // not need one.
        CBasicStream stream(&owner_, device_, c.pin, static_cast<DWORD>(c.pin), control_, 0);
        ComPtr<IMFSample> sample = SampleWithEmptyStore();
        EXPECT_EQ(stream.AttachFrameMetadata(&slot, sample.Get(), &exif), S_OK);
        ComPtr<IMFAttributes> store = MetadataOf(sample.Get());
        EXPECT_EQ(ItemNames(store.Get()), c.items);
        if (c.pin == kPinImage) {
            UINT32 zoom = 0;
            EXPECT_EQ(store->GetUINT32(MF_CAPTURE_METADATA_ZOOMFACTOR, &zoom), S_OK);
            // The zoom factor is stored in 16.16 fixed point: 1.5 x 65536 = 98304.
            EXPECT_EQ(zoom, 98304u);
        }
        if (c.kind == 6) {
            // Starts at 9 so that the zero expected below can only have come from the store.
            UINT64 illumination = 9;
            EXPECT_EQ(store->GetUINT64(MF_CAPTURE_METADATA_FRAME_ILLUMINATION, &illumination), S_OK);
            EXPECT_EQ(illumination, 0u);
        }
    }
    CBasicStream stream(&owner_, device_, kPinPreview, 0, control_, 0);
    ComPtr<IMFSample> bare;
    MFCreateSample(&bare);
    // The slot is valid here, so the failure comes from the sample, which has no metadata store to
    // add to.
    EXPECT_EQ(stream.AttachFrameMetadata(&slot, bare.Get(), nullptr), MF_E_ATTRIBUTENOTFOUND);
    EXPECT_EQ(stream.AttachFrameMetadata(nullptr, bare.Get(), nullptr), E_POINTER);
}

// Face regions in units of 2^-31 of the output frame, at most ten, with the slot's device time;
// the histogram carries the output FourCC and its size word is bounded by the ring's buffer.
TEST_F(BasicStreamTest, FaceRegionsAndHistogramFollowTheOutputFrame)
{
    UseEngine();
    FaceScript& faces = UseFaces();
    faces.result.valid = 1;
    faces.result.count = 12;  // more than the record holds
    for (uint32_t i = 0; i < kMaxReportedFaces; ++i) {
        // Left, top, right and bottom in pixels of the 640 x 480 output. 160 / 640 and 120 / 480
        // are both a quarter, 0x20000000 in units of 2^-31; 320 / 640 and 240 / 480 are a half,
        // 0x40000000.
        faces.result.rects[i] = {160, 120, 320, 240};
        faces.result.confidence[i] = 50 + i;
    }
    // The whole frame, for the upper end of the range: the right and bottom edges come to exactly
    // 1.0.
    faces.result.rects[1] = {0, 0, 640, 480};
    MakeCamera();
    auto preview = OpenPin(kPinPreview, 640, 480);

    std::vector<uint32_t> histogram(kFrameHistogramBlobWords, 0);
    // The first word of the blob is its own size in bytes, which AttachFrameMetadata compares with
    // the room in the ring's buffer.
    histogram[0] = kFrameHistogramBlobSize;
    FrameMetadataSlot slot = {};
    slot.deviceTime = 0x123456789ull;
    slot.histogramPresent = 1;
    // The slot points at this vector and does not own it, so the later writes to the vector change
    // what the next attach reads.
    slot.histogram = histogram.data();

    ComPtr<IMFSample> sample = SampleWithEmptyStore();
    ASSERT_EQ(preview->AttachFrameMetadata(&slot, sample.Get(), nullptr), S_OK);
    ComPtr<IMFAttributes> store = MetadataOf(sample.Get());
    FaceRegionRecord record = {};
    UINT32 size = 0;
    ASSERT_EQ(store->GetBlob(MF_CAPTURE_METADATA_FACEROIS, reinterpret_cast<UINT8*>(&record), sizeof(record), &size),
              S_OK);
    // Two header words and ten faces of five words each: 8 + 10 x 20 = 208. The script's count of
    // 12 is cut to the ten that fit.
    EXPECT_EQ(size, 208u);
    EXPECT_EQ(record.size, 208u);
    EXPECT_EQ(record.count, 10u);
    EXPECT_EQ(record.faces[0].left, 0x20000000u);
    EXPECT_EQ(record.faces[0].top, 0x20000000u);
    EXPECT_EQ(record.faces[0].right, 0x40000000u);
    EXPECT_EQ(record.faces[0].bottom, 0x40000000u);
    EXPECT_EQ(record.faces[0].confidence, 50u);
    EXPECT_EQ(record.faces[1].left, 0u);
    // 1.0 would be 0x80000000, which a signed 32-bit value cannot hold, so the edge stops one unit
    // below.
    EXPECT_EQ(record.faces[1].right, 0x7FFFFFFFu);
    EXPECT_EQ(record.faces[1].bottom, 0x7FFFFFFFu);
    FaceRegionTimestamps stamps = {};
    ASSERT_EQ(store->GetBlob(MF_CAPTURE_METADATA_FACEROITIMESTAMPS, reinterpret_cast<UINT8*>(&stamps), sizeof(stamps),
                             &size),
              S_OK);
    EXPECT_EQ(size, 24u);
    EXPECT_EQ(stamps.flags, 1u);
    EXPECT_EQ(stamps.deviceTime, 0x123456789ull);
    // The slot supplies only a device time, and the presentation time stays zero.
    EXPECT_EQ(stamps.presentationTime, 0u);

    auto histogramOf = [](IMFSample* s) {
        std::vector<uint32_t> blob(kFrameHistogramBlobWords, 0);
        UINT32 bytes = 0;
        MetadataOf(s)->GetBlob(MF_CAPTURE_METADATA_HISTOGRAM, reinterpret_cast<UINT8*>(blob.data()),
                               kFrameHistogramBlobSize, &bytes);
        // Cut to the size GetBlob reports, so the caller can tell a whole blob from a shorter one
        // by the word count.
        blob.resize(bytes / 4);
        return blob;
    };
    // Written after the first attach. If the sample shared the slot's memory it would now show
    // 0xABCD; as it holds a copy, it still shows 0, and only the next attach picks the new value
    // up.
    histogram[100] = 0xABCD;
    std::vector<uint32_t> blob = histogramOf(sample.Get());
    ASSERT_EQ(blob.size(), kFrameHistogramBlobWords);
    EXPECT_EQ(blob[4], kFourCCNV12);
    EXPECT_EQ(blob[100], 0u);  // the slot's blob as it was when attached

    // A YUY2 stream holding the same slot: each sample carries its own stream's FourCC.
    auto yuy2 = OpenPin(kPinPreview, 640, 480, kFourCCYUY2);
    ComPtr<IMFSample> other = SampleWithEmptyStore();
    ASSERT_EQ(yuy2->AttachFrameMetadata(&slot, other.Get(), nullptr), S_OK);
    EXPECT_EQ(histogramOf(other.Get())[4], kFourCCYUY2);
    EXPECT_EQ(histogramOf(other.Get())[100], 0xABCDu);
    EXPECT_EQ(histogramOf(sample.Get())[4], kFourCCNV12);
    // The slot itself, which other pins read at the same time, is left as the engine wrote it.
    EXPECT_EQ(histogram[4], 0u);

    // A size word past the ring's buffer: no histogram item.
    histogram[0] = kFrameHistogramBlobSize + 4;
    sample = SampleWithEmptyStore();
    ASSERT_EQ(yuy2->AttachFrameMetadata(&slot, sample.Get(), nullptr), S_OK);
    EXPECT_EQ(MetadataOf(sample.Get())->GetBlobSize(MF_CAPTURE_METADATA_HISTOGRAM, &size), MF_E_ATTRIBUTENOTFOUND);

    // No result, no regions.
    faces.result.valid = 0;
    sample = SampleWithEmptyStore();
    ASSERT_EQ(preview->AttachFrameMetadata(&slot, sample.Get(), nullptr), S_OK);
    EXPECT_EQ(MetadataOf(sample.Get())->GetBlobSize(MF_CAPTURE_METADATA_FACEROIS, &size), MF_E_ATTRIBUTENOTFOUND);
    Destroy(yuy2);
    Destroy(preview);
}

// The output road: one NEED_MORE_INPUT after a flush, the drain completed at once or by the
// ProcessOutput that empties the lists, a format change in place of the drain's end.
TEST_F(BasicStreamTest, FlushAndDrainOnTheOutputRoad)
{
    MakeCamera();
    auto preview = OpenPin(kPinPreview, 640, 480);
    Sim::FrameSource source(Nv12(640, 480), Sim::FrameBufferKind::Memory);
    MFT_OUTPUT_DATA_BUFFER buffer = {};
    DWORD status = 0;

    ComPtr<IMFSample> queued;
    source.NextSample(&queued);
    ASSERT_EQ(preview->ProcessInput(0, queued.Get(), 0), S_OK);
    // Waits until the frame is ready for output, so that the flush finds it in the output list and
    // not still in work.
    ASSERT_TRUE(owner_.WaitHaveOutput());
    EXPECT_EQ(preview->Flush(), S_OK);
    // The one reference left is the local pointer's: the flush gave up everything the stream held
    // on the frame.
    EXPECT_EQ(References(queued.Get()), 1u);
    EXPECT_EQ(preview->ProcessOutput(0, 1, &buffer, &status), MF_E_TRANSFORM_NEED_MORE_INPUT);
    EXPECT_EQ(buffer.pSample, nullptr);
    // The refusal is used up by a single call. This one succeeds although nothing has been queued
    // since.
    EXPECT_EQ(preview->ProcessOutput(0, 1, &buffer, &status), S_OK);

    // Drain with nothing queued ends at once.
    EXPECT_EQ(preview->Drain(), S_OK);
    // The counter runs on through the whole test, so the later checks expect totals: still 1 while
    // a frame waits, 2 once it has been taken, and still 2 after the stream change.
    EXPECT_EQ(owner_.drainComplete.load(), 1);

    // Drain with a frame queued ends when it has been taken.
    ComPtr<IMFSample> frame;
    source.NextSample(&frame);
    ASSERT_EQ(preview->ProcessInput(0, frame.Get(), 0), S_OK);
    ASSERT_TRUE(owner_.WaitHaveOutput());
    EXPECT_EQ(preview->Drain(), S_OK);
    EXPECT_EQ(owner_.drainComplete.load(), 1);
    EXPECT_EQ(preview->ProcessOutput(0, 1, &buffer, &status), S_OK);
    // No conversion is active, so the caller gets the very sample that went in, not a copy.
    EXPECT_EQ(buffer.pSample, frame.Get());
    // ProcessOutput hands its reference to the caller. It is released here and the field cleared,
    // so that the next call starts with an empty buffer.
    buffer.pSample->Release();
    buffer.pSample = nullptr;
    EXPECT_EQ(owner_.drainComplete.load(), 2);

    // With a format change pending the drain's end is the stream change.
    owner_.formatChangePending = true;
    source.NextSample(&frame);
    ASSERT_EQ(preview->ProcessInput(0, frame.Get(), 0), S_OK);
    ASSERT_TRUE(owner_.WaitHaveOutput());
    EXPECT_EQ(preview->Drain(), S_OK);
    // The status tells of the format change, but the frame comes with it and has to be released
    // like any other.
    EXPECT_EQ(preview->ProcessOutput(0, 1, &buffer, &status), MF_E_TRANSFORM_STREAM_CHANGE);
    ASSERT_EQ(buffer.pSample, frame.Get());
    buffer.pSample->Release();
    buffer.pSample = nullptr;
    // Unchanged, because the stream change took the place of the drain's completion event.
    EXPECT_EQ(owner_.drainComplete.load(), 2);
    owner_.formatChangePending = false;

    // A frame finished after the flush is handed over as a success, never left with the
    // caller under a failure.
    source.NextSample(&frame);
    preview->Flush();
    ASSERT_EQ(preview->ProcessInput(0, frame.Get(), 0), S_OK);
    ASSERT_TRUE(owner_.WaitHaveOutput());
    // The flush above has left its one NEED_MORE_INPUT waiting, as at the start of the test. With
    // a frame ready the answer must be S_OK, since a caller that sees a failure would not look for
    // a sample to release.
    EXPECT_EQ(preview->ProcessOutput(0, 1, &buffer, &status), S_OK);
    EXPECT_EQ(buffer.pSample, frame.Get());
    buffer.pSample->Release();
    buffer.pSample = nullptr;
    Destroy(preview);
    // After all the frames have been taken and the stream destroyed, nothing but the local pointer
    // holds the sample.
    EXPECT_EQ(References(frame.Get()), 1u);
}

// Three quick output types on a pin with a custom map queue three requests; the set-up runs
// the copy processor's Init once, for the last; the frames then come out converted.
TEST_F(BasicStreamTest, QuickOutputTypeChangesConfigureTheConverterOnceForTheLast)
{
    EngineScript& engine = UseEngine();
    ProcessorLog processors;
    ActiveProcessors() = &processors;
    // Each entry gives the device's size and format first and the output made from it second. The
    // third, for example, makes a 640 x 480 output out of 1280 x 720 frames.
    const CustomMediaTypeMapEntry entries[] = {
        {1920, 1080, kFourCCNV12, 1280, 720, kFourCCNV12},
        {1920, 1080, kFourCCNV12, 960, 540, kFourCCNV12},
        {1280, 720, kFourCCNV12, 640, 480, kFourCCNV12},
        {640, 480, kFourCCNV12, 640, 480, kFourCCYUY2},  // no device type of this output
    };
    std::vector<uint8_t> map(sizeof(entries));
    // The driver is given the map as plain bytes, the four entries back to back with nothing in
    // front.
    std::memcpy(map.data(), entries, sizeof(entries));
    driver_->SetCustomMediaTypeMap(0, map);
    MakeCamera();

    auto preview = MakeStream(kPinPreview);
    ComPtr<IMFMediaType> type;
    ASSERT_EQ(preview->GetOutputAvailableType(0, &type), S_OK);
    EXPECT_TRUE(engine.customFlag[0]);
    EXPECT_EQ(preview->GetOutputAvailableType(3, &type), S_OK);  // the YUY2 entry from the NV12 type
    // Indexes 0 to 3 are the four entries: the map takes the place of the device's own list
    // instead of adding to it.
    EXPECT_EQ(preview->GetOutputAvailableType(4, &type), MF_E_NO_MORE_TYPES);

    // The three calls follow each other without a wait, so that later requests can arrive before
    // the set-up has worked through the earlier ones.
    ASSERT_EQ(SetOutput(*preview, 1280, 720, kFourCCNV12), S_OK);
    ASSERT_EQ(SetOutput(*preview, 960, 540, kFourCCNV12), S_OK);
    ASSERT_EQ(SetOutput(*preview, 640, 480, kFourCCNV12), S_OK);
    // Already true here, before the wait for the set-up below.
    EXPECT_TRUE(preview->ConversionActive());
    ComPtr<IMFMediaType> input;
    ASSERT_EQ(preview->GetInputCurrentType(&input, false), S_OK);
    UINT32 w = 0, h = 0;
    MFGetAttributeSize(input.Get(), MF_MT_FRAME_SIZE, &w, &h);
    // The input type has followed the last output through its map entry: 640 x 480 is made from
    // 1280 x 720.
    EXPECT_EQ(w, 1280u);
    EXPECT_EQ(h, 720u);
    ASSERT_TRUE(preview->WaitConversionIdle(3000));
    // Gives a left-over request time to run. If one did call Init again, the count below would no
    // longer be 1.
    Sleep(50);  // the queued items behind it find nothing to do
    {
        // The set-up fills this log from its own thread, so it is read under the lock even after
        // the wait.
        std::lock_guard<std::mutex> guard(processors.lock);
        ASSERT_EQ(processors.copyInits.size(), 1u);
        const ConversionRequest last = {1280, 720, kFourCCNV12, 0, 640, 480, kFourCCNV12};
        EXPECT_TRUE(processors.copyInits[0] == last);
    }

    // Frames arrive in the device's size, not in that of the output.
    Sim::FrameSource source(Nv12(1280, 720), Sim::FrameBufferKind::Memory);
    ComPtr<IMFSample> frame;
    source.NextSample(&frame);
    ASSERT_EQ(preview->ProcessInput(0, frame.Get(), 0), S_OK);
    ComPtr<IMFSample> out = TakeOutput(*preview);
    ASSERT_TRUE(out);
    // A converted frame is written into another sample, unlike the plain path, where the input
    // itself is passed on.
    EXPECT_NE(out.Get(), frame.Get());
    ComPtr<IMFMediaBuffer> buffer;
    out->GetBufferByIndex(0, &buffer);
    DWORD length = 0;
    buffer->GetCurrentLength(&length);
    // NV12 takes one and a half bytes per pixel: 640 x 480 x 3 / 2 = 460800.
    EXPECT_EQ(length, 460800u);
    EXPECT_EQ(preview->PoolCount(kProcessConvert), 1u);
    // Once the converted frame is out, the stream no longer holds the input.
    EXPECT_EQ(References(frame.Get()), 1u);

    // An output whose entry maps it to itself turns the conversion off.
    ASSERT_EQ(SetOutput(*preview, 1280, 720, kFourCCNV12), S_OK);
    ASSERT_TRUE(preview->WaitConversionIdle(3000));
    Destroy(preview);
}

// The stream's own driver calls failing: the private-format read (the flag then counts as
// clear, so only the driver's private NV12 types are inputs) and the custom map read (no map:
// the device's types are offered and the engine's flag is cleared).
TEST_F(BasicStreamTest, FailingDriverCallsLeaveTheStreamWithoutThePrivateFormatOrTheMap)
{
    EngineScript& engine = UseEngine();
    engine.customFlag[0] = true;
    const CustomMediaTypeMapEntry entry = {1920, 1080, kFourCCNV12, 1280, 720, kFourCCNV12};
    std::vector<uint8_t> map(sizeof(entry));
    std::memcpy(map.data(), &entry, sizeof(entry));
    driver_->SetCustomMediaTypeMap(0, map);
    MakeCamera();

    // The fault is set before the stream is made, so that it meets the stream's own first read of
    // this property.
    driver_->FailNext(Sim::KsKind::Property, Driver::KSPROPSETID_P930BD568, 0, E_FAIL);
    {
        auto stream = MakeStream(kPinPreview);
        ComPtr<IMFMediaType> type;
        EXPECT_EQ(stream->GetInputAvailableType(0, &type), MF_E_NO_MORE_TYPES);
        Destroy(stream);
    }

    for (HRESULT fault : {E_FAIL, HRESULT_FROM_WIN32(ERROR_GEN_FAILURE)}) {
        // Set again in each pass, because the pass before has cleared it; otherwise the check
        // below would prove nothing the second time.
        engine.customFlag[0] = true;
        driver_->FailNext(Sim::KsKind::Property, Driver::KSPROPSETID_SensorControl, Driver::kSensorControlCustomMap,
                          fault);
        auto stream = MakeStream(kPinPreview);
        uint32_t offered = 0;
        // The list has no known length here: the loop runs until the first index that is refused.
        for (DWORD i = 0;; ++i) {
            ComPtr<IMFMediaType> type;
            if (FAILED(stream->GetOutputAvailableType(i, &type)))
                break;
            ++offered;
        }
        // Had the map been read, its single entry would have given one type in place of these six.
        EXPECT_EQ(offered, 6u);  // the device's NV12 and YUY2 types of three sizes
        EXPECT_FALSE(engine.customFlag[0]);
        // The map names this size only as an input, so accepting it as an output shows that the
        // device's own list is in force.
        EXPECT_EQ(SetOutput(*stream, 1920, 1080, kFourCCNV12), S_OK);
        Destroy(stream);
    }
}

// Raw frame dumps of the preview pin, named after the process-wide counter, written row by row
// from the output frame; a frame whose work ends early is not dumped.
TEST_F(BasicStreamTest, PreviewFramesAreDumpedWhenTheSwitchIsSet)
{
    HKEY key = nullptr;
    // The flag selects the 64-bit view of the registry, so a 32-bit build of the test writes to
    // the same place.
    ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Vemor\\Camera", 0, nullptr, 0,
                              KEY_SET_VALUE | KEY_WOW64_64KEY, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    const DWORD on = 1;
    ASSERT_EQ(RegSetValueExW(key, L"DumpPreview", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&on), sizeof(on)),
              ERROR_SUCCESS);
    wchar_t temp[MAX_PATH] = {};
    GetTempPathW(MAX_PATH, temp);
    const std::filesystem::path folder = std::filesystem::path(temp) / L"qv_stream_dumps";
    std::error_code ignored;
    // Files of an earlier run would satisfy the existence checks below. With the error code
    // argument a folder that is not there does not throw.
    std::filesystem::remove_all(folder, ignored);
    SetDumpFolder(folder);

    UseEngine();
    MakeCamera();
    // Kind 0 is the case that is dumped; kind 3 is the one whose work ends early, so it must leave
    // no file.
    for (int8_t kind : {0, 3}) {
        SCOPED_TRACE(testing::Message() << "kind " << int(kind));
        // The first pass uses the camera made above the loop, and only the second has to replace
        // it.
        if (kind == 3) {
            device_->Shutdown();
            device_->Release();
            control_->Release();
            MakeCamera(kind);
        }
        ResetDumpCounter();
        // Uses up numbers 0 to 6, so that the frame gets number 7 and its file name can be written
        // out in full below.
        for (int i = 0; i < 7; ++i)
            TakeDumpNumber();
        auto preview = OpenPin(kPinPreview, 640, 480);
        Sim::FrameSource source(Nv12(640, 480), Sim::FrameBufferKind::TwoD);
        ComPtr<IMFSample> frame;
        source.NextSample(&frame);
        ASSERT_EQ(preview->ProcessInput(0, frame.Get(), 0), S_OK);
        const std::filesystem::path file = folder / L"Preview_640x480_0007.nv12";
        if (kind == 0) {
            ASSERT_TRUE(TakeOutput(*preview));
            ASSERT_TRUE(std::filesystem::exists(file));
            // 640 x 480 x 3 / 2 bytes: the rows stand in the file without padding.
            EXPECT_EQ(std::filesystem::file_size(file), 460800u);
            std::vector<char> bytes(460800);
            {
                std::ifstream in(file, std::ios::binary);
                in.read(bytes.data(), bytes.size());
            }
            // Mismatches are counted and checked once, so that a wrong dump gives one failure and
            // not thousands. A sparse grid of luma samples is enough to show a shifted or skewed
            // picture.
            int wrong = 0;
            for (uint32_t y = 0; y < 480; y += 7)
                for (uint32_t x = 0; x < 640; x += 5)
                    wrong += static_cast<uint8_t>(bytes[y * 640 + x]) != Sim::TestSceneLuma(source.Format(), 0, x, y);
            EXPECT_EQ(wrong, 0);
            // The pass for kind 3 checks that a file of this same name does not exist, so it must
            // not find this one.
            std::filesystem::remove(file, ignored);

            // A bottom-up output frame in plain memory is written from its last row back to
            // its first, every row inside the buffer.
            ResetDumpCounter();
            auto bottomUp = MakeStream(kPinPreview);
            ComPtr<IMFMediaType> flipped;
            // Looks for the 640 x 480 YUY2 type. If the list ends without it, the ASSERT on the
            // next index ends the test, so the loop cannot run on for ever.
            for (DWORD i = 0; !flipped; ++i) {
                ComPtr<IMFMediaType> listed;
                ASSERT_EQ(bottomUp->GetOutputAvailableType(i, &listed), S_OK);
                UINT32 w = 0, h = 0;
                MFGetAttributeSize(listed.Get(), MF_MT_FRAME_SIZE, &w, &h);
                GUID subtype = GUID_NULL;
                listed->GetGUID(MF_MT_SUBTYPE, &subtype);
                if (w == 640 && h == 480 && subtype.Data1 == kFourCCYUY2) {
                    MFCreateMediaType(&flipped);
                    // Works on a copy, so that the type handed out by the stream is left as it
                    // was.
                    listed->CopyAllItems(flipped.Get());
                    // A negative stride marks a bottom-up picture: two bytes for each of 640
                    // pixels, 1280, with a minus sign. The attribute is unsigned and carries the
                    // value in two's complement.
                    flipped->SetUINT32(MF_MT_DEFAULT_STRIDE, static_cast<UINT32>(-1280));
                }
            }
            ASSERT_EQ(bottomUp->SetOutputType(flipped.Get()), S_OK);
            EXPECT_EQ(bottomUp->OutputDefaultStride(), -1280);
            const Sim::FrameFormat yuy2 = {kFourCCYUY2, 640, 480, 30, 1};
            Sim::FrameSource memory(yuy2, Sim::FrameBufferKind::Memory);
            memory.NextSample(&frame);
            ASSERT_EQ(bottomUp->ProcessInput(0, frame.Get(), 0), S_OK);
            ASSERT_TRUE(TakeOutput(*bottomUp));
            const std::filesystem::path flippedFile = folder / L"Preview_640x480_0000.yuy2";
            ASSERT_TRUE(std::filesystem::exists(flippedFile));
            // YUY2 takes two bytes per pixel: 640 x 480 x 2 = 614400.
            EXPECT_EQ(std::filesystem::file_size(flippedFile), 614400u);
            std::vector<char> rows(614400);
            {
                std::ifstream in(flippedFile, std::ios::binary);
                in.read(rows.data(), rows.size());
            }
            wrong = 0;
            // Luma is every second byte in YUY2, hence 2 * x. File row y is source row 479 - y, so
            // the first row of the file is the last one in the buffer.
            for (uint32_t y = 0; y < 480; y += 7)
                for (uint32_t x = 0; x < 640; x += 5)
                    wrong += static_cast<uint8_t>(rows[y * 1280 + 2 * x]) != Sim::TestSceneLuma(yuy2, 0, x, 479 - y);
            EXPECT_EQ(wrong, 0);
            Destroy(bottomUp);
        } else {
            // An absent file proves something only after the stream's work has had time to run.
            LetWorkRun();
            EXPECT_FALSE(std::filesystem::exists(file));
        }
        Destroy(preview);
    }
    // The switch lives in the registry and would outlast this process, turning dumps on for
    // whatever reads it next.
    RegDeleteValueW(key, L"DumpPreview");
    RegCloseKey(key);
    std::filesystem::remove_all(folder, ignored);
}

}  // namespace
