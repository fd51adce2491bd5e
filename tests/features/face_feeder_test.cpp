// The GPU face-detection feeder on the recording stand-in of the graphics driver's video device:
// the set-up sequence and its payloads, the capability record for the camera driver, the
// switches and per-feature values, the gates that leave frames alone, the bounded status poll,
// the frame copies in and out, and the references it holds on the devices it is given.
#include <gtest/gtest.h>

#include <mfapi.h>
#include <wrl/client.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "features/face/face_feeder.h"
#include "features/face_feeder_double.h"

using Features::CAdvCIFDFB;
using Features::FdfbConfig;
using Microsoft::WRL::ComPtr;
using namespace FaceTest;

namespace {

std::vector<DWORD> g_waits;
Gpu* g_gpu = nullptr;

void RecordWait(DWORD ms) { g_waits.push_back(ms); }

// The feeder's own device when it is given none: a stand-in device with video.
HRESULT WINAPI MakeDevice(IDXGIAdapter*, D3D_DRIVER_TYPE type, HMODULE, UINT flags, const D3D_FEATURE_LEVEL* levels,
                          UINT levelCount, UINT, ID3D11Device** device, D3D_FEATURE_LEVEL*, ID3D11DeviceContext**)
{
    g_gpu->Log("create device " + std::to_string(type) + " " + std::to_string(flags) + " " +
               std::to_string(levelCount == 1 ? levels[0] : 0));
    *device = new Device(*g_gpu, true);
    return S_OK;
}

ComPtr<IMFMediaType> MakeType(const GUID& subtype, uint32_t width, uint32_t height, uint32_t stride)
{
    ComPtr<IMFMediaType> type;
    EXPECT_EQ(MFCreateMediaType(&type), S_OK);
    type->SetGUID(MF_MT_MAJOR_TYPE, MFMediaType_Video);
    type->SetGUID(MF_MT_SUBTYPE, subtype);
    MFSetAttributeSize(type.Get(), MF_MT_FRAME_SIZE, width, height);
    if (stride != 0)
        type->SetUINT32(MF_MT_DEFAULT_STRIDE, stride);
    return type;
}

ComPtr<IMFSample> MakeSample(const std::vector<uint8_t>& bytes)
{
    ComPtr<IMFMediaBuffer> buffer;
    EXPECT_EQ(MFCreateMemoryBuffer(static_cast<DWORD>(bytes.size()), &buffer), S_OK);
    BYTE* data = nullptr;
    buffer->Lock(&data, nullptr, nullptr);
    std::copy(bytes.begin(), bytes.end(), data);
    buffer->Unlock();
    buffer->SetCurrentLength(static_cast<DWORD>(bytes.size()));
    ComPtr<IMFSample> sample;
    EXPECT_EQ(MFCreateSample(&sample), S_OK);
    sample->AddBuffer(buffer.Get());
    return sample;
}

std::vector<uint8_t> BytesOf(IMFSample* sample)
{
    ComPtr<IMFMediaBuffer> buffer;
    sample->GetBufferByIndex(0, &buffer);
    BYTE* data = nullptr;
    DWORD length = 0;
    buffer->Lock(&data, nullptr, &length);
    std::vector<uint8_t> out(data, data + length);
    buffer->Unlock();
    return out;
}

std::vector<uint8_t> Pattern(size_t size)
{
    std::vector<uint8_t> bytes(size);
    for (size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<uint8_t>(i * 7 + 3);
    return bytes;
}

FdfbConfig Config(uint32_t enable, std::vector<FdfbConfig::Entry> entries, uint32_t count = 0)
{
    FdfbConfig config = {};
    config.enable = enable;
    config.count = count != 0 ? count : static_cast<uint32_t>(entries.size());
    std::copy(entries.begin(), entries.end(), config.entries);
    return config;
}

uint32_t ValueWord(const Driver::DriverPropertyRequest& record, size_t offset)
{
    uint32_t word = 0;
    std::memcpy(&word, record.value + offset, sizeof(word));
    return word;
}

class FeederTest : public testing::Test {
protected:
    static void SetUpTestSuite() { MFStartup(MF_VERSION, MFSTARTUP_LITE); }
    static void TearDownTestSuite() { MFShutdown(); }
    void SetUp() override
    {
        g_gpu = &gpu_;
        g_waits.clear();
        CAdvCIFDFB::SetDeviceFactory(&MakeDevice);
        CAdvCIFDFB::SetWaitFunction(&RecordWait);
        gpu_.config = Config(0, {});
    }
    void TearDown() override
    {
        feeder_.reset();
        device_.Reset();
        EXPECT_EQ(gpu_.devicesAlive, 0) << "a device the feeder kept";
        CAdvCIFDFB::SetDeviceFactory(nullptr);
        CAdvCIFDFB::SetWaitFunction(nullptr);
        EXPECT_EQ(gpu_.Count("stub "), 0u) << "a call the feeder has no business making";
        g_gpu = nullptr;
    }
    void MakeFeeder()
    {
        HRESULT hr = E_FAIL;
        feeder_ = std::make_unique<CAdvCIFDFB>(&hr, &driver_, nullptr);
        ASSERT_EQ(hr, S_OK);
    }
    // A feeder on an application device with video, set up for frames of this type.
    void SetUpFeeder(const GUID& subtype, uint32_t width, uint32_t height, uint32_t stride, HRESULT want = S_OK)
    {
        MakeFeeder();
        device_ = NewDevice(gpu_, true);
        feeder_->SetD3DDevice(device_.Get());
        ASSERT_EQ(feeder_->SetMediaType(MakeType(subtype, width, height, stride).Get()), want);
    }
    std::vector<std::string> LogFrom(size_t start) const
    {
        return std::vector<std::string>(gpu_.log.begin() + static_cast<std::ptrdiff_t>(start), gpu_.log.end());
    }

    Gpu gpu_;
    KsDriver driver_{gpu_};
    ComPtr<Device> device_;
    std::unique_ptr<CAdvCIFDFB> feeder_;
};

TEST_F(FeederTest, SetUpRunsTheFunctionsInOrderAndTellsTheDriverTheCapabilities)
{
    gpu_.featureWord = 0xffffffff00000105ull;  // features beyond the known ones are not reported
    gpu_.sizeWords[2] = 1280;
    gpu_.sizeWords[3] = 720;
    gpu_.config = Config(1, {{2, 7}, {256, 9}});
    MakeFeeder();
    device_ = NewDevice(gpu_, true);
    feeder_->SetD3DDevice(device_.Get());

    // The configuration read: P3BA5BE81 id 0, method flags 1, 148 zero bytes but count 13.
    ASSERT_EQ(gpu_.ks.size(), 1u);
    const KsCall& read = gpu_.ks[0];
    EXPECT_EQ(read.set, Driver::KSMETHODSETID_P3BA5BE81);
    EXPECT_EQ(read.id, 0u);
    EXPECT_EQ(read.flags, 1u);
    ASSERT_EQ(read.data.size(), 148u);
    FdfbConfig sent;
    std::memcpy(&sent, read.data.data(), sizeof(sent));
    EXPECT_EQ(sent.count, 13u);
    EXPECT_TRUE(std::all_of(read.data.begin(), read.data.begin() + 8, [](uint8_t b) { return b == 0; }));
    EXPECT_TRUE(std::all_of(read.data.begin() + 12, read.data.end(), [](uint8_t b) { return b == 0; }));
    EXPECT_TRUE(feeder_->Enabled());
    EXPECT_EQ(feeder_->Config().entries[1].feature, 256u);

    const size_t start = gpu_.log.size();
    ASSERT_EQ(feeder_->SetMediaType(MakeType(MFVideoFormat_NV12, 1280, 720, 1280).Get()), S_OK);
    const std::vector<std::string> want = {
        "enumerator",
        "caps",
        "processor 0",
        "output set 1 [3]",
        "output set 32 [4]",
        "stream get 512 [100 8 0 0 0]",
        "stream get 512 [9 16 0 0 0 0 0]",
        "ks queue 2",
        "output set 5 [1]",
        // Enable(1), then the stored configuration
        "stream set 513 [0 4 1]",
        "stream set 513 [2049 4 0]",
        "stream set 513 [0 4 0]",
        "stream set 513 [4144 4 7]",  // feature 2: code 0x1030
        "stream set 513 [4256 4 9]",  // feature 256: code 0x10A0
        "stream set 513 [4112 8 514 0 0]",  // mask: bits 1 and 9
        "check format 103",
        "stream get 512 [7 4 103 0]",
        "texture staging",
        "texture input",
        "input view 1",
        "texture output",
        "output view 1",
    };
    EXPECT_EQ(LogFrom(start), want);
    EXPECT_TRUE(feeder_->Supported());
    EXPECT_EQ(feeder_->FeatureWord(), 0xffffffff00000105ull);
    EXPECT_EQ(feeder_->MaxWidth(), 1280u);
    EXPECT_EQ(feeder_->MaxHeight(), 720u);

    // The processor: progressive, 30/1 in and out, the frame's size, normal playback.
    EXPECT_EQ(gpu_.content.InputFrameFormat, D3D11_VIDEO_FRAME_FORMAT_PROGRESSIVE);
    EXPECT_EQ(gpu_.content.InputFrameRate.Numerator, 30u);
    EXPECT_EQ(gpu_.content.InputFrameRate.Denominator, 1u);
    EXPECT_EQ(gpu_.content.OutputFrameRate.Numerator, 30u);
    EXPECT_EQ(gpu_.content.OutputFrameRate.Denominator, 1u);
    EXPECT_EQ(gpu_.content.InputWidth, 1280u);
    EXPECT_EQ(gpu_.content.InputHeight, 720u);
    EXPECT_EQ(gpu_.content.OutputWidth, 1280u);
    EXPECT_EQ(gpu_.content.OutputHeight, 720u);
    EXPECT_EQ(gpu_.content.Usage, D3D11_VIDEO_USAGE_PLAYBACK_NORMAL);

    // The record for the driver queue: PF862BB22 id 0 SET, the known features, the maximum size.
    ASSERT_EQ(gpu_.ks.size(), 2u);
    const KsCall& queue = gpu_.ks[1];
    EXPECT_EQ(queue.set, Driver::KSMETHODSETID_DriverQueue);
    EXPECT_EQ(queue.id, 2u);
    EXPECT_EQ(queue.flags, 1u);
    ASSERT_EQ(queue.data.size(), sizeof(Driver::DriverPropertyRequest));
    Driver::DriverPropertyRequest record;
    std::memcpy(&record, queue.data.data(), sizeof(record));
    EXPECT_EQ(record.id.set, Driver::KSPROPSETID_PF862BB22);
    EXPECT_EQ(record.id.id, 0u);
    EXPECT_EQ(record.id.flags, 2u);
    EXPECT_EQ(ValueWord(record, 752), 0x105u);
    EXPECT_EQ(ValueWord(record, 760), 1280u);
    EXPECT_EQ(ValueWord(record, 764), 720u);

    // Three textures of the frame's size and format: staging for the CPU, input, render target.
    ASSERT_EQ(gpu_.textures.size(), 3u);
    for (const D3D11_TEXTURE2D_DESC& d : gpu_.textures) {
        EXPECT_EQ(d.Width, 1280u);
        EXPECT_EQ(d.Height, 720u);
        EXPECT_EQ(d.MipLevels, 1u);
        EXPECT_EQ(d.ArraySize, 1u);
        EXPECT_EQ(d.Format, DXGI_FORMAT_NV12);
    }
    EXPECT_EQ(gpu_.textures[0].Usage, D3D11_USAGE_STAGING);
    EXPECT_EQ(gpu_.textures[0].CPUAccessFlags, UINT(D3D11_CPU_ACCESS_READ | D3D11_CPU_ACCESS_WRITE));
    EXPECT_EQ(gpu_.textures[1].Usage, D3D11_USAGE_DEFAULT);
    EXPECT_EQ(gpu_.textures[2].Usage, D3D11_USAGE_DEFAULT);
    EXPECT_EQ(gpu_.textures[2].BindFlags, UINT(D3D11_BIND_RENDER_TARGET));
}

TEST_F(FeederTest, AFailedStepEndsTheSetUpWithItsResultAndFramesPass)
{
    const struct {
        uint32_t function;
        size_t callsBefore;  // extension calls up to and including the failed one
    } cases[] = {{1, 1}, {32, 2}, {512, 3}, {5, 5}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "function " << c.function);
        gpu_.log.clear();
        gpu_.extensions.clear();
        gpu_.failFunction = {{c.function, E_ACCESSDENIED}};
        SetUpFeeder(MFVideoFormat_NV12, 64, 32, 64, E_ACCESSDENIED);
        EXPECT_EQ(gpu_.extensions.size(), c.callsBefore);
        EXPECT_FALSE(feeder_->Supported());
        EXPECT_EQ(gpu_.Count("texture"), 0u);
        // Still usable: the next type rebuilds everything.
        gpu_.failFunction.clear();
        ASSERT_EQ(feeder_->SetMediaType(MakeType(MFVideoFormat_NV12, 64, 32, 64).Get()), S_OK);
        EXPECT_TRUE(feeder_->Supported());
        feeder_.reset();
        device_.Reset();
    }
}

TEST_F(FeederTest, FramesTheFunctionCannotTakeLeaveTheFeederUnsupportedAndPassUntouched)
{
    const struct {
        const char* name;
        uint32_t width, height;
        UINT formatFlags;
        uint32_t formatAnswer;
        bool formatQueried;
    } cases[] = {
        {"wider than the maximum", 1924, 1080, 1, 1, false},
        {"taller than the maximum", 1920, 1090, 1, 1, false},
        {"format no input of the processor", 640, 480, 2, 1, false},
        {"format refused by the function", 640, 480, 1, 0, true},
        {"at the maximum", 1920, 1088, 1, 1, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        gpu_.log.clear();
        gpu_.formatFlags = c.formatFlags;
        gpu_.formatAnswer = c.formatAnswer;
        gpu_.config = Config(1, {});
        SetUpFeeder(MFVideoFormat_NV12, c.width, c.height, c.width);
        const bool supported = c.formatQueried && c.formatAnswer != 0;
        EXPECT_EQ(feeder_->Supported(), supported);
        EXPECT_EQ(gpu_.Count("stream get 512 [7 4 103"), c.formatQueried ? 1u : 0u);
        EXPECT_EQ(gpu_.Count("texture"), supported ? 3u : 0u);
        if (!supported) {
            const std::vector<uint8_t> bytes = Pattern(size_t{c.width} * c.height * 3 / 2);
            ComPtr<IMFSample> sample = MakeSample(bytes);
            EXPECT_EQ(feeder_->ProcessFrame(sample.Get()), S_OK);
            EXPECT_EQ(BytesOf(sample.Get()), bytes);
            EXPECT_EQ(gpu_.Count("blt"), 0u);
        }
        feeder_.reset();
        device_.Reset();
    }
}

TEST_F(FeederTest, EnableOneSendsThreeCommandsAndAnyOtherValueTurnsTheFunctionOff)
{
    SetUpFeeder(MFVideoFormat_NV12, 64, 32, 64);
    EXPECT_FALSE(feeder_->Enabled());
    size_t start = gpu_.log.size();
    ASSERT_EQ(feeder_->Enable(1), S_OK);
    EXPECT_EQ(LogFrom(start), (std::vector<std::string>{"stream set 513 [0 4 1]", "stream set 513 [2049 4 0]",
                                                         "stream set 513 [0 4 0]"}));
    EXPECT_TRUE(feeder_->Enabled());
    for (uint32_t off : {2u, 0u}) {
        ASSERT_EQ(feeder_->Enable(1), S_OK);
        start = gpu_.log.size();
        EXPECT_EQ(feeder_->Enable(off), S_OK);
        EXPECT_FALSE(feeder_->Enabled()) << off;
        EXPECT_EQ(gpu_.log.size(), start) << off;
    }
    // A failed command is returned and leaves the function off.
    gpu_.failCommand = {{0x801, E_UNEXPECTED}};
    start = gpu_.log.size();
    EXPECT_EQ(feeder_->Enable(1), E_UNEXPECTED);
    EXPECT_FALSE(feeder_->Enabled());
    EXPECT_EQ(gpu_.log.size(), start + 2);
    // Off, frames pass without a call.
    const std::vector<uint8_t> bytes = Pattern(64 * 48);
    ComPtr<IMFSample> sample = MakeSample(bytes);
    EXPECT_EQ(feeder_->ProcessFrame(sample.Get()), S_OK);
    EXPECT_EQ(BytesOf(sample.Get()), bytes);
    EXPECT_EQ(gpu_.Count("blt"), 0u);
}

TEST_F(FeederTest, ApplyConfigSendsEachFeaturesValueAndThenTheMask)
{
    SetUpFeeder(MFVideoFormat_NV12, 64, 32, 64);
    std::vector<FdfbConfig::Entry> every;
    for (uint32_t k = 0; k < 13; ++k)
        every.push_back({1u << k, k + 1});
    std::vector<std::string> everyLog;
    for (uint32_t k = 0; k < 13; ++k)
        everyLog.push_back("stream set 513 [" + std::to_string(0x1020 + 0x10 * k) + " 4 " + std::to_string(k + 1) + "]");
    everyLog.push_back("stream set 513 [4112 8 " + std::to_string(0x3eff) + " 0 0]");  // bit 8 never

    const struct {
        const char* name;
        FdfbConfig config;
        std::vector<std::string> want;
    } cases[] = {
        {"all zero: the mask alone", Config(1, {{1, 0}, {2, 0}, {4096, 0}}), {"stream set 513 [4112 8 0 0 0]"}},
        {"first and last of each bit range",
         Config(1, {{1, 5}, {128, 6}, {256, 7}, {4096, 8}}),
         {"stream set 513 [4128 4 5]", "stream set 513 [4240 4 6]", "stream set 513 [4256 4 7]",
          "stream set 513 [4320 4 8]", "stream set 513 [4112 8 " + std::to_string(0x2281) + " 0 0]"}},
        {"unknown features: code 0x4001, no bit",
         Config(1, {{3, 1}, {8192, 2}, {0, 3}}),
         {"stream set 513 [16385 4 1]", "stream set 513 [16385 4 2]", "stream set 513 [16385 4 3]",
          "stream set 513 [4112 8 0 0 0]"}},
        {"a later zero clears the bit", Config(1, {{16, 4}, {16, 0}, {32, 1}}),
         {"stream set 513 [4192 4 4]", "stream set 513 [4208 4 1]", "stream set 513 [4112 8 32 0 0]"}},
        {"every feature", Config(1, every), everyLog},
        // The count is the driver's: never more entries than the record holds.
        {"a count beyond the record", Config(1, every, 200), everyLog},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const size_t start = gpu_.log.size();
        EXPECT_EQ(feeder_->ApplyConfig(&c.config), S_OK);
        EXPECT_EQ(LogFrom(start), c.want);
    }

    // A failed value ends the operation with its result; the mask is not sent.
    gpu_.failCommand = {{0x1030, E_ACCESSDENIED}};
    const FdfbConfig config = Config(1, {{1, 1}, {2, 1}, {4, 1}});
    const size_t start = gpu_.log.size();
    EXPECT_EQ(feeder_->ApplyConfig(&config), E_ACCESSDENIED);
    EXPECT_EQ(LogFrom(start), (std::vector<std::string>{"stream set 513 [4128 4 1]", "stream set 513 [4144 4 1]"}));
}

TEST_F(FeederTest, FeatureCodesAndBits)
{
    const struct {
        uint32_t feature, code;
        int32_t bit;
    } cases[] = {{1, 0x1020, 0},  {2, 0x1030, 1},    {128, 0x1090, 7},  {256, 0x10a0, 9},
                 {512, 0x10b0, 10}, {4096, 0x10e0, 13}, {0, 0x4001, -1},   {3, 0x4001, -1},
                 {8192, 0x4001, -1}, {0x80000000u, 0x4001, -1}};
    for (const auto& c : cases) {
        const Features::FdfbFeature f = Features::FdfbFeatureOf(c.feature);
        EXPECT_EQ(f.code, c.code) << c.feature;
        EXPECT_EQ(f.bit, c.bit) << c.feature;
    }
}

// A frame of the format with pitch beyond its rows' bytes, and room after it that no copy may
// touch; after a pass the rows hold the function's output (every byte inverted), the padding
// and the room after as they were.
void CheckRoundTrip(CAdvCIFDFB& feeder, Gpu& gpu, uint32_t rowBytes, uint32_t rows, uint32_t pitch)
{
    const std::vector<uint8_t> bytes = Pattern(size_t{pitch} * rows + 40);
    ComPtr<IMFSample> sample = MakeSample(bytes);
    const size_t start = gpu.log.size();
    ASSERT_EQ(feeder.ProcessFrame(sample.Get()), S_OK);
    const std::vector<std::string> want = {"map staging write", "unmap staging",    "copy input <- staging",
                                           "blt 0 1",           "output get 6 [0 0 0 0]", "copy staging <- output",
                                           "map staging read",  "unmap staging"};
    EXPECT_EQ(std::vector<std::string>(gpu.log.begin() + static_cast<std::ptrdiff_t>(start), gpu.log.end()), want);
    EXPECT_TRUE(gpu.blt.Enable);
    const std::vector<uint8_t> out = BytesOf(sample.Get());
    ASSERT_EQ(out.size(), bytes.size());
    for (size_t i = 0; i < out.size(); ++i) {
        const size_t row = i / pitch, column = i % pitch;
        const bool copied = row < rows && column < rowBytes;
        const uint8_t expected = copied ? static_cast<uint8_t>(255 - bytes[i]) : bytes[i];
        ASSERT_EQ(out[i], expected) << "row " << row << " byte " << column;
    }
}

TEST_F(FeederTest, Nv12RowsGoThroughTheFunctionAndBack)
{
    gpu_.config = Config(1, {});
    SetUpFeeder(MFVideoFormat_NV12, 16, 8, 24);
    ASSERT_TRUE(feeder_->Supported());
    CheckRoundTrip(*feeder_, gpu_, 16, 12, 24);
}

TEST_F(FeederTest, Yuy2RowsGoThroughTheFunctionAndBack)
{
    gpu_.config = Config(1, {});
    SetUpFeeder(MFVideoFormat_YUY2, 16, 8, 40);
    ASSERT_TRUE(feeder_->Supported());
    EXPECT_EQ(gpu_.Count("check format 107"), 1u);
    EXPECT_EQ(gpu_.textures[0].Format, DXGI_FORMAT_YUY2);
    CheckRoundTrip(*feeder_, gpu_, 32, 8, 40);
}

TEST_F(FeederTest, ThePollStopsOnADoneStatusOrAfterFiveWaitsOfTenMilliseconds)
{
    const struct {
        std::vector<uint32_t> statuses;
        size_t polls;
        size_t waits;
    } cases[] = {
        {{0}, 1, 0}, {{3}, 1, 0}, {{1, 3}, 2, 1}, {{2, 2, 2, 2, 0}, 5, 4}, {{1}, 5, 5}, {{0xffffffffu}, 5, 5},
    };
    gpu_.config = Config(1, {});
    SetUpFeeder(MFVideoFormat_NV12, 16, 8, 16);
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "first status " << c.statuses[0] << " of " << c.statuses.size());
        gpu_.statuses = c.statuses;
        gpu_.poll = 0;
        g_waits.clear();
        const size_t start = gpu_.log.size();
        ComPtr<IMFSample> sample = MakeSample(Pattern(16 * 12));
        ASSERT_EQ(feeder_->ProcessFrame(sample.Get()), S_OK);
        EXPECT_EQ(gpu_.poll, c.polls);
        EXPECT_EQ(g_waits, std::vector<DWORD>(c.waits, 10));
        // The frame is copied back whatever the last status was.
        EXPECT_EQ(LogFrom(start).back(), "unmap staging");
    }
}

TEST_F(FeederTest, AFailedPollEndsTheFrameWithItsResultAndTheFrameStaysAsItWas)
{
    gpu_.config = Config(1, {});
    SetUpFeeder(MFVideoFormat_NV12, 16, 8, 16);
    gpu_.statuses = {1};
    gpu_.failFunction = {{6, E_NOTIMPL}};
    const std::vector<uint8_t> bytes = Pattern(16 * 12);
    ComPtr<IMFSample> sample = MakeSample(bytes);
    EXPECT_EQ(feeder_->ProcessFrame(sample.Get()), E_NOTIMPL);
    EXPECT_EQ(BytesOf(sample.Get()), bytes);
    EXPECT_EQ(gpu_.Count("output get 6"), 1u);
    EXPECT_TRUE(g_waits.empty());
    EXPECT_EQ(gpu_.Count("copy staging <- output"), 0u);
    // The next frame goes through again.
    gpu_.failFunction.clear();
    gpu_.statuses = {0};
    EXPECT_EQ(feeder_->ProcessFrame(sample.Get()), S_OK);
    EXPECT_EQ(feeder_->ProcessFrame(nullptr), E_FAIL);
}

TEST_F(FeederTest, TheFeederHoldsAReferenceOnItsDeviceAndReleasesTheOneItReplaces)
{
    // Its own device, made when a type comes before any device: the one reference is the feeder's.
    MakeFeeder();
    ASSERT_EQ(feeder_->SetMediaType(MakeType(MFVideoFormat_NV12, 64, 32, 64).Get()), S_OK);
    EXPECT_EQ(gpu_.Count("create device " + std::to_string(D3D_DRIVER_TYPE_HARDWARE) + " " +
                         std::to_string(D3D11_CREATE_DEVICE_BGRA_SUPPORT) + " " +
                         std::to_string(D3D_FEATURE_LEVEL_11_0)),
              1u);
    EXPECT_TRUE(feeder_->OwnDevice());
    EXPECT_EQ(gpu_.devicesAlive, 1);
    EXPECT_TRUE(feeder_->Supported());

    // The application's device replaces it: the own device goes, the new one is referenced, and
    // the old device's processor is dropped until the next type.
    ComPtr<Device> first = NewDevice(gpu_, true);
    feeder_->SetD3DDevice(first.Get());
    EXPECT_EQ(gpu_.devicesAlive, 1);
    EXPECT_FALSE(feeder_->OwnDevice());
    EXPECT_EQ(first->Refs(), 2u);
    EXPECT_FALSE(feeder_->Supported());
    ASSERT_EQ(feeder_->SetMediaType(MakeType(MFVideoFormat_NV12, 64, 32, 64).Get()), S_OK);
    EXPECT_TRUE(feeder_->Supported());

    // Another application device; the same one again changes nothing it holds.
    ComPtr<Device> second = NewDevice(gpu_, true);
    feeder_->SetD3DDevice(second.Get());
    EXPECT_EQ(first->Refs(), 1u);
    EXPECT_EQ(second->Refs(), 2u);
    feeder_->SetD3DDevice(second.Get());
    EXPECT_EQ(second->Refs(), 2u);
    feeder_->SetD3DDevice(nullptr);
    EXPECT_EQ(feeder_->Device(), second.Get());

    feeder_.reset();
    EXPECT_EQ(first->Refs(), 1u);
    EXPECT_EQ(second->Refs(), 1u);
}

TEST_F(FeederTest, WithoutAVideoDeviceTheFeederStaysUnsupportedAndFramesPass)
{
    gpu_.config = Config(1, {{1, 1}});
    MakeFeeder();
    ComPtr<Device> plain = NewDevice(gpu_, false);
    feeder_->SetD3DDevice(plain.Get());
    // No configuration is read for a device without the video interfaces.
    EXPECT_TRUE(gpu_.ks.empty());
    EXPECT_EQ(feeder_->SetMediaType(MakeType(MFVideoFormat_NV12, 64, 32, 64).Get()), E_NOINTERFACE);
    EXPECT_FALSE(feeder_->Supported());
    EXPECT_EQ(feeder_->Enable(1), S_OK);
    const std::vector<uint8_t> bytes = Pattern(64 * 48);
    ComPtr<IMFSample> sample = MakeSample(bytes);
    EXPECT_EQ(feeder_->ProcessFrame(sample.Get()), S_OK);
    EXPECT_EQ(BytesOf(sample.Get()), bytes);
    EXPECT_TRUE(gpu_.extensions.empty());
    EXPECT_EQ(feeder_->SetMediaType(nullptr), E_FAIL);
}

}  // namespace
