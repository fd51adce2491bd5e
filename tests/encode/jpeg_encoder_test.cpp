// CMJpegEncoder through the dispatcher and the runtime stand-in (a software runtime copy in a
// module folder of its own): mapped NV12, YV12 and YUY2 frames decoded by djpeg and compared
// with their source, the EXIF insertion, a bitstream that must grow, queued encodes read in
// order, encoders on several threads, the error roads, the VPP step of a size change, and
// the video-memory road on the hardware runtime.
#include <windows.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <mfapi.h>

#include "encode/d3d11_video_device.h"
#include "encode/jpeg_encoder.h"
#include "encode/vmq_dispatcher.h"
#include "platform/d3d11/soft_d3d11.h"
#include "platform/d3d11/video_device.h"
#include "platform/vmq/vmq_standin.h"
#include "platform/vmq/vmq_standin_jpeg.h"
#include "platform/vmq/vpp_kernels.h"
#include "tests/encode/vmq_fixture.h"

namespace {

using Bytes = std::vector<uint8_t>;
using Microsoft::WRL::ComPtr;

// RuntimeCopy gets this name both as its first argument and as the file name to use in the module
// folder. The tests for a hardware runtime pass another name and the system folder instead.
const wchar_t kSw[] = L"libvmqsw64.dll";

// A frame as a still stream maps it: rows at a padded pitch, chroma after an aligned height.
struct Frame {
    uint32_t colorFormat;
    uint16_t width, height;
    uint32_t pitch;         // bytes
    // Byte offset from the start of the buffer to the first chroma row. It stays 0 for YUY2, whose
    // chroma lies between the luma bytes.
    uint32_t chromaOffset;  // planar formats
    Bytes bytes;

    // Hands out a pointer into bytes without copying, so the Frame must outlive every encode made
    // with the view. The size given is that of the whole buffer, padding included.
    EncodeFrame View() const
    {
        return EncodeFrame{bytes.data(), uint32_t(bytes.size()), width, height, pitch, chromaOffset};
    }
};

// Smooth colour: what a camera frame looks like to the quantiser.
uint8_t SceneY(uint32_t x, uint32_t y) { return uint8_t(128 + 70 * std::sin(x / 37.0) * std::cos(y / 23.0)); }
uint8_t SceneU(uint32_t x, uint32_t y) { return uint8_t(128 + 40 * std::sin((x + y) / 53.0)); }
uint8_t SceneV(uint32_t x, uint32_t y) { return uint8_t(128 + 40 * std::cos((x - y) / 47.0)); }

// Builds a test picture with luma shifted by shade. SceneY spans about 58 to 198, so a shade of 40
// gives 98 to 238 and -40 gives 18 to 158; the clamp acts only for larger shades. paddedHeight
// places the chroma of planar formats and is ignored for YUY2. The pitch must cover a full row,
// which for YUY2 means 4 * cw bytes.
Frame MakeFrame(uint32_t colorFormat, uint16_t w, uint16_t h, uint32_t pitch, uint32_t paddedHeight, int shade = 0)
{
    Frame f{colorFormat, w, h, pitch, 0, {}};
    // Odd sizes round up, so the last column or row still has chroma: a height of 241 gives 121
    // chroma rows.
    const uint32_t cw = (w + 1) / 2, ch = (h + 1) / 2;
    auto y = [&](uint32_t x, uint32_t r) { return uint8_t(std::min(255, std::max(0, SceneY(x, r) + shade))); };
    if (colorFormat == kJpegColorYuy2) {
        // Padding is filled with 0xEE (238), outside the range of unshaded luma. An encoder that
        // walks the rows with the wrong pitch picks these bytes up as pixels, and the PSNR falls.
        f.bytes.assign(size_t(pitch) * h, 0xEE);
        for (uint32_t r = 0; r < h; ++r)
            for (uint32_t c = 0; c < cw; ++c) {
                uint8_t* p = &f.bytes[size_t(r) * pitch + 4 * c];
                // YUY2 packs two pixels into four bytes as Y0 U Y1 V. Chroma is halved across
                // only, so it is sampled at row r and not at 2 * r as in the planar formats.
                p[0] = y(2 * c, r);
                p[1] = SceneU(2 * c, r);
                p[2] = y(2 * c + 1, r);
                p[3] = SceneV(2 * c, r);
            }
        return f;
    }
    // Chroma starts after the padded rows, not after the picture. For 562 rows padded to 576 at
    // pitch 1024 the offset is 1024 * 576 = 589,824, with 14 filler rows in between.
    f.chromaOffset = pitch * paddedHeight;
    // NV12 has one interleaved plane at the luma pitch, YV12 two planes at half of it. For YV12
    // 320x241 at pitch 384 that is 2 * 192 * 121 = 46,464 bytes.
    const uint32_t chromaBytes = colorFormat == kJpegColorNv12 ? pitch * ch : 2 * (pitch / 2) * ch;
    f.bytes.assign(size_t(f.chromaOffset) + chromaBytes, 0xEE);
    for (uint32_t r = 0; r < h; ++r)
        for (uint32_t x = 0; x < w; ++x)
            f.bytes[size_t(r) * pitch + x] = y(x, r);
    for (uint32_t r = 0; r < ch; ++r)
        for (uint32_t c = 0; c < cw; ++c) {
            if (colorFormat == kJpegColorNv12) {
                // NV12 stores U before V within each pair. The value comes from the top left pixel
                // of the 2x2 block, not from an average, and SourceRgb reads the same sample back.
                f.bytes[f.chromaOffset + size_t(r) * pitch + 2 * c] = SceneU(2 * c, 2 * r);
                f.bytes[f.chromaOffset + size_t(r) * pitch + 2 * c + 1] = SceneV(2 * c, 2 * r);
            } else {
                const size_t cp = pitch / 2;
                // YV12 puts the whole V plane first and the U plane cp * ch bytes later. Swapping
                // them would still give a valid picture, but with wrong colours.
                f.bytes[f.chromaOffset + r * cp + c] = SceneV(2 * c, 2 * r);
                f.bytes[f.chromaOffset + cp * ch + r * cp + c] = SceneU(2 * c, 2 * r);
            }
        }
    return f;
}

// The source as the decoder should give it back: JFIF YCbCr to RGB, chroma of the pixel's pair.
void SourceRgb(const Frame& f, uint32_t x, uint32_t y, double rgb[3])
{
    double Y, U, V;
    if (f.colorFormat == kJpegColorYuy2) {
        // Four bytes serve two pixels. For x = 5 the group starts at byte 8 and the odd pixel's
        // luma is p[2], byte 10 of the row.
        const uint8_t* p = &f.bytes[size_t(y) * f.pitch + 4 * (x / 2)];
        Y = p[(x & 1) ? 2 : 0];
        U = p[1];
        V = p[3];
    } else {
        Y = f.bytes[size_t(y) * f.pitch + x];
        // Must round as MakeFrame does, since the start of the YV12 U plane is computed from it.
        const uint32_t ch = (f.height + 1) / 2;
        if (f.colorFormat == kJpegColorNv12) {
            const size_t at = f.chromaOffset + size_t(y / 2) * f.pitch + 2 * (x / 2);
            U = f.bytes[at];
            V = f.bytes[at + 1];
        } else {
            const size_t cp = f.pitch / 2;
            V = f.bytes[f.chromaOffset + (y / 2) * cp + x / 2];
            U = f.bytes[f.chromaOffset + cp * ch + (y / 2) * cp + x / 2];
        }
    }
    // Full-range conversion, without the 16 to 235 scaling of video levels. Y = 128, U = 128, V =
    // 168 gives R = 184.08, G = 99.43 and B = 128. Results may leave 0 to 255; Psnr clamps them.
    rgb[0] = Y + 1.402 * (V - 128);
    rgb[1] = Y - 0.344136 * (U - 128) - 0.714136 * (V - 128);
    rgb[2] = Y + 1.772 * (U - 128);
}

// djpeg, a Unix program: Wine starts it as it stands, with Unix paths for its arguments.
struct Djpeg {
    // Stays false on each failing path, where error holds the reason. The size and rgb (three
    // bytes a pixel, rows without padding) count only when it is true.
    bool ok = false;
    std::string error;
    uint32_t width = 0, height = 0;
    Bytes rgb;
};

// Decodes a JPEG by way of files: writes it to a fresh folder, starts djpeg, polls for the PPM,
// then deletes both files and the folder. The picture comes back unscaled, so its size can be
// compared with the frame's.
Djpeg RunDjpeg(const Bytes& jpeg)
{
    Djpeg d;
    // /tmp is shared by every Wine prefix on the machine and Wine's process ids repeat between
    // prefixes: the counter keeps two concurrent runs out of each other's folder.
    LARGE_INTEGER stamp = {};
    QueryPerformanceCounter(&stamp);
    const std::string unixDir = "/tmp/qv_jpeg_encoder_" + std::to_string(GetCurrentProcessId()) + "_" +
                                std::to_string(GetCurrentThreadId()) + "_" + std::to_string(stamp.QuadPart);
    // Wine maps drive Z: to the Unix root, so winDir and unixDir name one folder. The Win32 file
    // calls use the first, djpeg's arguments the second.
    std::string winDir = "Z:" + unixDir;
    for (char& c : winDir)
        if (c == '/')
            c = '\\';
    CreateDirectoryA(winDir.c_str(), nullptr);
    const std::string jpg = "\\in.jpg", ppm = "\\out.ppm";
    HANDLE f = CreateFileA((winDir + jpg).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    if (f == INVALID_HANDLE_VALUE) {
        d.error = "cannot write the stream";
        return d;
    }
    DWORD written = 0;
    WriteFile(f, jpeg.data(), DWORD(jpeg.size()), &written, nullptr);
    CloseHandle(f);

    std::string cmd = "Z:\\usr\\bin\\djpeg -outfile " + unixDir + "/out.ppm " + unixDir + "/in.jpg";
    STARTUPINFOA si = {};
    si.cb = sizeof(si);
    PROCESS_INFORMATION pi = {};
    // The command line parameter is a non-const char pointer, hence &cmd[0] and not c_str().
    if (!CreateProcessA(nullptr, &cmd[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) {
        d.error = "djpeg does not start: install libjpeg-turbo-progs";
        return d;
    }
    CloseHandle(pi.hProcess);
    CloseHandle(pi.hThread);

    // Wine cannot wait for a Unix process: the picture is there when the PPM is complete.
    Bytes out;
    unsigned w = 0, h = 0, maxval = 0;
    int header = 0;
    bool complete = false;
    // 3,000 tries with 10 ms of sleep each, so about 30 seconds at the least before giving up. A
    // stream djpeg refuses outright costs that whole wait, because its exit cannot be seen from
    // here.
    for (int tries = 0; tries < 3000 && !complete; ++tries) {
        Sleep(10);
        // The file may still be open for writing in djpeg, so the poll shares it in every mode. A
        // failed open just means the picture is not there yet.
        f = CreateFileA((winDir + ppm).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                        nullptr, OPEN_EXISTING, 0, nullptr);
        if (f == INVALID_HANDLE_VALUE)
            continue;
        out.assign(GetFileSize(f, nullptr), 0);
        DWORD got = 0;
        ReadFile(f, out.data(), DWORD(out.size()), &got, nullptr);
        CloseHandle(f);
        // sscanf needs a terminated string; the zero is taken off again below and left out of the
        // size check. An empty file then parses as an empty string and counts as incomplete.
        out.push_back(0);
        // %n stores how many characters the header took and is not counted in the result, hence 3.
        // One whitespace byte follows, then the pixels. For 64x48 the header "P6 64 48 255" is 12
        // characters, so a complete file has 12 + 1 + 9,216 = 9,229 bytes. A partly written file
        // fails on the size and is read again from the start.
        complete = std::sscanf(reinterpret_cast<const char*>(out.data()), "P6 %u %u %u%n", &w, &h, &maxval, &header) == 3 &&
                   out.size() - 1 == size_t(header) + 1 + size_t(w) * h * 3;
        out.pop_back();
    }
    DeleteFileA((winDir + jpg).c_str());
    DeleteFileA((winDir + ppm).c_str());
    // Removes only an empty folder, so both files have to go first.
    RemoveDirectoryA(winDir.c_str());
    if (!complete) {
        d.error = "djpeg gave no complete picture";
        return d;
    }
    d.ok = true;
    d.width = w;
    d.height = h;
    // The extra 1 skips the single whitespace byte between the maximum value and the first pixel.
    d.rgb.assign(out.begin() + header + 1, out.end());
    return d;
}

// Peak signal-to-noise ratio over all three RGB channels. The loops run over the decoded size and
// index the frame with it, so the picture must be no larger than the frame. The 38 dB the tests
// ask for is a mean squared error of about 10.3, or roughly 3.2 levels of 255.
double Psnr(const Djpeg& d, const Frame& f)
{
    double sum = 0;
    for (uint32_t y = 0; y < d.height; ++y)
        for (uint32_t x = 0; x < d.width; ++x) {
            double ref[3];
            SourceRgb(f, x, y, ref);
            for (int c = 0; c < 3; ++c) {
                // The decoder can only give 0 to 255, so the reference is clamped too. Otherwise a
                // saturated colour would count as an encoding error.
                const double e = d.rgb[(size_t(y) * d.width + x) * 3 + c] - std::min(255.0, std::max(0.0, ref[c]));
                sum += e * e;
            }
        }
    const double mse = sum / (double(d.width) * d.height * 3);
    // Identical pictures would divide by zero; 99 stands in for infinity and passes any threshold
    // used here.
    return mse == 0 ? 99 : 10 * std::log10(255.0 * 255.0 / mse);
}

// Output size equals input size, so no scaling step is set up. The size-change tests overwrite
// outputWidth and outputHeight afterwards. tasks is the starting size of the task pool, which may
// grow.
JpegEncodeParams Params(uint32_t colorFormat, uint16_t w, uint16_t h, uint16_t quality, uint16_t tasks = 1)
{
    return JpegEncodeParams{0, colorFormat, w, h, w, h, quality, tasks};
}

// An NV12 frame scaled by the processor's own kernels: what the encoder behind a VPP must get.
Frame Scaled(const Frame& f, uint16_t w, uint16_t h)
{
    // Packed NV12: pitch equal to the width, chroma right after the luma. 320x240 takes 115,200
    // bytes with chroma at 76,800. The 3 / 2 holds for even sizes only.
    Frame out{kJpegColorNv12, w, h, w, uint32_t(w) * h, Bytes(size_t(w) * h * 3 / 2)};
    // The copy gives writable pointers for the kernels' frame description, which a const Frame
    // cannot.
    Bytes in = f.bytes;
    const VppKernels::Frame from{VppKernels::kFourCCNV12, f.width, f.height, in.data(), in.data() + f.chromaOffset, f.pitch};
    const VppKernels::Frame to{VppKernels::kFourCCNV12, w, h, out.bytes.data(), out.bytes.data() + out.chromaOffset, w};
    // EXPECT and not ASSERT, because gtest's fatal checks return without a value and so do not
    // compile in a function that returns one. Take has the same limit.
    EXPECT_EQ(VppKernels::Process(from, to, 0), VppKernels::kOk);
    return out;
}

// Has the shape of D3D11CreateDevice, so it can be installed as the device factory. It refuses
// whatever driver type is asked for, so trying another type does not help the caller.
HRESULT WINAPI NoDevice(IDXGIAdapter*, D3D_DRIVER_TYPE, HMODULE, UINT, const D3D_FEATURE_LEVEL*, UINT, UINT,
                        ID3D11Device** device, D3D_FEATURE_LEVEL*, ID3D11DeviceContext**)
{
    if (device)
        *device = nullptr;
    return DXGI_ERROR_UNSUPPORTED;
}

// The encoded bytes of the task done last, its task handed back.
Bytes Take(CMJpegEncoder& encoder)
{
    // Starts as null with length 0, so a GetBitstream that fails and leaves or clears them yields
    // an empty result, and the test goes on to report it.
    uint8_t* bytes = nullptr;
    uint32_t length = 0;
    EXPECT_EQ(encoder.GetBitstream(&bytes, &length), VMQ_ERR_NONE);
    // The bytes lie in the task's buffer, which a later encode may use again, so they are copied
    // before ReleaseTask.
    Bytes out(bytes, bytes + length);
    EXPECT_EQ(encoder.ReleaseTask(), VMQ_ERR_NONE);
    return out;
}

class JpegEncoderTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        VmqTest::ClearVmqKeys();
        module_ = root_.Sub(L"module");
        system_ = root_.Sub(L"system");
        // The search folders are set before the runtime is copied into one of them and before an
        // encoder opens a session, so the dispatcher looks only at this test's own folders.
        VMQ::SetRuntimeFolders(module_.c_str(), system_.c_str());
        runtime_.reset(new VmqTest::RuntimeCopy(kSw, module_, kSw));
        Configure(VmqStandInJpegBehaviour{});
    }
    void TearDown() override
    {
        // The shared encoder outlives the test but its session belongs to this test's runtime
        // copy. It must be closed before that copy goes away.
        shared_->Close();
        runtime_.reset();
        VMQ::SetRuntimeFolders(nullptr, nullptr);
    }
    static void SetUpTestSuite() { shared_ = new CMJpegEncoder; }
    static void TearDownTestSuite()
    {
        delete shared_;
        shared_ = nullptr;
    }

    // One encoder for the suite, closed after each test: each session opening is slow under
    // Wine, so its capability query is asked only once.
    static CMJpegEncoder& Shared()
    {
        // The query needs a runtime, which exists only from SetUp on, so it runs in the first test
        // that asks and not in SetUpTestSuite. This works for whichever test comes first, also
        // when a filter selects only some of them.
        static bool queried = false;
        if (!queried) {
            queried = true;
            JpegEncoderCapability cap = {};
            EXPECT_EQ(shared_->QueryCapability(&cap), VMQ_ERR_NONE);
            EXPECT_EQ(cap.hardware, 0);
            EXPECT_FALSE(shared_->VideoMemory());
        }
        return *shared_;
    }

    // Replaces the whole behaviour, so passing a default-made one clears an earlier fault. It
    // needs runtime_, which the hardware capability test has reset.
    void Configure(const VmqStandInJpegBehaviour& b) { runtime_->ConfigureJpeg(b); }
    VmqStandInJpegRecord Record() { return runtime_->JpegRecord(); }

    // A new set-up of the shared encoder: it keeps the memory kind its capability query chose
    // (a software runtime answers no hardware, so system memory).
    static void Restart(CMJpegEncoder& encoder, const JpegEncodeParams& params)
    {
        // Close makes the next Init a full set-up, and the check after it shows that the memory
        // kind survives the close. A failing ASSERT leaves only this helper; the calling test
        // carries on.
        encoder.Close();
        ASSERT_FALSE(encoder.VideoMemory());
        ASSERT_EQ(encoder.Init(&params, nullptr), VMQ_ERR_NONE);
    }

    // Declared before runtime_ and therefore destroyed after it, so the folder is removed once the
    // runtime copy in it is gone.
    VmqTest::TempFolder root_{L"jpegenc"};
    std::wstring module_, system_;
    std::unique_ptr<VmqTest::RuntimeCopy> runtime_;
    static CMJpegEncoder* shared_;
};

CMJpegEncoder* JpegEncoderTest::shared_ = nullptr;

TEST_F(JpegEncoderTest, MappedFramesDecodeFaithfullyAtQuality95)
{
    struct Case {
        const char* what;
        Frame frame;
    };
    const Case cases[] = {
        // Width not a multiple of 16; a 2-D lock's pitch; chroma after a 16-aligned height.
        {"NV12 1000x562, pitch 1024, chroma after 576 rows", MakeFrame(kJpegColorNv12, 1000, 562, 1024, 576)},
        {"NV12 640x480 packed", MakeFrame(kJpegColorNv12, 640, 480, 640, 480)},
        {"YUY2 640x480, pitch 1344", MakeFrame(kJpegColorYuy2, 640, 480, 1344, 480)},
        {"YV12 320x241, pitch 384", MakeFrame(kJpegColorYv12, 320, 241, 384, 242)},
    };
    CMJpegEncoder& encoder = Shared();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Restart(encoder, Params(c.frame.colorFormat, c.frame.width, c.frame.height, 95));
        // Kept in a local because vmqVideoParamMfx points into the structure it is given; a
        // reference into a temporary Record() would dangle.
        const VmqStandInJpegRecord record = Record();
        const vmqInfoMFX& sent = *vmqVideoParamMfx(&record.lastInit);
        EXPECT_EQ(sent.Quality, 95);
        // The crop fields carry the true picture size. FrameInfo.Width and Height may be rounded
        // up, as the 4K test checks.
        EXPECT_EQ(sent.FrameInfo.CropW, c.frame.width);
        EXPECT_EQ(sent.FrameInfo.CropH, c.frame.height);
        EXPECT_EQ(record.lastInit.IOPattern, VMQ_IOPATTERN_IN_SYSTEM_MEMORY);

        const EncodeFrame view = c.frame.View();
        ASSERT_EQ(encoder.Encode(&view), VMQ_ERR_NONE);
        const Bytes jpeg = Take(encoder);
        // Guards the indexing below, which reads two bytes at each end: FF D8 opens a JPEG and FF
        // D9 closes it.
        ASSERT_GT(jpeg.size(), 4u);
        EXPECT_EQ(jpeg[0], 0xFF);
        EXPECT_EQ(jpeg[1], 0xD8);
        EXPECT_EQ(jpeg[jpeg.size() - 2], 0xFF);
        EXPECT_EQ(jpeg.back(), 0xD9);
        const Djpeg d = RunDjpeg(jpeg);
        ASSERT_TRUE(d.ok) << d.error;
        EXPECT_EQ(d.width, c.frame.width);
        EXPECT_EQ(d.height, c.frame.height);
        EXPECT_GT(Psnr(d, c.frame), 38.0);
    }
}

TEST_F(JpegEncoderTest, ExifBlockFollowsStartOfImageAndTheFileStillDecodes)
{
    const Frame frame = MakeFrame(kJpegColorNv12, 64, 48, 64, 48);
    CMJpegEncoder& encoder = Shared();
    Restart(encoder, Params(kJpegColorNv12, 64, 48, 90));
    const EncodeFrame view = frame.View();
    ASSERT_EQ(encoder.Encode(&view), VMQ_ERR_NONE);
    // The reference for the checks below, which rely on the same frame giving the same bytes each
    // time.
    const Bytes plain = Take(encoder);

    // An APP1 segment of 4,000 bytes.
    Bytes app1(4000, 0x5A);
    app1[0] = 0xFF;
    app1[1] = 0xE1;
    // The segment length is big-endian and counts itself but not the two marker bytes: 4,000 - 2 =
    // 3,998 = 0x0F9E, stored as 0F 9E. A wrong value would make a decoder resume in the middle of
    // the block.
    app1[2] = uint8_t((app1.size() - 2) >> 8);
    app1[3] = uint8_t(app1.size() - 2);
    ExifBlock block{app1.data(), uint32_t(app1.size()), uint32_t(app1.size())};
    ASSERT_EQ(encoder.EncodeWithExif(&view, &block), VMQ_ERR_NONE);
    const Bytes withExif = Take(encoder);
    ASSERT_EQ(withExif.size(), plain.size() + app1.size());
    // Offset 2 is just past the start-of-image marker. With the next check this shows the block
    // was inserted and no other byte of the stream changed.
    EXPECT_TRUE(std::equal(app1.begin(), app1.end(), withExif.begin() + 2));
    EXPECT_TRUE(std::equal(plain.begin() + 2, plain.end(), withExif.begin() + 2 + app1.size()));
    EXPECT_TRUE(RunDjpeg(withExif).ok);

    // The block belonged to that still: a plain encode afterwards carries none.
    ASSERT_EQ(encoder.Encode(&view), VMQ_ERR_NONE);
    EXPECT_EQ(Take(encoder), plain);
}

TEST_F(JpegEncoderTest, SmallFrameOutgrowsItsBitstreamWhichIsExtended)
{
    // 16 x 2: a bitstream of 16 x 2 x 4 = 128 bytes cannot hold the JPEG's tables.
    const Frame frame = MakeFrame(kJpegColorNv12, 16, 2, 16, 2);
    CMJpegEncoder& encoder = Shared();
    Restart(encoder, Params(kJpegColorNv12, 16, 2, 100));
    EXPECT_EQ(encoder.BitstreamCapacity(), 128u);
    const EncodeFrame view = frame.View();
    ASSERT_EQ(encoder.Encode(&view), VMQ_ERR_NONE);
    // Exactly one refusal: the encoder extends the buffer far enough at the first attempt, and
    // does not creep up through several retries.
    EXPECT_EQ(Record().tooSmallAnswers, 1u);
    const Bytes jpeg = Take(encoder);
    EXPECT_GT(jpeg.size(), 128u);
    EXPECT_TRUE(RunDjpeg(jpeg).ok);

}

TEST_F(JpegEncoderTest, FailedExtensionIsReturnedAndTheTaskKeepsItsBuffer)
{
    // 16 x 16 of noise at quality 100 outgrows its 1,024-byte bitstream.
    Frame noise = MakeFrame(kJpegColorNv12, 16, 16, 16, 16);
    // A fixed seed gives the same noise in each run. The top byte is used because the low bits of
    // such a generator repeat after short periods. Chroma is overwritten as well, so little of the
    // frame compresses.
    uint32_t seed = 7;
    for (uint8_t& b : noise.bytes) {
        seed = seed * 1664525u + 1013904223u;
        b = uint8_t(seed >> 24);
    }
    const EncodeFrame view = noise.View();
    CMJpegEncoder& encoder = Shared();
    Restart(encoder, Params(kJpegColorNv12, 16, 16, 100));
    ASSERT_EQ(encoder.BitstreamCapacity(), 1024u);
    // A runtime that reports a size no larger than the buffer: the error, not a loop.
    VmqStandInJpegBehaviour stingy = {};
    // One KB is no more than the 1,024 bytes already there, so extending to the reported size
    // could not help.
    stingy.bufferSizeInKB = 1;
    Configure(stingy);
    EXPECT_EQ(encoder.Encode(&view), VMQ_ERR_UNSUPPORTED);
    Configure(VmqStandInJpegBehaviour{});
    // There is no Restart in between: the failed encode must leave the encoder usable, and with an
    // honest size report the same frame now goes through.
    ASSERT_EQ(encoder.Encode(&view), VMQ_ERR_NONE);
    const Bytes jpeg = Take(encoder);
    EXPECT_GT(jpeg.size(), 1024u);
    EXPECT_TRUE(RunDjpeg(jpeg).ok);
}

TEST_F(JpegEncoderTest, CapabilityOfAHardwareRuntime)
{
    // Only the hardware runtime, in the system folder: the dispatcher takes it for adapter 0.
    runtime_.reset();
    // With the software copy gone this is the only runtime the dispatcher can find. The encoder
    // below is declared later and so is destroyed first, while the runtime is still loaded.
    VmqTest::RuntimeCopy hardware(L"libvmqhw64.dll", system_, L"libvmqhw64.dll");
    // The step through void (*)(void) keeps the compiler from warning about a cast between
    // unrelated function types.
    auto configure = reinterpret_cast<VmqStandInConfigureJpegFn>(
        reinterpret_cast<void (*)(void)>(GetProcAddress(hardware.Module(), VMQ_STANDIN_CONFIGURE_JPEG)));
    ASSERT_NE(configure, nullptr);
    const VmqStandInJpegBehaviour fine = {};
    configure(&fine);
    CMJpegEncoder encoder;
    JpegEncoderCapability cap = {};
    ASSERT_EQ(encoder.QueryCapability(&cap), VMQ_ERR_NONE);
    EXPECT_EQ(cap.hardware, 1);
    EXPECT_EQ(cap.maxWidth, 16384);
    EXPECT_EQ(cap.maxHeight, 16384);
    // Used as a bit mask of profiles, with only the baseline bit set.
    EXPECT_EQ(cap.reserved, 1 << VMQ_PROFILE_JPEG_BASELINE);
    EXPECT_TRUE(encoder.VideoMemory());

    // Not wholly on the hardware: the flag drops and the encoder takes system memory.
    VmqStandInJpegBehaviour partial = {};
    // A warning, not an error: the query still succeeds and only the hardware flag changes. The
    // same encoder is asked again, so an earlier positive answer must not stick.
    partial.queryStatus = VMQ_WRN_PARTIAL;
    configure(&partial);
    ASSERT_EQ(encoder.QueryCapability(&cap), VMQ_ERR_NONE);
    EXPECT_EQ(cap.hardware, 0);
    EXPECT_FALSE(encoder.VideoMemory());
}

TEST_F(JpegEncoderTest, FourKStillGetsEvenHeightAndFourBytesAPixelOfBitstream)
{
    CMJpegEncoder& encoder = Shared();
    Restart(encoder, Params(kJpegColorNv12, 4208, 3118, 95));
    const vmqFrameInfo& fi = vmqVideoParamMfx(&encoder.EncoderParams())->FrameInfo;
    EXPECT_EQ(fi.Width, 4208);
    // 3118 is even but no multiple of 16, so rounding the height to 16 would show here as 3120.
    // 4208 is 263 * 16 and stays as it is.
    EXPECT_EQ(fi.Height, 3118);
    EXPECT_EQ(encoder.BitstreamCapacity(), 4208u * 3118 * 4);

    // Width rounded up to 16, height to even; the picture itself keeps its size.
    Restart(encoder, Params(kJpegColorNv12, 1001, 563, 95));
    const vmqFrameInfo& oi = vmqVideoParamMfx(&encoder.EncoderParams())->FrameInfo;
    EXPECT_EQ(oi.Width, 1008);
    EXPECT_EQ(oi.Height, 564);
    EXPECT_EQ(oi.CropW, 1001);
    EXPECT_EQ(oi.CropH, 563);
}

TEST_F(JpegEncoderTest, UpdateParamsTouchesTheRuntimeOnlyForAChange)
{
    CMJpegEncoder& encoder = Shared();
    const JpegEncodeParams params = Params(kJpegColorNv12, 64, 48, 70);
    Restart(encoder, params);
    // Counted after Restart, so the checks below see only what UpdateParams adds: nothing for
    // equal parameters, one more init for a new quality.
    const uint32_t inits = Record().initCalls;
    EXPECT_EQ(encoder.UpdateParams(&params), VMQ_ERR_NONE);
    EXPECT_EQ(Record().initCalls, inits);
    EXPECT_EQ(Record().closeCalls, 1u);  // only the close before the first set-up

    JpegEncodeParams finer = params;
    finer.quality = 98;
    EXPECT_EQ(encoder.UpdateParams(&finer), VMQ_ERR_NONE);
    EXPECT_EQ(Record().initCalls, inits + 1);
    const VmqStandInJpegRecord record = Record();
    EXPECT_EQ(vmqVideoParamMfx(&record.lastInit)->Quality, 98);
    EXPECT_TRUE(encoder.Initialised());
    EXPECT_EQ(encoder.UpdateParams(nullptr), VMQ_ERR_NULL_PTR);
}

TEST_F(JpegEncoderTest, QueuedEncodesAreReadOldestFirst)
{
    const Frame bright = MakeFrame(kJpegColorNv12, 64, 48, 64, 48, 40);
    const Frame dark = MakeFrame(kJpegColorNv12, 64, 48, 64, 48, -40);
    CMJpegEncoder& encoder = Shared();
    Restart(encoder, Params(kJpegColorNv12, 64, 48, 80));
    const EncodeFrame b = bright.View(), d = dark.View();
    ASSERT_EQ(encoder.Encode(&b), VMQ_ERR_NONE);
    const Bytes alone = Take(encoder);
    ASSERT_EQ(encoder.Encode(&d), VMQ_ERR_NONE);
    const Bytes darkAlone = Take(encoder);
    // Without a difference between the two streams the order check at the end would prove nothing.
    ASSERT_NE(alone, darkAlone);

    // One task: the second encode grows the pool.
    ASSERT_EQ(encoder.Encode(&b), VMQ_ERR_NONE);
    ASSERT_EQ(encoder.Encode(&d), VMQ_ERR_NONE);
    EXPECT_EQ(encoder.TaskCount(), 2u);
    // Comparing with the streams encoded alone shows both the order and that neither queued encode
    // overwrote the other's buffer.
    EXPECT_EQ(Take(encoder), alone);
    EXPECT_EQ(Take(encoder), darkAlone);
}

TEST_F(JpegEncoderTest, EncodersOnSeveralThreadsEachGetTheirOwnFrames)
{
    struct Job {
        Frame frame;
        std::vector<Bytes> out;
        // out and status are written by the job's own thread and read only after the join, so no
        // lock is needed.
        vmqStatus status = VMQ_ERR_NONE;
    };
    // Filled completely before a thread starts, because the threads hold references to the
    // elements and a growing vector would move them.
    std::vector<Job> jobs;
    jobs.push_back(Job{MakeFrame(kJpegColorNv12, 320, 240, 320, 240), {}});
    jobs.push_back(Job{MakeFrame(kJpegColorYuy2, 160, 120, 320, 120), {}});
    jobs.push_back(Job{MakeFrame(kJpegColorNv12, 96, 64, 128, 64, 30), {}});
    {
        std::vector<std::thread> threads;
        for (Job& job : jobs)
            threads.emplace_back([&job] {
                CMJpegEncoder encoder;
                JpegEncoderCapability cap = {};
                // Called for its effect: an encoder that has not been queried assumes video
                // memory, and the software runtime's answer switches it to system memory. The
                // result shows up in Init.
                encoder.QueryCapability(&cap);
                const JpegEncodeParams p = Params(job.frame.colorFormat, job.frame.width, job.frame.height, 95, 2);
                // Errors are stored and checked on the main thread after the join, where a failing
                // ASSERT can end the test.
                if ((job.status = encoder.Init(&p, nullptr)) != VMQ_ERR_NONE)
                    return;
                const EncodeFrame view = job.frame.View();
                for (int i = 0; i < 4; ++i) {
                    if ((job.status = encoder.Encode(&view)) != VMQ_ERR_NONE)
                        return;
                    uint8_t* bytes = nullptr;
                    uint32_t length = 0;
                    if ((job.status = encoder.GetBitstream(&bytes, &length)) != VMQ_ERR_NONE)
                        return;
                    job.out.emplace_back(bytes, bytes + length);
                    encoder.ReleaseTask();
                }
            });
        for (std::thread& t : threads)
            t.join();
    }
    for (const Job& job : jobs) {
        ASSERT_EQ(job.status, VMQ_ERR_NONE);
        ASSERT_EQ(job.out.size(), 4u);
        for (const Bytes& b : job.out)
            EXPECT_EQ(b, job.out[0]);  // the encoder is deterministic: same frame, same bytes
        const Djpeg d = RunDjpeg(job.out[0]);
        ASSERT_TRUE(d.ok) << d.error;
        EXPECT_EQ(d.width, job.frame.width);
        EXPECT_GT(Psnr(d, job.frame), 38.0);
    }
}

TEST_F(JpegEncoderTest, ErrorRoads)
{
    const Frame frame = MakeFrame(kJpegColorNv12, 64, 48, 64, 48);
    const EncodeFrame view = frame.View();
    // Neither null nor zero, so the later checks can tell that GetBitstream cleared both outputs.
    uint8_t* bytes = reinterpret_cast<uint8_t*>(1);
    uint32_t length = 7;

    CMJpegEncoder idle;
    EXPECT_EQ(idle.Encode(&view), VMQ_ERR_NOT_INITIALIZED);
    // The same encoder is not initialised either, so this also fixes the order of the checks: the
    // null pointer is reported first.
    EXPECT_EQ(idle.Encode(nullptr), VMQ_ERR_NULL_PTR);
    EXPECT_EQ(idle.Init(nullptr, nullptr), VMQ_ERR_NULL_PTR);
    EXPECT_EQ(idle.QueryCapability(nullptr), VMQ_ERR_NULL_PTR);
    // Video memory (the default before a capability query) needs a device; none can be made.
    const JpegEncodeParams p64 = Params(kJpegColorNv12, 64, 48, 90);
    SetD3D11DeviceFactory(NoDevice);
    EXPECT_EQ(idle.Init(&p64, nullptr), kJpegDeviceFailed);
    // The factory is global; left in place it would fail device creation in the tests that follow.
    SetD3D11DeviceFactory(nullptr);
    EXPECT_FALSE(idle.Initialised());
    idle.Close();
    EXPECT_EQ(runtime_->OpenSessions(), 0u);

    CMJpegEncoder& zero = Shared();
    const JpegEncodeParams empty = Params(kJpegColorNv12, 0, 48, 90);
    EXPECT_EQ(zero.Init(&empty, nullptr), VMQ_ERR_REJECTED);
    const JpegEncodeParams noQuality = Params(kJpegColorNv12, 64, 48, 0);
    EXPECT_EQ(zero.Init(&noQuality, nullptr), VMQ_ERR_REJECTED);  // the runtime refuses quality 0
    // A second attempt does not leave the first attempt's session behind.
    EXPECT_EQ(zero.Init(&noQuality, nullptr), VMQ_ERR_REJECTED);
    // A failed Init keeps its session until Close or the next Init, so two failures leave one
    // open, not two.
    EXPECT_EQ(runtime_->OpenSessions(), 1u);
    zero.Close();
    EXPECT_EQ(runtime_->OpenSessions(), 0u);

    CMJpegEncoder& encoder = zero;
    Restart(encoder, p64);
    // Nothing encoded: no bitstream after the tries, outputs cleared.
    EXPECT_EQ(encoder.GetBitstream(&bytes, &length), kJpegNoBitstream);
    EXPECT_EQ(bytes, nullptr);
    EXPECT_EQ(length, 0u);

    struct Case {
        const char* what;
        EncodeFrame frame;
    };
    // A packed 64x48 NV12 frame takes 64 * 48 * 3 / 2 = 4,608 bytes, so the first case is one byte
    // short. The loop asks only that each fails, not with which code, and the record then shows
    // that no frame was encoded.
    const Case bad[] = {
        {"size short of the chroma", EncodeFrame{frame.bytes.data(), uint32_t(frame.bytes.size() - 1), 64, 48, 64, 0}},
        {"narrower than the encoder", EncodeFrame{frame.bytes.data(), uint32_t(frame.bytes.size()), 32, 48, 64, 0}},
        {"pitch below the width", EncodeFrame{frame.bytes.data(), uint32_t(frame.bytes.size()), 64, 48, 48, 0}},
        {"no pixels", EncodeFrame{nullptr, uint32_t(frame.bytes.size()), 64, 48, 64, 0}},
    };
    for (const Case& c : bad)
        EXPECT_NE(encoder.Encode(&c.frame), VMQ_ERR_NONE) << c.what;
    EXPECT_EQ(Record().framesEncoded, 0u);

    // A runtime that reports success without a byte: no JPEG, not an empty success.
    VmqStandInJpegBehaviour emptyOutput = {};
    emptyOutput.emptyAnswers = 1;
    Configure(emptyOutput);
    ASSERT_EQ(encoder.Encode(&view), VMQ_ERR_NONE);
    EXPECT_EQ(encoder.GetBitstream(&bytes, &length), kJpegNoBitstream);
    EXPECT_EQ(length, 0u);
    // The task has to be handed back even though it gave no bytes; otherwise it would remain the
    // oldest and the next read would return to it.
    EXPECT_EQ(encoder.ReleaseTask(), VMQ_ERR_NONE);

    // Busy answers are waited out.
    VmqStandInJpegBehaviour busy = {};
    busy.busyAnswers = 3;
    Configure(busy);
    ASSERT_EQ(encoder.Encode(&view), VMQ_ERR_NONE);
    // Three busy answers and the call that is accepted. The count leaves no room for the
    // empty-output encode above, so Configure has to start the record afresh.
    EXPECT_EQ(Record().encodeCalls, 4u);
    EXPECT_FALSE(Take(encoder).empty());

    // A sync that keeps failing ends in "no bitstream"; the encode stays outstanding.
    VmqStandInJpegBehaviour stuck = {};
    stuck.syncStatus = VMQ_ERR_REJECTED;
    // More failures than GetBitstream and ReleaseTask together use up, so both give up while the
    // sync is still failing.
    stuck.syncAnswers = 1000;
    Configure(stuck);
    ASSERT_EQ(encoder.Encode(&view), VMQ_ERR_NONE);
    EXPECT_EQ(encoder.GetBitstream(&bytes, &length), kJpegNoBitstream);
    EXPECT_EQ(encoder.ReleaseTask(), VMQ_ERR_UNKNOWN);
    Configure(VmqStandInJpegBehaviour{});
    // No new Encode comes before this: it reads the encode that was left outstanding, which shows
    // that the failed release did not drop it.
    EXPECT_FALSE(Take(encoder).empty());
}

TEST_F(JpegEncoderTest, SizeChangeRunsTheVppInSystemMemory)
{
    const Frame frame = MakeFrame(kJpegColorNv12, 640, 480, 704, 496);
    // The decoded picture is compared with the frame scaled by the same kernels, so the loss from
    // scaling does not count against the encoder.
    const Frame expected = Scaled(frame, 320, 240);
    CMJpegEncoder& encoder = Shared();
    JpegEncodeParams params = Params(kJpegColorNv12, 640, 480, 95);
    params.outputWidth = 320;
    params.outputHeight = 240;
    Restart(encoder, params);
    ASSERT_TRUE(encoder.RunsVpp());
    const vmqVideoParam& vpp = encoder.VppParams();
    EXPECT_EQ(vpp.IOPattern, VMQ_IOPATTERN_IN_SYSTEM_MEMORY | VMQ_IOPATTERN_OUT_SYSTEM_MEMORY);
    EXPECT_EQ(vpp.vpp.In.CropW, 640);
    EXPECT_EQ(vpp.vpp.Out.CropW, 320);
    EXPECT_EQ(vpp.vpp.Out.Height, 240);
    const VmqStandInJpegRecord record = Record();
    EXPECT_EQ(vmqVideoParamMfx(&record.lastInit)->FrameInfo.CropW, 320);
    // Sized by the output picture, 307,200 bytes, not by the 640x480 input.
    EXPECT_EQ(encoder.BitstreamCapacity(), 320u * 240 * 4);

    const EncodeFrame view = frame.View();
    // The second still goes through the VPP surfaces and the task again; the final count of 2
    // shows one VPP pass for each.
    for (int still = 0; still < 2; ++still) {
        ASSERT_EQ(encoder.Encode(&view), VMQ_ERR_NONE);
        const Djpeg d = RunDjpeg(Take(encoder));
        ASSERT_TRUE(d.ok) << d.error;
        EXPECT_EQ(d.width, 320u);
        EXPECT_EQ(d.height, 240u);
        EXPECT_GT(Psnr(d, expected), 38.0);
    }
    EXPECT_EQ(runtime_->VppRecord().framesProcessed, 2u);
}

// The hardware runtime alone, in the system folder: the encoder takes video memory, on the
// software device with its video layer (Wine's own device loses the chroma of NV12 copies).
class JpegEncoderVideoMemoryTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        VmqTest::ClearVmqKeys();
        module_ = root_.Sub(L"module");
        system_ = root_.Sub(L"system");
        VMQ::SetRuntimeFolders(module_.c_str(), system_.c_str());
        runtime_.reset(new VmqTest::RuntimeCopy(L"libvmqhw64.dll", system_, L"libvmqhw64.dll"));
        runtime_->ConfigureJpeg(VmqStandInJpegBehaviour{});
        runtime_->ConfigureVpp(VmqStandInVppBehaviour{});
        ASSERT_EQ(MFStartup(MF_VERSION, MFSTARTUP_NOSOCKET), S_OK);
        SetD3D11DeviceFactory(SoftVideoD3D11CreateDevice);
    }
    void TearDown() override
    {
        // Undoes SetUp in reverse order. The encoders here are locals of the test bodies, so they
        // are gone before the runtime and the factory are taken away.
        SetD3D11DeviceFactory(nullptr);
        MFShutdown();
        runtime_.reset();
        VMQ::SetRuntimeFolders(nullptr, nullptr);
    }

    VmqStandInJpegRecord Record() { return runtime_->JpegRecord(); }

    // The query comes before Init because its answer settles the memory kind. A null device makes
    // the encoder create one through the installed factory; otherwise it uses the caller's.
    static void Start(CMJpegEncoder& encoder, const JpegEncodeParams& params, vmqHDL device)
    {
        JpegEncoderCapability cap = {};
        ASSERT_EQ(encoder.QueryCapability(&cap), VMQ_ERR_NONE);
        ASSERT_EQ(cap.hardware, 1);
        ASSERT_TRUE(encoder.VideoMemory());
        ASSERT_EQ(encoder.Init(&params, device), VMQ_ERR_NONE);
    }

    VmqTest::TempFolder root_{L"jpegvid"};
    std::wstring module_, system_;
    std::unique_ptr<VmqTest::RuntimeCopy> runtime_;
};

TEST_F(JpegEncoderVideoMemoryTest, FramesInTexturesDecodeFaithfullyAtQuality95)
{
    struct Case {
        const char* what;
        Frame frame;
    };
    const Case cases[] = {
        {"NV12 1000x562, pitch 1024, chroma after 576 rows", MakeFrame(kJpegColorNv12, 1000, 562, 1024, 576)},
        {"YUY2 640x480, pitch 1344", MakeFrame(kJpegColorYuy2, 640, 480, 1344, 480)},
        {"YV12 320x241, pitch 384", MakeFrame(kJpegColorYv12, 320, 241, 384, 242)},
    };
    // One encoder through all of them: each set-up with new parameters makes its frames anew.
    CMJpegEncoder encoder;
    bool started = false;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        JpegEncodeParams params = Params(c.frame.colorFormat, c.frame.width, c.frame.height, 95, 2);
        if (!started) {
            Start(encoder, params, nullptr);
            started = true;
        } else {
            encoder.Close();
            // No second query: the choice of video memory carries over the Close, as system memory
            // does in the other fixture.
            ASSERT_EQ(encoder.Init(&params, nullptr), VMQ_ERR_NONE);
        }
        ASSERT_NE(encoder.Device(), nullptr);
        const VmqStandInJpegRecord record = Record();
        EXPECT_EQ(record.lastInit.IOPattern, VMQ_IOPATTERN_IN_VIDEO_MEMORY);
        EXPECT_EQ(vmqVideoParamMfx(&record.lastInit)->Quality, 95);

        const EncodeFrame view = c.frame.View();
        // Two tasks: the second still is taken before the first is read.
        ASSERT_EQ(encoder.Encode(&view), VMQ_ERR_NONE);
        ASSERT_EQ(encoder.Encode(&view), VMQ_ERR_NONE);
        const Bytes first = Take(encoder);
        EXPECT_EQ(Take(encoder), first);
        const Djpeg d = RunDjpeg(first);
        ASSERT_TRUE(d.ok) << d.error;
        EXPECT_EQ(d.width, c.frame.width);
        EXPECT_EQ(d.height, c.frame.height);
        EXPECT_GT(Psnr(d, c.frame), 38.0);
    }
}

TEST_F(JpegEncoderVideoMemoryTest, CallersDeviceIsUsedAndKeptAndResetStaysOnIt)
{
    // Declared outside the block so that it outlives the encoder and its reference count can be
    // read afterwards.
    ComPtr<ID3D11Device> device;
    ASSERT_EQ(CreateD3D11VideoDevice(&device), S_OK);
    const Frame frame = MakeFrame(kJpegColorNv12, 64, 48, 64, 48);
    const EncodeFrame view = frame.View();
    {
        CMJpegEncoder encoder;
        Start(encoder, Params(kJpegColorNv12, 64, 48, 95), device.Get());
        EXPECT_EQ(encoder.Device(), device.Get());
        JpegEncodeParams finer = Params(kJpegColorNv12, 64, 48, 98);
        ASSERT_EQ(encoder.UpdateParams(&finer), VMQ_ERR_NONE);
        EXPECT_EQ(encoder.Device(), device.Get());
        ASSERT_EQ(encoder.Encode(&view), VMQ_ERR_NONE);
        const Djpeg d = RunDjpeg(Take(encoder));
        ASSERT_TRUE(d.ok) << d.error;
        EXPECT_GT(Psnr(d, frame), 38.0);
    }
    // The encoder gave back no reference it did not take.
    device->AddRef();
    // Release returns the count that remains. With the AddRef undone, 1 means only this ComPtr
    // still holds the device: the encoder released what it took, across the reset as well.
    EXPECT_EQ(device->Release(), 1u);
    EXPECT_EQ(runtime_->OpenSessions(), 0u);
}

TEST_F(JpegEncoderVideoMemoryTest, FailedTextureCreationFailsTheSetUpWhichCanBeRepeated)
{
    // A device without the video layer: the encoder alone needs none.
    ComPtr<ID3D11Device> device;
    ASSERT_EQ(SoftD3D11CreateDevice(nullptr, 0, 0, &device, nullptr, nullptr), S_OK);
    ComPtr<ISoftD3D11Control> control;
    ASSERT_EQ(device.As(&control), S_OK);
    // The armed failure is spent by the first Init, so the second one, with the same arguments,
    // can succeed.
    control->FailTextureCreation(1, E_OUTOFMEMORY);
    CMJpegEncoder encoder;
    JpegEncoderCapability cap = {};
    ASSERT_EQ(encoder.QueryCapability(&cap), VMQ_ERR_NONE);
    const JpegEncodeParams params = Params(kJpegColorNv12, 64, 48, 95);
    EXPECT_EQ(encoder.Init(&params, device.Get()), VMQ_ERR_MEMORY_ALLOC);
    EXPECT_FALSE(encoder.Initialised());
    SoftD3D11Counters counters = {};
    control->GetCounters(&counters);
    // Checked before any Close: the failed Init itself must have released the textures it had
    // made.
    EXPECT_EQ(counters.liveTextures, 0u);

    ASSERT_EQ(encoder.Init(&params, device.Get()), VMQ_ERR_NONE);
    const Frame frame = MakeFrame(kJpegColorNv12, 64, 48, 64, 48);
    const EncodeFrame view = frame.View();
    ASSERT_EQ(encoder.Encode(&view), VMQ_ERR_NONE);
    const Djpeg d = RunDjpeg(Take(encoder));
    ASSERT_TRUE(d.ok) << d.error;
    EXPECT_GT(Psnr(d, frame), 38.0);
    // Explicit, because the encoder is still in scope and its textures would otherwise be counted
    // as live.
    encoder.Close();
    control->GetCounters(&counters);
    EXPECT_EQ(counters.liveTextures, 0u);
    EXPECT_EQ(runtime_->OpenSessions(), 0u);
}

TEST_F(JpegEncoderVideoMemoryTest, SizeChangeRunsTheVppOnTheDevice)
{
    const Frame frame = MakeFrame(kJpegColorNv12, 640, 480, 640, 480);
    const Frame expected = Scaled(frame, 320, 240);
    CMJpegEncoder encoder;
    JpegEncodeParams params = Params(kJpegColorNv12, 640, 480, 95);
    params.outputWidth = 320;
    params.outputHeight = 240;
    Start(encoder, params, nullptr);
    ASSERT_TRUE(encoder.RunsVpp());
    // Both sides of the VPP stay in video memory, so the scaled frame reaches the encoder without
    // a trip through system memory.
    EXPECT_EQ(encoder.VppParams().IOPattern, VMQ_IOPATTERN_IN_VIDEO_MEMORY | VMQ_IOPATTERN_OUT_VIDEO_MEMORY);
    const EncodeFrame view = frame.View();
    ASSERT_EQ(encoder.Encode(&view), VMQ_ERR_NONE);
    const Djpeg d = RunDjpeg(Take(encoder));
    ASSERT_TRUE(d.ok) << d.error;
    EXPECT_EQ(d.width, 320u);
    EXPECT_EQ(d.height, 240u);
    EXPECT_GT(Psnr(d, expected), 38.0);
    EXPECT_EQ(runtime_->VppRecord().framesProcessed, 1u);
}

TEST(JpegEncoderCreate, NullOutIsAPointerError)
{
    EXPECT_EQ(CreateJpegEncoder(nullptr), E_POINTER);
    IVmqEncoder* encoder = nullptr;
    ASSERT_EQ(CreateJpegEncoder(&encoder), S_OK);
    ASSERT_NE(encoder, nullptr);
    // The caller owns the encoder and frees it with delete; it has no reference count to release.
    delete encoder;
}

}  // namespace
