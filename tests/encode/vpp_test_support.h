// Fixtures of the video processor tests: small frames with their expected results worked out by
// hand, frames laid out at a pitch with guard bytes, and a copy of the hardware runtime
// stand-in that the dispatcher finds in a private system folder.
#pragma once

#include <windows.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "encode/vmq_dispatcher.h"
#include "platform/vmq/vmq_standin.h"
#include "tests/encode/vmq_fixture.h"

namespace VppTest {

using Bytes = std::vector<uint8_t>;

constexpr uint32_t kNV12 = VMQ_FOURCC_NV12;
constexpr uint32_t kYUY2 = VMQ_FOURCC_YUY2;

struct FrameCase {
    const char* name;
    uint32_t inFourCC, inWidth, inHeight;
    uint32_t angle;
    uint32_t outFourCC, outWidth, outHeight;
    Bytes in;        // tightly packed: luma (or packed) rows, then NV12 chroma rows
    Bytes expected;  // likewise
};

// NV12 6 x 4: luma row r, column c = 16 r + c; chroma row r, pair p = (0x80 + 16 r + p, 0xC0 + 16 r + p).
inline const Bytes& Nv12Six()
{
    static const Bytes b = {0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x10, 0x11, 0x12, 0x13, 0x14, 0x15,
                            0x20, 0x21, 0x22, 0x23, 0x24, 0x25, 0x30, 0x31, 0x32, 0x33, 0x34, 0x35,
                            0x80, 0xC0, 0x81, 0xC1, 0x82, 0xC2, 0x90, 0xD0, 0x91, 0xD1, 0x92, 0xD2};
    return b;
}

// NV12 4 x 2.
inline const Bytes& Nv12Four()
{
    static const Bytes b = {0x00, 0x01, 0x02, 0x03, 0x10, 0x11, 0x12, 0x13, 0x80, 0xC0, 0x81, 0xC1};
    return b;
}

// YUY2 4 x 2: row 0 U 10, 30 and V 20, 40; row 1 U 13, 33 and V 25, 41.
inline const Bytes& Yuy2Four()
{
    static const Bytes b = {0x00, 0x0A, 0x01, 0x14, 0x02, 0x1E, 0x03, 0x28,
                            0x10, 0x0D, 0x11, 0x19, 0x12, 0x21, 0x13, 0x29};
    return b;
}

inline const std::vector<FrameCase>& FrameCases()
{
    static const std::vector<FrameCase> cases = {
        {"NV12 copy", kNV12, 6, 4, 0, kNV12, 6, 4, Nv12Six(), Nv12Six()},
        {"NV12 quarter turn", kNV12, 6, 4, 90, kNV12, 4, 6, Nv12Six(),
         {0x30, 0x20, 0x10, 0x00, 0x31, 0x21, 0x11, 0x01, 0x32, 0x22, 0x12, 0x02, 0x33, 0x23, 0x13, 0x03,
          0x34, 0x24, 0x14, 0x04, 0x35, 0x25, 0x15, 0x05, 0x90, 0xD0, 0x80, 0xC0, 0x91, 0xD1, 0x81, 0xC1,
          0x92, 0xD2, 0x82, 0xC2}},
        {"NV12 half turn", kNV12, 6, 4, 180, kNV12, 6, 4, Nv12Six(),
         {0x35, 0x34, 0x33, 0x32, 0x31, 0x30, 0x25, 0x24, 0x23, 0x22, 0x21, 0x20, 0x15, 0x14, 0x13, 0x12,
          0x11, 0x10, 0x05, 0x04, 0x03, 0x02, 0x01, 0x00, 0x92, 0xD2, 0x91, 0xD1, 0x90, 0xD0, 0x82, 0xC2,
          0x81, 0xC1, 0x80, 0xC0}},
        {"NV12 three quarter turn", kNV12, 6, 4, 270, kNV12, 4, 6, Nv12Six(),
         {0x05, 0x15, 0x25, 0x35, 0x04, 0x14, 0x24, 0x34, 0x03, 0x13, 0x23, 0x33, 0x02, 0x12, 0x22, 0x32,
          0x01, 0x11, 0x21, 0x31, 0x00, 0x10, 0x20, 0x30, 0x82, 0xC2, 0x92, 0xD2, 0x81, 0xC1, 0x91, 0xD1,
          0x80, 0xC0, 0x90, 0xD0}},
        // A quarter turn of YUY2 averages the chroma of the two rows of a pixel pair, rounding up.
        {"YUY2 quarter turn", kYUY2, 4, 2, 90, kYUY2, 2, 4, Yuy2Four(),
         {0x10, 0x0C, 0x00, 0x17, 0x11, 0x0C, 0x01, 0x17, 0x12, 0x20, 0x02, 0x29, 0x13, 0x20, 0x03, 0x29}},
        {"YUY2 half turn", kYUY2, 4, 2, 180, kYUY2, 4, 2, Yuy2Four(),
         {0x13, 0x21, 0x12, 0x29, 0x11, 0x0D, 0x10, 0x19, 0x03, 0x1E, 0x02, 0x28, 0x01, 0x0A, 0x00, 0x14}},
        {"YUY2 three quarter turn", kYUY2, 4, 2, 270, kYUY2, 2, 4, Yuy2Four(),
         {0x03, 0x20, 0x13, 0x29, 0x02, 0x20, 0x12, 0x29, 0x01, 0x0C, 0x11, 0x17, 0x00, 0x0C, 0x10, 0x17}},
        // 2 x 2 blocks averaged: (sum + 2) / 4.
        {"NV12 halved", kNV12, 4, 4, 0, kNV12, 2, 2,
         {0x00, 0x01, 0x02, 0x03, 0x10, 0x11, 0x12, 0x13, 0x20, 0x21, 0x22, 0x23, 0x30, 0x31, 0x32, 0x33,
          0x80, 0xC0, 0x81, 0xC1, 0x90, 0xD0, 0x91, 0xD1},
         {0x09, 0x0B, 0x29, 0x2B, 0x89, 0xC9}},
        // Samples at 1/4 and 3/4 between the two source columns, the edges clamped.
        {"NV12 doubled", kNV12, 2, 2, 0, kNV12, 4, 4, {0x00, 0x40, 0x00, 0x40, 0x80, 0xC0},
         {0x00, 0x10, 0x30, 0x40, 0x00, 0x10, 0x30, 0x40, 0x00, 0x10, 0x30, 0x40, 0x00, 0x10, 0x30, 0x40,
          0x80, 0xC0, 0x80, 0xC0, 0x80, 0xC0, 0x80, 0xC0}},
        {"NV12 to YUY2", kNV12, 4, 2, 0, kYUY2, 4, 2, Nv12Four(),
         {0x00, 0x80, 0x01, 0xC0, 0x02, 0x81, 0x03, 0xC1, 0x10, 0x80, 0x11, 0xC0, 0x12, 0x81, 0x13, 0xC1}},
        // Chroma of the even rows only, as the system's own converter takes it.
        {"YUY2 to NV12", kYUY2, 4, 2, 0, kNV12, 4, 2, Yuy2Four(),
         {0x00, 0x01, 0x02, 0x03, 0x10, 0x11, 0x12, 0x13, 0x0A, 0x14, 0x1E, 0x28}},
        {"NV12 quarter turn to YUY2", kNV12, 4, 2, 90, kYUY2, 2, 4, Nv12Four(),
         {0x10, 0x80, 0x00, 0xC0, 0x11, 0x80, 0x01, 0xC0, 0x12, 0x81, 0x02, 0xC1, 0x13, 0x81, 0x03, 0xC1}},
    };
    return cases;
}

inline uint32_t RowBytes(uint32_t fourcc, uint32_t width) { return fourcc == kYUY2 ? 2 * width : width; }
inline uint32_t Rows(uint32_t fourcc, uint32_t height) { return fourcc == kNV12 ? height * 3 / 2 : height; }
inline size_t FrameBytes(uint32_t fourcc, uint32_t width, uint32_t height)
{
    return size_t{RowBytes(fourcc, width)} * Rows(fourcc, height);
}

constexpr uint8_t kGuard = 0xEE;

// A frame at a pitch, the padding and the bytes after it filled with guard bytes.
struct PitchedFrame {
    PitchedFrame(uint32_t fourcc_, uint32_t width_, uint32_t height_, uint32_t pitch_, const Bytes* tight = nullptr)
        : fourcc(fourcc_), width(width_), height(height_), pitch(pitch_),
          storage(size_t{pitch_} * Rows(fourcc_, height_) + 64, kGuard)
    {
        if (tight)
            for (uint32_t r = 0; r < Rows(fourcc, height); ++r)
                memcpy(storage.data() + size_t{r} * pitch, tight->data() + size_t{r} * RowBytes(fourcc, width),
                       RowBytes(fourcc, width));
    }
    uint8_t* Y() { return storage.data(); }
    uint8_t* UV() { return fourcc == kNV12 ? storage.data() + size_t{pitch} * height : nullptr; }
    Bytes Tight() const
    {
        Bytes out;
        for (uint32_t r = 0; r < Rows(fourcc, height); ++r) {
            const uint8_t* row = storage.data() + size_t{r} * pitch;
            out.insert(out.end(), row, row + RowBytes(fourcc, width));
        }
        return out;
    }
    // True when every byte outside the frame's rows still holds the guard.
    bool GuardsIntact() const
    {
        const uint32_t bytes = RowBytes(fourcc, width);
        for (size_t i = 0; i < storage.size(); ++i) {
            const size_t row = i / pitch;
            const bool inside = row < Rows(fourcc, height) && i % pitch < bytes;
            if (!inside && storage[i] != kGuard)
                return false;
        }
        return true;
    }

    uint32_t fourcc, width, height, pitch;
    Bytes storage;
};

// The hardware runtime in a private system folder, for sessions of implementation 0x302.
class RuntimeFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        module_ = root_.Sub(L"module");
        system_ = root_.Sub(L"system");
        runtime_.reset(new VmqTest::RuntimeCopy(L"libvmqhw64.dll", system_, L"libvmqhw64.dll"));
        ASSERT_NE(runtime_->Module(), nullptr);
        ConfigureVpp(VmqStandInVppBehaviour{});
        VMQ::SetRuntimeFolders(module_.c_str(), system_.c_str());
    }
    void TearDown() override
    {
        VMQ::SetRuntimeFolders(nullptr, nullptr);
        runtime_.reset();
    }

    void ConfigureVpp(const VmqStandInVppBehaviour& behaviour) { runtime_->ConfigureVpp(behaviour); }
    VmqStandInVppRecord Record() { return runtime_->VppRecord(); }
    uint32_t OpenSessions() const { return runtime_->OpenSessions(); }

    VmqTest::TempFolder root_{L"vpp"};
    std::wstring module_;
    std::wstring system_;
    std::unique_ptr<VmqTest::RuntimeCopy> runtime_;
};

}  // namespace VppTest
