// The still pin's stream on the simulated camera with the media SDK runtime stand-in (a
// software runtime copy in a module folder of its own) and an engine double with a real
// metadata ring. The JPEG files it makes are read by independent tools started from Wine:
// exiftool and exiv2 read EXIF, thumbnail and makernote; djpeg decodes image and thumbnail,
// which are compared with the source frame.
#include <windows.h>
#include <mfapi.h>
#include <mferror.h>
#include <mfidl.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "encode/vmq_dispatcher.h"
#include "engine/ext_control.h"
#include "plugin/camera_registry.h"
#include "base/capture_metadata_defs.h"
#include "plugin/image_stream.h"
#include "platform/vmq/vmq_standin_jpeg.h"
#include "sim/frame_source.h"
#include "sim/sim_device.h"
#include "tests/encode/vmq_fixture.h"
#include "tests/support/stream_doubles.h"
#include "tests/support/unix_tools.h"

using Microsoft::WRL::ComPtr;

namespace {

// How long a still or an encoder set-up may take before a test gives up: generous, since the
// runtime stand-in encodes in software on a machine that may be busy with other builds.
constexpr DWORD kSettleMilliseconds = 120000;

using Bytes = std::vector<uint8_t>;

// ---- tools on the Unix side

using qv_test::ReadWinFile;
using qv_test::RunTag;
using qv_test::UnixRun;
using qv_test::WinPath;

std::string UnixTempDir()
{
    return "/tmp/qv_image_stream_" + RunTag();
}

// Where the scripts leave their output and status, apart from the files they read.
std::string UnixRunDir()
{
    return "/tmp/qv_image_stream_runs_" + RunTag();
}

void WriteWinFile(const std::string& path, const Bytes& bytes)
{
    ASSERT_TRUE(qv_test::WriteWinFile(path, bytes)) << path;
}

UnixRun RunUnix(const std::string& script)
{
    return qv_test::RunUnix(script, UnixRunDir() + "/run");
}

// exiftool's validation lines, less the one it gives for the system's own makernote segment,
// which it cannot know.
std::string ValidationProblems(const std::string& path)
{
    const UnixRun r = RunUnix("exiftool -validate -warning -error -a -s " + path);
    EXPECT_EQ(r.status, 0) << r.out;
    std::string problems;
    size_t at = 0;
    while (at < r.out.size()) {
        size_t end = r.out.find('\n', at);
        if (end == std::string::npos)
            end = r.out.size();
        const std::string line = r.out.substr(at, end - at);
        at = end + 1;
        if (line.empty() || line.rfind("Validate", 0) == 0 ||
            line.find("[minor] Unknown APP2 'VemorMknote' segment") != std::string::npos)
            continue;
        problems += line + "\n";
    }
    return problems;
}

struct Picture {
    uint32_t width = 0, height = 0;
    Bytes rgb;
};

// djpeg's PPM of a JPEG file.
bool Decode(const std::string& jpeg, Picture* picture)
{
    const std::string ppm = jpeg + ".ppm";
    // Chroma replicated, not interpolated: the source is compared pixel by pixel.
    UnixRun r = RunUnix("djpeg -nosmooth -outfile " + ppm + " " + jpeg);
    if (r.status != 0) {
        ADD_FAILURE() << "djpeg: " << r.out;
        return false;
    }
    Bytes out = ReadWinFile(WinPath(ppm));
    out.push_back(0);
    unsigned w = 0, h = 0, maxval = 0;
    int header = 0;
    if (std::sscanf(reinterpret_cast<const char*>(out.data()), "P6 %u %u %u%n", &w, &h, &maxval, &header) != 3)
        return false;
    out.pop_back();
    if (out.size() != size_t(header) + 1 + size_t(w) * h * 3)
        return false;
    picture->width = w;
    picture->height = h;
    picture->rgb.assign(out.begin() + header + 1, out.end());
    return true;
}

// An NV12 frame, packed, as the test keeps its source.
struct Nv12 {
    uint32_t width = 0, height = 0;
    Bytes bytes;  // luma rows then chroma rows, width bytes each

    void Rgb(uint32_t x, uint32_t y, double rgb[3]) const
    {
        const double Y = bytes[size_t(y) * width + x];
        const size_t c = size_t(width) * height + size_t(y / 2) * width + (x & ~1u);
        const double U = bytes[c], V = bytes[c + 1];
        rgb[0] = Y + 1.402 * (V - 128);
        rgb[1] = Y - 0.344136 * (U - 128) - 0.714136 * (V - 128);
        rgb[2] = Y + 1.772 * (U - 128);
    }
    // Box average of a factor x factor block, in RGB.
    void BlockRgb(uint32_t bx, uint32_t by, uint32_t factor, double rgb[3]) const
    {
        rgb[0] = rgb[1] = rgb[2] = 0;
        uint32_t n = 0;
        for (uint32_t y = by * factor; y < std::min(height, (by + 1) * factor); ++y)
            for (uint32_t x = bx * factor; x < std::min(width, (bx + 1) * factor); ++x, ++n) {
                double p[3];
                Rgb(x, y, p);
                for (int i = 0; i < 3; ++i)
                    rgb[i] += p[i];
            }
        for (int i = 0; i < 3; ++i)
            rgb[i] /= n;
    }
};

double Psnr(const Picture& p, const Nv12& f, uint32_t factor)
{
    double sum = 0;
    uint64_t n = 0;
    // The last block column and row of a thumbnail may lie past the frame (even rounding).
    const uint32_t w = std::min(p.width, (f.width + factor - 1) / factor);
    const uint32_t h = std::min(p.height, (f.height + factor - 1) / factor);
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x) {
            double ref[3];
            if (factor == 1)
                f.Rgb(x, y, ref);
            else
                f.BlockRgb(x, y, factor, ref);
            for (int c = 0; c < 3; ++c) {
                const double e = p.rgb[(size_t(y) * p.width + x) * 3 + c] - std::min(255.0, std::max(0.0, ref[c]));
                sum += e * e;
                ++n;
            }
        }
    const double mse = sum / double(n);
    return mse == 0 ? 99 : 10 * std::log10(255.0 * 255.0 / mse);
}

// Offset of the first segment with this marker before the scan, or npos.
size_t FindSegment(const Bytes& jpeg, uint8_t marker)
{
    size_t at = 2;
    while (at + 4 <= jpeg.size() && jpeg[at] == 0xFF) {
        if (jpeg[at + 1] == marker)
            return at;
        if (jpeg[at + 1] == 0xDA)
            break;
        at += 2 + ((size_t(jpeg[at + 2]) << 8) | jpeg[at + 3]);
    }
    return std::string::npos;
}

constexpr uint32_t kNV12 = 0x3231564e;

class ImageStreamTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { ASSERT_EQ(MFStartup(MF_VERSION, MFSTARTUP_LITE), S_OK); }
    static void TearDownTestSuite()
    {
        VmqTest::RemoveTree(Wide(WinPath(UnixRunDir()) + "\\"));
        MFShutdown();
    }
    static std::wstring Wide(const std::string& s) { return std::wstring(s.begin(), s.end()); }

    void SetUp() override
    {
        VmqTest::ClearVmqKeys();
        module_ = root_.Sub(L"module");
        system_ = root_.Sub(L"system");
        VMQ::SetRuntimeFolders(module_.c_str(), system_.c_str());
        runtime_.reset(new VmqTest::RuntimeCopy(L"libvmqsw64.dll", module_, L"libvmqsw64.dll"));
        ConfigureJpeg({});
        CreateDirectoryA(WinPath(UnixRunDir()).c_str(), nullptr);
        CreateDirectoryA(WinPath(UnixTempDir()).c_str(), nullptr);

        driver_ = new Sim::SimCameraDriver();
        driver_->SetPrivateFormatFlag(1);
        // A camera of platform BRN1 whose flash fired on no frame.
        engine_.platformTag = QvFourCC('B', 'R', 'N', '1');
        engine_.useRing = true;
        engine_.flashTime = ~0ull;
        engine_.camera = {0, 265, QvFourCC('B', 'R', 'N', '1')};
        doubles_.Use(&engine_);
        doubles_.InstallEngineFactory();
    }

    void TearDown() override
    {
        stream_.reset();
        if (device_ != nullptr) {
            device_->Shutdown();
            device_->Release();
        }
        device_ = nullptr;
        if (control_ != nullptr)
            control_->Release();
        control_ = nullptr;
        driver_->Release();
        CAdvCIExtControl::SetEngineFactory(nullptr);
        engine_.ring.Deinit();
        runtime_.reset();
        VMQ::SetRuntimeFolders(nullptr, nullptr);
        RunUnix("rm -rf " + UnixTempDir());
    }

    void ConfigureJpeg(const VmqStandInJpegBehaviour& b)
    {
        auto fn = reinterpret_cast<VmqStandInConfigureJpegFn>(
            reinterpret_cast<void (*)(void)>(GetProcAddress(runtime_->Module(), VMQ_STANDIN_CONFIGURE_JPEG)));
        ASSERT_NE(fn, nullptr);
        fn(&b);
    }

    // The camera with an image pin of these sizes; the ring is made on its driver.
    void MakeCamera(std::vector<Sim::FrameFormat> formats)
    {
        ASSERT_EQ(CAdvCIExtControl::CreateInstance(&control_, driver_, nullptr), S_OK);
        ASSERT_EQ(Sim::SimDeviceTransform::Create(driver_, {{PINNAME_IMAGE, 2, formats}}, &device_), S_OK);
        ASSERT_EQ(engine_.ring.Init(driver_), S_OK);
        stream_ = std::make_unique<CImageStream>(&owner_, device_, kPinImage, 2, control_, 0);
    }

    // The output type of this size and subtype from the stream's list, set.
    HRESULT SetOutput(uint32_t width, uint32_t height, const GUID& subtype)
    {
        for (DWORD i = 0;; ++i) {
            ComPtr<IMFMediaType> type;
            HRESULT hr = stream_->GetOutputAvailableType(i, &type);
            if (FAILED(hr))
                return hr;
            UINT32 w = 0, h = 0;
            MFGetAttributeSize(type.Get(), MF_MT_FRAME_SIZE, &w, &h);
            GUID s = GUID_NULL;
            type->GetGUID(MF_MT_SUBTYPE, &s);
            if (w == width && h == height && IsEqualGUID(s, subtype))
                return stream_->SetOutputType(type.Get());
        }
    }

    // The engine's slot for frame n of the source: key {n, 1}, published.
    void PublishFrame(uint32_t n, const std::vector<uint8_t>& makernote)
    {
        FrameSlotUpdate update;
        update.keyWord0 = n;
        update.keyWord1 = 1;
        update.keyValue = n;
        update.exposureTime = 33333;
        update.analogGain = 2.0f;
        update.digitalGain = 1.0f;
        update.sensorName = "simsensor";
        ASSERT_EQ(engine_.ring.PrepareSlot(update), S_OK);
        FrameMetadataSlot* slot = engine_.ring.CurrentSlot();
        slot->fNumber = 2.0f;
        slot->isoSetting = 0xFFFFFFFFu;
        slot->isoSpeed = 400;
        slot->whiteBalance = 2;
        slot->zoomFactor = 1.0f;
        ASSERT_LE(makernote.size(), kFrameMakernoteCapacity);
        std::memcpy(slot->makernote, makernote.data(), makernote.size());
        slot->makernoteSize = uint32_t(makernote.size());
        engine_.ring.Publish();
    }

    // The next sensor frame in, with its pixels kept packed as the source.
    HRESULT PushFrame(Sim::FrameSource& source, Nv12* kept = nullptr)
    {
        ComPtr<IMFSample> sample;
        HRESULT hr = source.NextSample(&sample);
        if (FAILED(hr))
            return hr;
        if (kept != nullptr) {
            const Sim::FrameFormat& f = source.Format();
            ComPtr<IMFMediaBuffer> buffer;
            sample->GetBufferByIndex(0, &buffer);
            ComPtr<IMF2DBuffer> twoD;
            if (FAILED(buffer.As(&twoD)))
                return E_UNEXPECTED;
            BYTE* scan = nullptr;
            LONG pitch = 0;
            twoD->Lock2D(&scan, &pitch);
            kept->width = f.width;
            kept->height = f.height;
            kept->bytes.resize(size_t(f.width) * f.height * 3 / 2);
            for (uint32_t r = 0; r < f.height * 3 / 2; ++r)
                std::memcpy(&kept->bytes[size_t(r) * f.width], scan + size_t(r) * pitch, f.width);
            twoD->Unlock2D();
        }
        return stream_->ProcessInput(2, sample.Get(), 0);
    }

    ComPtr<IMFSample> TakeOutput(DWORD milliseconds = kSettleMilliseconds)
    {
        ComPtr<IMFSample> sample;
        if (!owner_.WaitHaveOutput(milliseconds))
            return sample;
        MFT_OUTPUT_DATA_BUFFER buffer = {};
        DWORD status = 0;
        EXPECT_EQ(stream_->ProcessOutput(0, 1, &buffer, &status), S_OK);
        *sample.ReleaseAndGetAddressOf() = buffer.pSample;
        return sample;
    }

    static Bytes BytesOf(IMFMediaBuffer* buffer)
    {
        BYTE* data = nullptr;
        DWORD length = 0;
        Bytes out;
        if (SUCCEEDED(buffer->Lock(&data, nullptr, &length))) {
            out.assign(data, data + length);
            buffer->Unlock();
        }
        return out;
    }
    static Bytes BytesOf(IMFSample* sample)
    {
        ComPtr<IMFMediaBuffer> buffer;
        sample->GetBufferByIndex(0, &buffer);
        return BytesOf(buffer.Get());
    }

    VmqTest::TempFolder root_{L"imagestream"};
    std::wstring module_, system_;
    std::unique_ptr<VmqTest::RuntimeCopy> runtime_;
    TestSupport::EngineScript engine_;
    TestSupport::EngineDoubles doubles_;
    Sim::SimCameraDriver* driver_ = nullptr;
    Sim::SimDeviceTransform* device_ = nullptr;
    CAdvCIExtControl* control_ = nullptr;
    StreamTest::OwnerDouble owner_;
    std::unique_ptr<CImageStream> stream_;
};

// 2096 x 1568: its thumbnail is 2096 / 16 = 131 pixels wide before the even rounding, and
// the platform's 2-D buffers pad its rows to 2112 bytes, so both the thumbnail's own pitch
// and the mapped frame's pitch must be kept for the pictures to come out right.
TEST_F(ImageStreamTest, JpegStillCarriesExifThumbnailAndMakernoteThatIndependentToolsRead)
{
    MakeCamera({{kNV12, 2096, 1568}});
    ASSERT_EQ(SetOutput(2096, 1568, MFImageFormat_JPEG), S_OK);
    ASSERT_TRUE(stream_->WaitEncoderIdle(kSettleMilliseconds));
    ASSERT_TRUE(stream_->MainEncoderReady());
    EXPECT_EQ(stream_->ThumbnailParams().width, 132);
    EXPECT_EQ(stream_->ThumbnailParams().height, 98);

    std::vector<uint8_t> makernote(3000);
    for (size_t i = 0; i < makernote.size(); ++i)
        makernote[i] = uint8_t(i * 7 + 1);
    Sim::FrameSource source({kNV12, 2096, 1568}, Sim::FrameBufferKind::TwoD, 1);
    PublishFrame(0, makernote);
    Nv12 frame;
    ASSERT_EQ(PushFrame(source, &frame), S_OK);
    ComPtr<IMFSample> still = TakeOutput();
    ASSERT_TRUE(still);
    const Bytes jpeg = BytesOf(still.Get());
    ASSERT_GT(jpeg.size(), 1000u);
    // APP1 right after the start of image, the makernote segment after it.
    EXPECT_EQ(jpeg[0], 0xFF);
    EXPECT_EQ(jpeg[1], 0xD8);
    EXPECT_EQ(jpeg[2], 0xFF);
    EXPECT_EQ(jpeg[3], 0xE1);
    const size_t app2 = FindSegment(jpeg, 0xE2);
    ASSERT_NE(app2, std::string::npos);
    EXPECT_EQ(std::memcmp(&jpeg[app2 + 4], "VemorMknote\0", 12), 0);
    EXPECT_EQ(((size_t(jpeg[app2 + 2]) << 8) | jpeg[app2 + 3]), makernote.size() + 14);
    EXPECT_EQ(std::memcmp(&jpeg[app2 + 16], makernote.data(), makernote.size()), 0);

    // The capture metadata of the frame, the flash flag, the photo thumbnail (scale 2: a
    // quarter each way).
    ComPtr<IMFAttributes> metadata;
    ASSERT_EQ(still->GetUnknown(MFSampleExtension_CaptureMetadata, IID_PPV_ARGS(&metadata)), S_OK);
    EXPECT_EQ(MFGetAttributeUINT64(metadata.Get(), MF_CAPTURE_METADATA_EXPOSURE_TIME, 0), 333330u);
    EXPECT_EQ(MFGetAttributeUINT32(metadata.Get(), MF_CAPTURE_METADATA_PHOTO_FRAME_FLASH, 7), 0u);
    ComPtr<IMFMediaType> thumbType;
    ASSERT_EQ(still->GetUnknown(MFSampleExtension_PhotoThumbnailMediaType, IID_PPV_ARGS(&thumbType)), S_OK);
    UINT32 tw = 0, th = 0;
    MFGetAttributeSize(thumbType.Get(), MF_MT_FRAME_SIZE, &tw, &th);
    EXPECT_EQ(tw, 524u);
    EXPECT_EQ(th, 392u);
    EXPECT_EQ(stream_->InputSampleCount(), 0u);

    const std::string dir = UnixTempDir();
    WriteWinFile(WinPath(dir + "/still.jpg"), jpeg);
    EXPECT_EQ(ValidationProblems(dir + "/still.jpg"), "");
    UnixRun values = RunUnix("exiftool -s -ExposureTime -FNumber -ISO -Make -Model -ImageWidth " + dir + "/still.jpg");
    EXPECT_NE(values.out.find("ExposureTime                    : 1/30"), std::string::npos) << values.out;
    EXPECT_NE(values.out.find("FNumber                         : 2.0"), std::string::npos) << values.out;
    EXPECT_NE(values.out.find("ISO                             : 400"), std::string::npos) << values.out;
    EXPECT_NE(values.out.find("Model                           : simsensor"), std::string::npos) << values.out;
    UnixRun exiv2 = RunUnix("exiv2 -pa " + dir + "/still.jpg && exiv2 -pS " + dir + "/still.jpg");
    EXPECT_EQ(exiv2.status, 0) << exiv2.out;
    EXPECT_EQ(exiv2.out.find("Warning"), std::string::npos) << exiv2.out;
    EXPECT_EQ(exiv2.out.find("Error"), std::string::npos) << exiv2.out;
    EXPECT_NE(exiv2.out.find("APP2"), std::string::npos) << exiv2.out;

    Picture main;
    ASSERT_TRUE(Decode(dir + "/still.jpg", &main));
    EXPECT_EQ(main.width, 2096u);
    EXPECT_EQ(main.height, 1568u);
    EXPECT_GT(Psnr(main, frame, 1), 38.0);

    UnixRun extract = RunUnix("exiftool -b -ThumbnailImage " + dir + "/still.jpg > " + dir + "/thumb.jpg");
    ASSERT_EQ(extract.status, 0) << extract.out;
    Picture thumb;
    ASSERT_TRUE(Decode(dir + "/thumb.jpg", &thumb));
    EXPECT_EQ(thumb.width, 132u);
    EXPECT_EQ(thumb.height, 98u);
    // Against 16 x 16 block means of the source (the scene's sharp ramp edges keep it modest);
    // a thumbnail read at the wrong pitch slants the colour bars and falls far below this.
    EXPECT_GT(Psnr(thumb, frame, 16), 22.0);
}

TEST_F(ImageStreamTest, BurstOfThreeBecomesOneMultiPictureFileOnTheMiddleStill)
{
    MakeCamera({{kNV12, 640, 480}});
    engine_.still = {1, 3};
    ASSERT_EQ(SetOutput(640, 480, MFImageFormat_JPEG), S_OK);
    Sim::FrameSource source({kNV12, 640, 480}, Sim::FrameBufferKind::TwoD, 1);
    std::vector<Bytes> stills;
    for (uint32_t n = 0; n < 3; ++n) {
        PublishFrame(n, {1, 2, 3, 4});
        ASSERT_EQ(PushFrame(source), S_OK);
        if (n < 2) {
            EXPECT_FALSE(owner_.WaitHaveOutput(1500)) << "still " << n << " came out alone";
        }
    }
    ComPtr<IMFSample> carrier = TakeOutput();
    ASSERT_TRUE(carrier);
    EXPECT_EQ(engine_.stillResets, 1);
    EXPECT_EQ(stream_->InputSampleCount(), 0u);
    LONGLONG time = 0;
    carrier->GetSampleTime(&time);
    EXPECT_EQ(time, source.FrameDuration());  // the second still
    ComPtr<IMFMediaBuffer> joined;
    ASSERT_EQ(carrier->GetUnknown(MF_ADVCI_MULTIPICTURE_DATA, IID_PPV_ARGS(&joined)), S_OK);
    const Bytes mpo = BytesOf(joined.Get());
    const std::string dir = UnixTempDir();
    WriteWinFile(WinPath(dir + "/burst.jpg"), mpo);
    UnixRun list = RunUnix("exiftool -a -s -NumberOfImages -MPImageStart -MPImageLength " + dir + "/burst.jpg");
    EXPECT_NE(list.out.find("NumberOfImages                  : 3"), std::string::npos) << list.out;
    EXPECT_EQ(ValidationProblems(dir + "/burst.jpg"), "");
    // The third picture decodes on its own from where the index says it starts.
    UnixRun third = RunUnix("exiftool -b -MPImage3 " + dir + "/burst.jpg > " + dir + "/third.jpg");
    ASSERT_EQ(third.status, 0) << third.out;
    Picture p;
    ASSERT_TRUE(Decode(dir + "/third.jpg", &p));
    EXPECT_EQ(p.width, 640u);

    // The batch is over: the next still comes out on its own.
    PublishFrame(3, {1});
    ASSERT_EQ(PushFrame(source), S_OK);
    EXPECT_TRUE(TakeOutput());
}

// An encode that succeeds without a byte must not hand the raw frame out as a JPEG; a main
// encoder that could not be set up fails every JPEG still. Either way nothing comes out and
// the still stays queued.
TEST_F(ImageStreamTest, StillsWithoutAJpegFailAndStayQueued)
{
    struct Case {
        const char* name;
        VmqStandInJpegBehaviour behaviour;
        bool ready;
    } cases[] = {
        {"empty encodes of thumbnail and main image", {0, 0, 0, 0, 0, 0, 2}, true},
        {"encoder set-up refused", {0, VMQ_ERR_UNSUPPORTED, 0, 0, 0, 0, 0}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        MakeCamera({{kNV12, 640, 480}});
        ConfigureJpeg(c.behaviour);
        ASSERT_EQ(SetOutput(640, 480, MFImageFormat_JPEG), S_OK);
        ASSERT_TRUE(stream_->WaitEncoderIdle(kSettleMilliseconds));
        EXPECT_EQ(stream_->MainEncoderReady(), c.ready);
        Sim::FrameSource source({kNV12, 640, 480}, Sim::FrameBufferKind::TwoD, 1);
        PublishFrame(0, {});
        ASSERT_EQ(PushFrame(source), S_OK);
        EXPECT_FALSE(owner_.WaitHaveOutput(1500));
        EXPECT_EQ(stream_->InputSampleCount(), 1u);
        EXPECT_EQ(stream_->OutputSampleCount(), 0u);
    }
}

TEST_F(ImageStreamTest, UncompressedStillCarriesTheBareTiffBlockAsCaptureMetadata)
{
    MakeCamera({{kNV12, 640, 480}});
    ASSERT_EQ(SetOutput(640, 480, MFVideoFormat_NV12), S_OK);
    Sim::FrameSource source({kNV12, 640, 480}, Sim::FrameBufferKind::TwoD, 1);
    PublishFrame(0, {9, 9, 9});
    engine_.flashTime = 0;  // the first frame's time: this still carried the flash
    ComPtr<IMFSample> in;
    ASSERT_EQ(source.NextSample(&in), S_OK);
    ASSERT_EQ(stream_->ProcessInput(2, in.Get(), 0), S_OK);
    ComPtr<IMFSample> out = TakeOutput();
    ASSERT_TRUE(out);
    EXPECT_EQ(out.Get(), in.Get());
    ComPtr<IMFAttributes> metadata;
    ASSERT_EQ(out->GetUnknown(MFSampleExtension_CaptureMetadata, IID_PPV_ARGS(&metadata)), S_OK);
    EXPECT_EQ(MFGetAttributeUINT32(metadata.Get(), MF_CAPTURE_METADATA_PHOTO_FRAME_FLASH, 7), 1u);
    EXPECT_EQ(MFGetAttributeUINT32(metadata.Get(), MF_CAPTURE_METADATA_FLASH, 7), 1u);
    EXPECT_EQ(MFGetAttributeUINT32(metadata.Get(), MF_CAPTURE_METADATA_FLASH_POWER, 7), 100u);
    UINT32 size = 0;
    ASSERT_EQ(metadata->GetBlobSize(MF_CAPTURE_METADATA_EXIF, &size), S_OK);
    Bytes tiff(size);
    ASSERT_EQ(metadata->GetBlob(MF_CAPTURE_METADATA_EXIF, tiff.data(), size, nullptr), S_OK);
    ASSERT_GT(tiff.size(), 8u);
    EXPECT_EQ(std::memcmp(tiff.data(), "MM\0*\0\0\0\x08", 8), 0);
    // Neither thumbnail nor makernote segment in the bare structure.
    EXPECT_EQ(std::string(tiff.begin(), tiff.end()).find("VemorMknote"), std::string::npos);
    // The same block is a TIFF file that exiftool reads without complaint.
    const std::string dir = UnixTempDir();
    WriteWinFile(WinPath(dir + "/still.tif"), tiff);
    UnixRun read = RunUnix("exiftool -s -ExposureTime -Flash -ImageWidth " + dir + "/still.tif");
    EXPECT_NE(read.out.find("ExposureTime                    : 1/30"), std::string::npos) << read.out;
    EXPECT_NE(read.out.find("Flash                           : Fired"), std::string::npos) << read.out;
    EXPECT_EQ(read.out.find("Error"), std::string::npos) << read.out;
}

TEST_F(ImageStreamTest, QuickSizeChangesConfigureTheEncodersOnceForTheLastSize)
{
    MakeCamera({{kNV12, 640, 480}, {kNV12, 1280, 720}});
    ASSERT_EQ(SetOutput(640, 480, MFImageFormat_JPEG), S_OK);
    ASSERT_EQ(SetOutput(1280, 720, MFImageFormat_JPEG), S_OK);
    ASSERT_TRUE(stream_->WaitEncoderIdle(kSettleMilliseconds));
    EXPECT_EQ(stream_->EncoderInitCount(), 1u);
    EXPECT_EQ(stream_->MainParams().width, 1280);
    EXPECT_EQ(stream_->MainParams().height, 720);
    EXPECT_EQ(stream_->StillSampleSize(), 1280u * 720 * 3 / 2);
    // The same size again sets nothing up anew.
    ASSERT_EQ(SetOutput(1280, 720, MFImageFormat_JPEG), S_OK);
    ASSERT_TRUE(stream_->WaitEncoderIdle(kSettleMilliseconds));
    EXPECT_EQ(stream_->EncoderInitCount(), 1u);
}

TEST_F(ImageStreamTest, JpegTypesFollowEachNv12TypeUnlessJpegIsForcedOff)
{
    for (DWORD disable : {0u, 1u}) {
        SCOPED_TRACE(disable);
        TearDown();
        HKEY key = VmqTest::CreateKey(HKEY_LOCAL_MACHINE, kCameraRegistryKey);
        VmqTest::SetDword(key, L"JpegForceDisable", disable);
        RegCloseKey(key);
        SetUp();
        MakeCamera({{kNV12, 640, 480}, {kNV12, 1280, 720}});
        std::vector<std::pair<bool, UINT32>> listed;  // JPEG?, width
        for (DWORD i = 0;; ++i) {
            ComPtr<IMFMediaType> type;
            if (FAILED(stream_->GetOutputAvailableType(i, &type)))
                break;
            GUID subtype = GUID_NULL;
            type->GetGUID(MF_MT_SUBTYPE, &subtype);
            UINT32 w = 0, h = 0;
            MFGetAttributeSize(type.Get(), MF_MT_FRAME_SIZE, &w, &h);
            listed.push_back({IsEqualGUID(subtype, MFImageFormat_JPEG) != 0, w});
        }
        key = VmqTest::CreateKey(HKEY_LOCAL_MACHINE, kCameraRegistryKey);
        RegDeleteValueW(key, L"JpegForceDisable");
        RegCloseKey(key);
        EXPECT_EQ(stream_->JpegDisabled(), disable != 0);
        if (disable != 0) {
            ASSERT_EQ(listed.size(), 2u);
            EXPECT_FALSE(listed[0].first || listed[1].first);
        } else {
            const std::vector<std::pair<bool, UINT32>> expected = {{false, 640}, {true, 640}, {false, 1280}, {true, 1280}};
            EXPECT_EQ(listed, expected);
        }
    }
}

// DumpStill and PluginDumpFlags 0x8: the raw still and the photo thumbnail go below the dump
// folder, numbered from 0 after the start of streaming. Scale code 8 on a 640 x 480 still gives
// a 160 x 120 thumbnail made at code 2, so its file is "Thumbnailx4".
TEST_F(ImageStreamTest, StillAndPhotoThumbnailDumpsAreNamedAndSizedByTheirFrames)
{
    const wchar_t folder[] = L"C:\\Vemor\\Dump\\MFT0\\";
    const std::wstring still = std::wstring(folder) + L"Still_640x480_0000.nv12";
    const std::wstring thumb = std::wstring(folder) + L"Thumbnailx4_0001.nv12";
    DeleteFileW(still.c_str());
    DeleteFileW(thumb.c_str());
    HKEY key = VmqTest::CreateKey(HKEY_LOCAL_MACHINE, kCameraRegistryKey);
    VmqTest::SetDword(key, L"DumpStill", 1);
    VmqTest::SetDword(key, L"PluginDumpFlags", 0x8);
    RegCloseKey(key);
    driver_->SetThumbnailScale(8);
    MakeCamera({{kNV12, 640, 480}});
    key = VmqTest::CreateKey(HKEY_LOCAL_MACHINE, kCameraRegistryKey);
    RegDeleteValueW(key, L"DumpStill");
    RegDeleteValueW(key, L"PluginDumpFlags");
    RegCloseKey(key);
    ASSERT_EQ(SetOutput(640, 480, MFVideoFormat_NV12), S_OK);
    stream_->OnStartOfStream();
    Sim::FrameSource source({kNV12, 640, 480}, Sim::FrameBufferKind::Memory, 1);
    PublishFrame(0, {});
    ComPtr<IMFSample> in;
    ASSERT_EQ(source.NextSample(&in), S_OK);
    ASSERT_EQ(stream_->ProcessInput(2, in.Get(), 0), S_OK);
    ComPtr<IMFSample> out = TakeOutput();
    ASSERT_TRUE(out);
    ComPtr<IMFMediaType> type;
    ASSERT_EQ(out->GetUnknown(MFSampleExtension_PhotoThumbnailMediaType, IID_PPV_ARGS(&type)), S_OK);
    UINT32 w = 0, h = 0;
    MFGetAttributeSize(type.Get(), MF_MT_FRAME_SIZE, &w, &h);
    EXPECT_EQ(w, 160u);
    EXPECT_EQ(h, 120u);
    auto sizeOf = [](const std::wstring& path) -> int64_t {
        WIN32_FILE_ATTRIBUTE_DATA data = {};
        if (!GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data))
            return -1;
        return int64_t(data.nFileSizeLow);
    };
    EXPECT_EQ(sizeOf(still), 640 * 480 * 3 / 2);
    EXPECT_EQ(sizeOf(thumb), 160 * 120 * 3 / 2);
    DeleteFileW(still.c_str());
    DeleteFileW(thumb.c_str());
}

TEST(ImageStreamSizes, ExifThumbnailWidthNearest160)
{
    struct Case {
        uint32_t w, h, tw, th, code;
    } cases[] = {
        {4208, 3120, 264, 196, 8}, {1920, 1080, 120, 68, 8}, {640, 480, 160, 120, 2},
        {1280, 720, 160, 90, 4},   {2560, 1440, 160, 90, 8}, {8000, 6000, 500, 376, 8},
    };
    for (const Case& c : cases) {
        const ExifThumbnailSize s = ChooseExifThumbnailSize(c.w, c.h);
        EXPECT_EQ(s.width, c.tw) << c.w;
        EXPECT_EQ(s.height, c.th) << c.w;
        EXPECT_EQ(s.scaleCode, c.code) << c.w;
    }
}

TEST(ImageStreamSizes, PhotoThumbnailByDriverScaleCode)
{
    struct Case {
        uint32_t code, w, h;
        bool ok;
        uint32_t tw, th, effective;
    } cases[] = {
        {1, 640, 480, true, 320, 240, 1},    {2, 640, 480, true, 160, 120, 2},  {4, 640, 480, true, 160, 120, 2},
        {4, 1920, 1080, true, 240, 136, 4},  {8, 640, 480, true, 160, 120, 2},  {8, 1280, 720, true, 160, 90, 4},
        {8, 1280, 960, true, 160, 120, 4},   {8, 4208, 3120, true, 264, 196, 8}, {3, 640, 480, false, 0, 0, 0},
    };
    for (const Case& c : cases) {
        PhotoThumbnailSize s = {};
        ASSERT_EQ(ChoosePhotoThumbnailSize(c.code, c.w, c.h, &s), c.ok) << c.code;
        if (!c.ok)
            continue;
        EXPECT_EQ(s.width, c.tw) << c.code << " " << c.h;
        EXPECT_EQ(s.height, c.th) << c.code << " " << c.h;
        EXPECT_EQ(s.effectiveCode, c.effective) << c.code << " " << c.h;
    }
}

TEST(ImageStreamSizes, QualityOfTheApplicationLevel)
{
    EXPECT_EQ(JpegQualityOfLevel(0), 98);
    EXPECT_EQ(JpegQualityOfLevel(1), 70);
    EXPECT_EQ(JpegQualityOfLevel(2), 50);
    EXPECT_EQ(JpegQualityOfLevel(7), 98);
}

}  // namespace
