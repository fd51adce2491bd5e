// The computational-photography library stand-in through its table, loaded by name: sessions
// and images it made are the only ones it accepts, merges do real work on synthetic brackets,
// and nothing stays alive after the callers have released what they took.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "platform/cp/cp_library.h"
#include "platform/cp/cp_standin.h"

namespace {

class CpLibraryTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        module_ = LoadLibraryW(L"libqv_cp64.dll");
        ASSERT_NE(nullptr, module_);
        auto get = reinterpret_cast<GetCpLibraryFn>(reinterpret_cast<void*>(GetProcAddress(module_, "GetCpLibrary")));
        live_ = reinterpret_cast<CpStandInLiveObjectsFn>(
            reinterpret_cast<void*>(GetProcAddress(module_, "CpStandInLiveObjects")));
        ASSERT_NE(nullptr, get);
        ASSERT_NE(nullptr, live_);
        cp_ = get();
        ASSERT_NE(nullptr, cp_);
        ASSERT_EQ(0, cp_->init(&handle_, nullptr, nullptr, nullptr));
    }
    void TearDown() override
    {
        if (cp_ != nullptr)
            cp_->deinit(handle_);
        if (live_ != nullptr) {
            CpStandInCounts c{};
            live_(&c);
            EXPECT_EQ(0u, c.handles + c.sessions + c.images + c.smallImages);
        }
        if (module_ != nullptr)
            FreeLibrary(module_);
    }

    HMODULE module_ = nullptr;
    const CpLibrary* cp_ = nullptr;
    CpStandInLiveObjectsFn live_ = nullptr;
    void* handle_ = nullptr;
};

struct Frame {
    uint32_t w, h, stride;
    std::vector<uint8_t> bytes;
    Frame(uint32_t width, uint32_t height, uint32_t pitch)
        : w(width), h(height), stride(pitch), bytes(size_t(pitch) * height * 3 / 2, 128)
    {
    }
    CpFrameDescriptor Descriptor()
    {
        return {reinterpret_cast<uintptr_t>(bytes.data()), uint32_t(bytes.size()), w, h, kCpFormatNv12, stride, 0};
    }
    uint8_t& Y(uint32_t x, uint32_t y) { return bytes[size_t(y) * stride + x]; }
};

// A room (radiance 0.04) with a window (radiance 3) in its upper middle, both textured, seen
// at the given exposure in video range.
Frame Backlit(double exposure, uint32_t w = 256, uint32_t h = 192)
{
    Frame f(w, h, w + 64);
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x) {
            const bool window = x >= w / 4 && x < 3 * w / 4 && y < h / 2;
            const double texture = 1.0 + 0.25 * (((x / 4) + (y / 4)) % 2 ? 1 : -1);
            const double radiance = (window ? 3.0 : 0.04) * texture;
            f.Y(x, y) = uint8_t(16 + std::min(1.0, radiance * exposure) * 219 + 0.5);
        }
    return f;
}

size_t Lost(Frame& f)
{
    size_t n = 0;
    for (uint32_t y = 0; y < f.h; ++y)
        for (uint32_t x = 0; x < f.w; ++x)
            n += f.Y(x, y) >= 235 || f.Y(x, y) <= 30;
    return n;
}

TEST_F(CpLibraryTest, HdrMergeKeepsTheWindowAndTheRoomAndAppliesTheCurves)
{
    void* session = nullptr;
    ASSERT_EQ(0, cp_->openHdrSession(&session, handle_, 256, 192, nullptr, 0));
    Frame in[3] = {Backlit(0.25), Backlit(1.0), Backlit(8.0)};
    const CpFrameDescriptor inputs[3] = {in[0].Descriptor(), in[1].Descriptor(), in[2].Descriptor()};
    Frame out(256, 192, 256);
    CpFrameDescriptor output = out.Descriptor();
    CpFrameDescriptor* small = cp_->createSmallImage(kCpSmallWidth, kCpSmallHeight, 0);
    ASSERT_NE(nullptr, small);
    // Identity curves.
    std::vector<uint16_t> curve(256);
    for (uint32_t i = 0; i < 256; ++i)
        curve[i] = uint16_t(i);
    const CpToneCurves identity = {curve.data(), curve.data(), curve.data(), 256, 0};
    ASSERT_EQ(0, cp_->hdrMerge(session, &output, small, inputs, nullptr, 3, &identity));
    const size_t fused = Lost(out);
    for (Frame& f : in)
        EXPECT_LT(fused, Lost(f));
    // The analysis copy holds the result at 800 x 600: the window's middle is brighter than the room.
    const uint8_t* s = reinterpret_cast<const uint8_t*>(static_cast<uintptr_t>(small->address));
    EXPECT_GT(s[150 * 800 + 400], s[500 * 800 + 50] + 40);

    // A curve that maps everything to black sends the luma to video black.
    std::vector<uint16_t> zero(256, 0);
    const CpToneCurves black = {zero.data(), zero.data(), zero.data(), 256, 0};
    ASSERT_EQ(0, cp_->hdrMerge(session, &output, nullptr, inputs, nullptr, 3, &black));
    EXPECT_EQ(16, out.Y(128, 40));
    EXPECT_EQ(16, out.Y(10, 180));
    cp_->freeSmallImage(small);
    EXPECT_EQ(0, cp_->closeHdrSession(session));
}

TEST_F(CpLibraryTest, UllMergeAveragesTheNoise)
{
    void* session = nullptr;
    ASSERT_EQ(0, cp_->openUllSession(&session, handle_, 128, 64, nullptr, 0));
    // A flat patch at 60 with independent noise of +-8 per frame.
    Frame in[3] = {Frame(128, 64, 128), Frame(128, 64, 128), Frame(128, 64, 128)};
    uint32_t seed = 7;
    for (Frame& f : in)
        for (uint32_t y = 0; y < 64; ++y)
            for (uint32_t x = 0; x < 128; ++x) {
                seed = seed * 1664525u + 1013904223u;
                f.Y(x, y) = uint8_t(60 + int(seed >> 28) - 8);
            }
    const CpFrameDescriptor inputs[3] = {in[0].Descriptor(), in[1].Descriptor(), in[2].Descriptor()};
    Frame out(128, 64, 128);
    CpFrameDescriptor output = out.Descriptor();
    const CpUllParameters parameters = {{1, 2, 3, 4, 5, 6, 7}, 0, 0, 1};
    ASSERT_EQ(0, cp_->ullMerge(session, &output, nullptr, inputs, nullptr, 3, &parameters));
    auto deviation = [](Frame& f) {
        double s = 0, s2 = 0;
        for (uint32_t y = 8; y < 56; ++y)
            for (uint32_t x = 8; x < 120; ++x) {
                s += f.Y(x, y);
                s2 += double(f.Y(x, y)) * f.Y(x, y);
            }
        const double n = 48.0 * 112.0, m = s / n;
        return std::sqrt(s2 / n - m * m);
    };
    EXPECT_LT(deviation(out), 0.75 * deviation(in[1]));
    EXPECT_EQ(0, cp_->closeUllSession(session, 1, 1));
}

TEST_F(CpLibraryTest, ImagesCopyAndScaleThroughPlaneDescriptors)
{
    Frame src(64, 32, 96);
    for (uint32_t y = 0; y < 32; ++y)
        for (uint32_t x = 0; x < 64; ++x)
            src.Y(x, y) = uint8_t(x < 32 ? 40 : 200);
    const CpPlaneDescriptor plane = {64,
                                     32,
                                     96,
                                     5,
                                     96 * 32 * 3 / 2,
                                     0,
                                     reinterpret_cast<uintptr_t>(src.bytes.data()),
                                     reinterpret_cast<uintptr_t>(src.bytes.data()) + 96 * 32,
                                     reinterpret_cast<uintptr_t>(src.bytes.data()) + 96 * 32 + 1};
    void* a = cp_->createImage(64, 32, 4);
    void* b = cp_->createImage(16, 8, 4);
    ASSERT_NE(nullptr, a);
    ASSERT_NE(nullptr, b);
    cp_->copyImage(&plane, a);
    cp_->scaleImage(a, b, 2);
    Frame dst(16, 8, 20);
    const CpPlaneDescriptor back = {16,
                                    8,
                                    20,
                                    5,
                                    20 * 8 * 3 / 2,
                                    0,
                                    reinterpret_cast<uintptr_t>(dst.bytes.data()),
                                    reinterpret_cast<uintptr_t>(dst.bytes.data()) + 20 * 8,
                                    reinterpret_cast<uintptr_t>(dst.bytes.data()) + 20 * 8 + 1};
    cp_->copyImage(b, const_cast<CpPlaneDescriptor*>(&back));
    EXPECT_EQ(40, dst.Y(0, 0));
    EXPECT_EQ(40, dst.Y(7, 7));
    EXPECT_EQ(200, dst.Y(8, 0));
    EXPECT_EQ(200, dst.Y(15, 7));
    EXPECT_EQ(128, dst.bytes[20 * 8 + 3]);  // the chroma came along
    // A plane descriptor whose size cannot hold its rows is not written.
    CpPlaneDescriptor shortPlane = back;
    shortPlane.size = 20 * 8;
    dst.Y(0, 0) = 1;
    cp_->copyImage(b, &shortPlane);
    EXPECT_EQ(1, dst.Y(0, 0));
    cp_->destroyImage(a);
    cp_->destroyImage(b);
}

TEST_F(CpLibraryTest, RefusesWhatItDidNotMakeAndDescriptorsThatDoNotHold)
{
    void* hdr = nullptr;
    ASSERT_EQ(0, cp_->openHdrSession(&hdr, handle_, 64, 32, nullptr, 0));
    Frame f(64, 32, 64), out(64, 32, 64);
    CpFrameDescriptor good = f.Descriptor();
    struct Case {
        const char* what;
        CpFrameDescriptor input;
    } cases[] = {
        {"null address", {0, good.size, 64, 32, 0, 64, 0}},
        {"other size than the session", {good.address, good.size, 32, 32, 0, 64, 0}},
        {"stride below the width", {good.address, good.size, 64, 32, 0, 32, 0}},
        {"size below stride x height x 3 / 2", {good.address, good.size - 1, 64, 32, 0, 64, 0}},
    };
    for (const Case& c : cases) {
        const CpFrameDescriptor inputs[3] = {good, c.input, good};
        CpFrameDescriptor output = out.Descriptor();
        EXPECT_NE(0, cp_->hdrMerge(hdr, &output, nullptr, inputs, nullptr, 3, nullptr)) << c.what;
    }
    const CpFrameDescriptor inputs[3] = {good, good, good};
    CpFrameDescriptor output = out.Descriptor();
    const CpUllParameters parameters = {};
    int stranger = 0;
    EXPECT_NE(0, cp_->hdrMerge(&stranger, &output, nullptr, inputs, nullptr, 3, nullptr));
    // An HDR session is not a ULL one, and a closed session is gone.
    EXPECT_NE(0, cp_->ullMerge(hdr, &output, nullptr, inputs, nullptr, 3, &parameters));
    EXPECT_NE(0, cp_->closeUllSession(hdr, 1, 1));
    EXPECT_EQ(0, cp_->closeHdrSession(hdr));
    EXPECT_NE(0, cp_->closeHdrSession(hdr));
    // No session on a handle that is not one, and no accelerated session without the table.
    void* s = nullptr;
    EXPECT_NE(0, cp_->openHdrSession(&s, &stranger, 64, 32, nullptr, 0));
    EXPECT_NE(0, cp_->openUllSession(&s, handle_, 64, 32, nullptr, 1));
    EXPECT_NE(0, cp_->prepareAcceleration(handle_));
    EXPECT_EQ(nullptr, cp_->createImage(0, 600, 4));
    // Freeing what it did not make is ignored.
    cp_->destroyImage(&stranger);
    cp_->freeSmallImage(&good);
}

TEST_F(CpLibraryTest, AccelerationFollowsTheTableGivenAtInit)
{
    void* accelerated = nullptr;
    uint64_t table[16] = {};
    ASSERT_EQ(0, cp_->init(&accelerated, table, nullptr, nullptr));
    EXPECT_EQ(0, cp_->prepareAcceleration(accelerated));
    void* s = nullptr;
    EXPECT_EQ(0, cp_->openUllSession(&s, accelerated, 64, 32, nullptr, 1));
    EXPECT_EQ(0, cp_->closeUllSession(s, 0, 0));
    EXPECT_EQ(0, cp_->releaseAcceleration(accelerated));
    cp_->deinit(accelerated);
}

}  // namespace
