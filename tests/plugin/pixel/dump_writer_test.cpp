#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "pixel_test_support.h"

#ifndef _WIN32
#include <sys/resource.h>
#include <unistd.h>
#include <csignal>
#endif

namespace fs = std::filesystem;

namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr PixelResult kPathNotFound = static_cast<PixelResult>(0x80070003u);

Bytes ReadFile(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A fresh temporary folder per test, set as the dump and debug folders.
class DumpWriterTest : public testing::Test {
protected:
    void SetUp() override
    {
        const auto* info = testing::UnitTest::GetInstance()->current_test_info();
        root_ = fs::temp_directory_path() / ("qv_pixel_" + std::string(info->name()) + "_" + std::to_string(Pid()));
        fs::remove_all(root_);
        fs::create_directories(root_);
        SetDumpFolder(root_ / "Vemor" / "Dump" / "MFT0");
        SetDebugFolder(root_ / "Debug");
        ResetDumpCounter();
    }
    void TearDown() override
    {
        SetDumpFolder({});
        SetDebugFolder({});
        std::error_code ignored;
        fs::remove_all(root_, ignored);
    }
    static long Pid()
    {
#ifdef _WIN32
        return 0;
#else
        return static_cast<long>(getpid());
#endif
    }
    std::wstring At(const std::string& name) const
    {
        return (root_ / name).wstring();
    }

    fs::path root_;
};

TEST_F(DumpWriterTest, WriteBufferToFileReplacesTheFileWithTheBytes)
{
    const Bytes longer(100, 7);
    const Bytes data = {1, 2, 3, 0, 255};
    ASSERT_EQ(kPixelOk, WriteBufferToFile(At("frame.nv12").c_str(), longer.data(), 100));
    ASSERT_EQ(kPixelOk, WriteBufferToFile(At("frame.nv12").c_str(), data.data(), 5));
    EXPECT_EQ(data, ReadFile(root_ / "frame.nv12"));
}

TEST_F(DumpWriterTest, WriteBufferToFileRefusesEmptyInputAndReportsAMissingFolder)
{
    const Bytes data = {1, 2, 3};
    EXPECT_EQ(static_cast<PixelResult>(0x80070057u), WriteBufferToFile(At("empty.bin").c_str(), data.data(), 0));
    EXPECT_EQ(static_cast<PixelResult>(0x80070057u), WriteBufferToFile(At("null.bin").c_str(), nullptr, 3));
    EXPECT_FALSE(fs::exists(root_ / "empty.bin"));
    EXPECT_FALSE(fs::exists(root_ / "null.bin"));
    EXPECT_EQ(kPathNotFound, WriteBufferToFile((root_ / "missing" / "x.bin").wstring().c_str(), data.data(), 3));
    EXPECT_EQ(kPixelPointer, WriteBufferToFile(nullptr, data.data(), 3));
}

#ifndef _WIN32
// A write that the file system cuts short fails and leaves no file (the size limit makes the cut).
TEST_F(DumpWriterTest, AShortWriteFailsAndLeavesNoFile)
{
    const Bytes data(8192, 9);
    struct rlimit saved {};
    ASSERT_EQ(0, getrlimit(RLIMIT_FSIZE, &saved));
    auto previous = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit limited = saved;
    limited.rlim_cur = 1000;
    ASSERT_EQ(0, setrlimit(RLIMIT_FSIZE, &limited));
    const PixelResult result = WriteBufferToFile(At("cut.bin").c_str(), data.data(), 8192);
    const int hdr = DumpHdrSourceFrame(1, 8192, data.data());
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, previous);
    EXPECT_EQ(static_cast<PixelResult>(0x800700DFu), result);  // HRESULT_FROM_WIN32(ERROR_FILE_TOO_LARGE)
    EXPECT_FALSE(fs::exists(root_ / "cut.bin"));
    EXPECT_EQ(0, hdr);
    EXPECT_FALSE(fs::exists(root_ / "Debug" / "HdrSrc1.nv12"));
}
#endif

TEST_F(DumpWriterTest, DumpNamesFollowTheFolderAndTheCounter)
{
    EXPECT_EQ(kPixelOk, CreateDumpFolder());
    EXPECT_TRUE(fs::is_directory(root_ / "Vemor" / "Dump" / "MFT0"));
    EXPECT_EQ(kPixelOk, CreateDumpFolder());  // existing folders are fine

    EXPECT_EQ(0u, TakeDumpNumber());
    EXPECT_EQ(1u, TakeDumpNumber());
    EXPECT_EQ(root_ / "Vemor" / "Dump" / "MFT0" / "Still_1920x1080_0007.nv12",
              FrameDumpPath(L"Still", 1920, 1080, 7, L"nv12"));
    EXPECT_EQ(root_ / "Vemor" / "Dump" / "MFT0" / "ULL_640x480_12345.yuy2",
              FrameDumpPath(L"ULL", 640, 480, 12345, L"yuy2"));
    EXPECT_EQ(root_ / "Vemor" / "Dump" / "MFT0" / "Thumbnailx16_0002.nv12", DumpFilePath(L"Thumbnailx16_0002.nv12"));
    EXPECT_TRUE(FrameDumpPath(std::wstring(300, L'a'), 1, 1, 1, L"nv12").empty());
    ResetDumpCounter();
    EXPECT_EQ(0u, TakeDumpNumber());

    SetDumpFolder({});
    EXPECT_TRUE(FrameDumpPath(L"Still", 1, 1, 1, L"nv12").empty());
    EXPECT_EQ(kPathNotFound, CreateDumpFolder());
}

// Dumps from several streams at once never take the same number.
TEST_F(DumpWriterTest, ConcurrentDumpsTakeDistinctNumbers)
{
    constexpr int kThreads = 8, kEach = 1000;
    std::vector<std::vector<std::uint32_t>> taken(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&taken, t] {
            for (int i = 0; i < kEach; ++i)
                taken[t].push_back(TakeDumpNumber());
        });
    for (auto& thread : threads)
        thread.join();
    std::set<std::uint32_t> all;
    for (const auto& numbers : taken)
        all.insert(numbers.begin(), numbers.end());
    EXPECT_EQ(std::size_t{kThreads * kEach}, all.size());
    EXPECT_EQ(std::uint32_t{kThreads * kEach - 1}, *all.rbegin());
}

// A padded or bottom-up frame is dumped as its rows, packed, and only from inside its buffer.
TEST_F(DumpWriterTest, WriteFrameToFileFollowsThePitch)
{
    for (bool bottomUp : {false, true}) {
        SCOPED_TRACE(bottomUp ? "bottom-up" : "top-down");
        pixeltest::Frame frame(3, 4, 7, bottomUp);
        frame.SetRow(0, {1, 2, 3, 4});
        frame.SetRow(1, {5, 6, 7, 8});
        frame.SetRow(2, {9, 10, 11, 12});
        ASSERT_EQ(kPixelOk, WriteFrameToFile(At("rows.bin").c_str(), frame.top(), frame.pitch(), 4, 3, frame.range()));
        EXPECT_EQ((Bytes{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}), ReadFile(root_ / "rows.bin"));

        // One row more than the buffer holds: refused, no file.
        EXPECT_EQ(kPixelInvalidArg,
                  WriteFrameToFile(At("past.bin").c_str(), frame.top(), frame.pitch(), 4, 4, frame.range()));
        EXPECT_FALSE(fs::exists(root_ / "past.bin"));
    }
}

TEST_F(DumpWriterTest, DumpHdrSourceFrameWritesIntoTheDebugFolderOnly)
{
    const Bytes data = {4, 5, 6, 7};
    EXPECT_EQ(0, DumpHdrSourceFrame(2, 4, data.data()));  // the folder is not created
    fs::create_directories(root_ / "Debug");
    EXPECT_EQ(1, DumpHdrSourceFrame(2, 4, data.data()));
    EXPECT_EQ(data, ReadFile(root_ / "Debug" / "HdrSrc2.nv12"));
    EXPECT_EQ(0, DumpHdrSourceFrame(3, 0, data.data()));
    EXPECT_EQ(0, DumpHdrSourceFrame(4, -4, data.data()));
    EXPECT_EQ(0, DumpHdrSourceFrame(5, 4, nullptr));
    EXPECT_FALSE(fs::exists(root_ / "Debug" / "HdrSrc3.nv12"));
    EXPECT_FALSE(fs::exists(root_ / "Debug" / "HdrSrc4.nv12"));
    EXPECT_FALSE(fs::exists(root_ / "Debug" / "HdrSrc5.nv12"));
}

}  // namespace
