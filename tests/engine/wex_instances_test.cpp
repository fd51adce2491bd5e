// The engine's ISP-configuration instances over the stand-in library, and the files and data
// the library set is made from.
#include <gtest/gtest.h>

#include <windows.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/isp/library_files.h"
#include "engine/isp/wex_instances.h"
#include "engine/setup/engine_environment.h"
#include "platform/wex/wex_standin.h"
#include "sim/sim_driver.h"

namespace {

namespace IB = qv::IspBuffer;

size_t SendsOf(Sim::SimCameraDriver* driver)
{
    return driver->CountCalls(Sim::KsKind::Method, Driver::KSMETHODSETID_3AData, 1);
}

TEST(WexInstancesTest, CreateRecreateAndReleaseLeaveNoInstanceOrHandleBehind)
{
    Sim::SimCameraDriver* driver = new Sim::SimCameraDriver();
    const uint32_t liveAtStart = WexStandInLiveInstances();
    DWORD handlesAtStart = 0;
    ASSERT_TRUE(GetProcessHandleCount(GetCurrentProcess(), &handlesAtStart));
    {
        Engine::WexInstances set;
        NPX3WEXRuntimeParams mainParams = {}, secondParams = {};
        for (int round = 0; round < 3; ++round) {
            ASSERT_EQ(S_OK, set.Create(driver, nullptr, nullptr, mainParams, secondParams, 0));
            EXPECT_EQ(liveAtStart + 3, WexStandInLiveInstances());
        }
        ASSERT_EQ(S_OK, set.CreateInfrared(driver, nullptr, nullptr, mainParams, 0));
        EXPECT_EQ(liveAtStart + 4, WexStandInLiveInstances());

        // The main instance writes into the main pipe only; its send reaches the driver.
        NPX3WEXRuntimeParams frame = {};
        ASSERT_EQ(0, set.Main()->Run(&frame, 1));
        EXPECT_TRUE(set.PipeAt(Engine::WexInstances::kMain)->Pending());
        EXPECT_FALSE(set.PipeAt(Engine::WexInstances::kSecond)->Pending());
        EXPECT_FALSE(set.PipeAt(Engine::WexInstances::kMulti2)->Pending());
        set.PipeAt(Engine::WexInstances::kMain)->Send(0);
        EXPECT_EQ(1u, SendsOf(driver));
        // The multi-exposure instance feeds the first two multi-exposure pipes.
        NPX3WEXRuntimeParams two[2] = {};
        ASSERT_EQ(0, set.Multi()->Run(two, 2));
        EXPECT_TRUE(set.PipeAt(Engine::WexInstances::kMulti0)->Pending());
        EXPECT_TRUE(set.PipeAt(Engine::WexInstances::kMulti1)->Pending());
        EXPECT_FALSE(set.PipeAt(Engine::WexInstances::kMulti2)->Pending());
        ASSERT_EQ(0, set.Second()->Run(&frame, 1));
        EXPECT_TRUE(set.PipeAt(Engine::WexInstances::kSecond)->Pending());

        set.Release();
        EXPECT_EQ(liveAtStart, WexStandInLiveInstances());
        EXPECT_EQ(nullptr, set.Main());
        EXPECT_EQ(nullptr, set.PipeAt(Engine::WexInstances::kMain));
        ASSERT_EQ(S_OK, set.Create(driver, nullptr, nullptr, mainParams, secondParams, 0));
    }  // the destructor releases the last set
    EXPECT_EQ(liveAtStart, WexStandInLiveInstances());
    DWORD handlesAtEnd = 0;
    ASSERT_TRUE(GetProcessHandleCount(GetCurrentProcess(), &handlesAtEnd));
    EXPECT_EQ(handlesAtStart, handlesAtEnd);
    driver->Release();
}

TEST(LibraryFilesTest, PersistedDataIsUsedOnlyWithItsMark)
{
    const uint8_t mark[] = {'M', 'K', 'N', 'T', 1, 2};
    const uint8_t other[] = {'M', 'K', 'N', 'X', 1, 2};
    EXPECT_TRUE(Engine::IsUsablePersistedData(mark, sizeof(mark)));
    EXPECT_TRUE(Engine::IsUsablePersistedData(mark, 4));
    EXPECT_FALSE(Engine::IsUsablePersistedData(mark, 3));
    EXPECT_FALSE(Engine::IsUsablePersistedData(other, sizeof(other)));
    EXPECT_FALSE(Engine::IsUsablePersistedData(nullptr, 8));
}

class LibraryFilesFolderTest : public testing::Test {
protected:
    static const char* Folder() { return folder_.c_str(); }
    void SetUp() override
    {
        char temp[MAX_PATH] = {};
        ASSERT_NE(0u, GetTempPathA(MAX_PATH, temp));
        folder_ = std::string(temp);
        path_ = folder_ + "defaultCpff.oxab";
        Engine::EngineEnvironment environment;
        environment.moduleFolder = &Folder;
        Engine::SetEngineEnvironment(environment);
    }
    void TearDown() override
    {
        DeleteFileA(path_.c_str());
        Engine::SetEngineEnvironment({});
    }
    void Write(const std::vector<uint8_t>& bytes)
    {
        HANDLE f = CreateFileA(path_.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
        ASSERT_NE(INVALID_HANDLE_VALUE, f);
        DWORD written = 0;
        if (!bytes.empty()) {
            ASSERT_TRUE(WriteFile(f, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr));
        }
        CloseHandle(f);
    }
    static std::string folder_;
    std::string path_;
};
std::string LibraryFilesFolderTest::folder_;

TEST_F(LibraryFilesFolderTest, DefaultTuningIsReadWholeBehindItsSizeWord)
{
    Write({9, 8, 7, 6, 5});
    std::vector<uint8_t> blob;
    ASSERT_EQ(S_OK, Engine::LoadDefaultTuning(&blob));
    const std::vector<uint8_t> want = {5, 0, 0, 0, 9, 8, 7, 6, 5};
    EXPECT_EQ(want, blob);
    const qv_binary_data data = Engine::BlobData(blob);
    EXPECT_EQ(5u, data.size);
    EXPECT_EQ(blob.data() + 4, data.data);

    Write({});
    ASSERT_EQ(S_OK, Engine::LoadDefaultTuning(&blob));
    EXPECT_EQ(std::vector<uint8_t>(4, 0), blob);
}

TEST_F(LibraryFilesFolderTest, FailuresLeaveTheBlobAsItWas)
{
    std::vector<uint8_t> blob = {1, 2, 3};
    EXPECT_EQ(E_POINTER, Engine::ReadFileToBlob(L"x", nullptr));
    EXPECT_TRUE(FAILED(Engine::LoadDefaultTuning(&blob)));  // no file
    EXPECT_EQ(std::vector<uint8_t>({1, 2, 3}), blob);
    static std::string longFolder;
    longFolder = "C:\\" + std::string(250, 'a') + "\\";
    Engine::EngineEnvironment environment;
    environment.moduleFolder = [] { return longFolder.c_str(); };
    Engine::SetEngineEnvironment(environment);
    EXPECT_EQ(E_FAIL, Engine::LoadDefaultTuning(&blob));
    EXPECT_EQ(std::vector<uint8_t>({1, 2, 3}), blob);
    // A size word that claims more than the blob holds is cut to it.
    const std::vector<uint8_t> lying = {200, 0, 0, 0, 1, 2};
    EXPECT_EQ(2u, Engine::BlobData(lying).size);
    EXPECT_EQ(0u, Engine::BlobData({1, 2}).size);
}

}  // namespace
