// Sessions through the stand-in runtime: open, query, close, clone, the forwarders, runtimes
// that lack entry points, and the dispatcher's vector.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "encode/vmq_disp_handle.h"
#include "encode/vmq_dispatcher.h"
#include "encode/vmq_vector.h"
#include "tests/encode/vmq_fixture.h"

namespace {

using VmqTest::RuntimeCopy;

const wchar_t kSw[] = L"libvmqsw64.dll";
const VmqStandInBehaviour kFine = {1, 19, 0, 0};

vmqVersion Version(uint16_t major, uint16_t minor)
{
    vmqVersion v = {};
    v.Major = major;
    v.Minor = minor;
    return v;
}

// One runtime in an otherwise empty module folder; no Dispatch entries.
class VmqSession : public ::testing::Test {
protected:
    void SetUp() override
    {
        VmqTest::ClearVmqKeys();
        module_ = root_.Sub(L"module");
        system_ = root_.Sub(L"system");
        VMQ::SetRuntimeFolders(module_.c_str(), system_.c_str());
    }
    void TearDown() override { VMQ::SetRuntimeFolders(nullptr, nullptr); }

    VmqTest::TempFolder root_{L"session"};
    std::wstring module_;
    std::wstring system_;
};

TEST_F(VmqSession, OpensQueriesAndClosesThroughTheRuntime)
{
    RuntimeCopy runtime(kSw, module_, kSw, kFine);
    vmqVersion requested = Version(1, 0);
    vmqSession session = nullptr;
    ASSERT_EQ(VMQInit(VMQ_IMPL_SOFTWARE, &requested, &session), VMQ_ERR_NONE);
    ASSERT_NE(session, nullptr);
    EXPECT_EQ(runtime.OpenSessions(), 1u);

    VmqStandInLastInit last = runtime.LastInit();
    EXPECT_EQ(last.entry, uint32_t(VMQ_STANDIN_OPENED_BY_INITEX));
    EXPECT_EQ(last.implementation, 0x0001u);
    EXPECT_EQ(last.version, 0x00010000u);

    vmqIMPL impl = 0;
    EXPECT_EQ(VMQQueryIMPL(session, &impl), VMQ_ERR_NONE);
    EXPECT_EQ(impl, 0x0001u);
    vmqVersion loaded = {};
    EXPECT_EQ(VMQQueryVersion(session, &loaded), VMQ_ERR_NONE);
    EXPECT_EQ(loaded.Major, 1);
    EXPECT_EQ(loaded.Minor, 19);

    // A close that the runtime answers with 0 is reported as 0, not as "nothing to close".
    EXPECT_EQ(VMQClose(session), VMQ_ERR_NONE);
    EXPECT_EQ(runtime.OpenSessions(), 0u);
}

TEST_F(VmqSession, NullVersionRequestsApi116)
{
    RuntimeCopy runtime(kSw, module_, kSw, kFine);
    vmqSession session = nullptr;
    ASSERT_EQ(VMQInit(VMQ_IMPL_SOFTWARE, nullptr, &session), VMQ_ERR_NONE);
    EXPECT_EQ(runtime.LastInit().version, 0x00010010u);
    EXPECT_EQ(reinterpret_cast<VMQ_DISP_HANDLE*>(session)->requestedVersion, 0x00010010u);
    EXPECT_EQ(VMQClose(session), VMQ_ERR_NONE);
}

TEST_F(VmqSession, CloseOfANullSessionIsAnInvalidHandle)
{
    EXPECT_EQ(VMQClose(nullptr), VMQ_ERR_INVALID_HANDLE);
    vmqSession clone = nullptr;
    EXPECT_EQ(VMQCloneSession(nullptr, &clone), VMQ_ERR_INVALID_HANDLE);
}

TEST_F(VmqSession, RefusedCloseKeepsTheSessionAndItsLibrary)
{
    RuntimeCopy runtime(kSw, module_, kSw, kFine);
    vmqVersion requested = Version(1, 0);
    vmqSession session = nullptr;
    ASSERT_EQ(VMQInit(VMQ_IMPL_SOFTWARE, &requested, &session), VMQ_ERR_NONE);
    runtime.Configure({1, 19, 0, VMQ_ERR_REFUSED});
    EXPECT_EQ(VMQClose(session), VMQ_ERR_REFUSED);
    EXPECT_EQ(runtime.OpenSessions(), 1u);
    // Still a working session on a loaded library.
    vmqIMPL impl = 0;
    EXPECT_EQ(VMQQueryIMPL(session, &impl), VMQ_ERR_NONE);
    runtime.Configure(kFine);
    EXPECT_EQ(VMQClose(session), VMQ_ERR_NONE);
    EXPECT_EQ(runtime.OpenSessions(), 0u);
}

TEST_F(VmqSession, CloseErrorOtherThanRefusalIsReturnedAndTheHandleGoes)
{
    // The handle is destroyed after the library is freed: it must not call into it again.
    RuntimeCopy runtime(kSw, module_, kSw, kFine);
    vmqVersion requested = Version(1, 0);
    vmqSession session = nullptr;
    ASSERT_EQ(VMQInit(VMQ_IMPL_SOFTWARE, &requested, &session), VMQ_ERR_NONE);
    runtime.Configure({1, 19, 0, VMQ_ERR_NOT_ENOUGH_BUFFER});
    uint32_t before = runtime.LastInit().closeCalls;
    EXPECT_EQ(VMQClose(session), VMQ_ERR_NOT_ENOUGH_BUFFER);
    EXPECT_EQ(runtime.LastInit().closeCalls, before + 1) << "one close, none after the library was freed";
    runtime.Configure(kFine);
}

TEST_F(VmqSession, CloneJoinsASecondSessionOfTheSameRuntime)
{
    RuntimeCopy runtime(kSw, module_, kSw, kFine);
    vmqVersion requested = Version(1, 0);
    vmqSession parent = nullptr;
    ASSERT_EQ(VMQInit(VMQ_IMPL_SOFTWARE, &requested, &parent), VMQ_ERR_NONE);
    vmqSession clone = nullptr;
    ASSERT_EQ(VMQCloneSession(parent, &clone), VMQ_ERR_NONE);
    ASSERT_NE(clone, nullptr);
    EXPECT_NE(clone, parent);
    EXPECT_EQ(runtime.OpenSessions(), 2u);
    EXPECT_EQ(runtime.LastInit().version, 0x00010000u) << "the clone asks for the parent's version";
    // Joined already: the runtime refuses a second join of the same child.
    EXPECT_EQ(VMQJoinSession(parent, clone), VMQ_ERR_INVALID_HANDLE);
    EXPECT_EQ(VMQDisjoinSession(clone), VMQ_ERR_NONE);
    EXPECT_EQ(VMQJoinSession(parent, clone), VMQ_ERR_NONE);
    EXPECT_EQ(VMQClose(clone), VMQ_ERR_NONE);
    EXPECT_EQ(VMQClose(parent), VMQ_ERR_NONE);
    EXPECT_EQ(runtime.OpenSessions(), 0u);
}

TEST_F(VmqSession, JoinOfSessionsRequestedWithDifferentVersionsIsRefused)
{
    RuntimeCopy runtime(kSw, module_, kSw, kFine);
    vmqVersion v10 = Version(1, 0), v11 = Version(1, 1);
    vmqSession a = nullptr, b = nullptr;
    ASSERT_EQ(VMQInit(VMQ_IMPL_SOFTWARE, &v10, &a), VMQ_ERR_NONE);
    ASSERT_EQ(VMQInit(VMQ_IMPL_SOFTWARE, &v11, &b), VMQ_ERR_NONE);
    EXPECT_EQ(VMQJoinSession(a, b), VMQ_ERR_INVALID_HANDLE);
    EXPECT_EQ(VMQJoinSession(a, nullptr), VMQ_ERR_INVALID_HANDLE);
    EXPECT_EQ(VMQClose(b), VMQ_ERR_NONE);
    EXPECT_EQ(VMQClose(a), VMQ_ERR_NONE);
}

TEST_F(VmqSession, CoreCallsAndTheComponentsReachTheRuntime)
{
    RuntimeCopy runtime(kSw, module_, kSw, kFine);
    vmqVersion requested = Version(1, 0);
    vmqSession s = nullptr;
    ASSERT_EQ(VMQInit(VMQ_IMPL_SOFTWARE, &requested, &s), VMQ_ERR_NONE);

    int device = 0;
    vmqHDL got = nullptr;
    EXPECT_EQ(VMQVideoCORE_GetHandle(s, VMQ_HANDLE_D3D11_DEVICE, &got), VMQ_ERR_NOT_FOUND);
    EXPECT_EQ(VMQVideoCORE_SetHandle(s, VMQ_HANDLE_D3D11_DEVICE, &device), VMQ_ERR_NONE);
    EXPECT_EQ(VMQVideoCORE_GetHandle(s, VMQ_HANDLE_D3D11_DEVICE, &got), VMQ_ERR_NONE);
    EXPECT_EQ(got, &device);
    EXPECT_EQ(VMQVideoCORE_SetHandle(s, 1, &device), VMQ_ERR_UNSUPPORTED);
    EXPECT_EQ(VMQVideoCORE_SetHandle(s, VMQ_HANDLE_D3D11_DEVICE, nullptr), VMQ_ERR_NULL_PTR);

    vmqFrameAllocator frames = {};
    vmqBufferAllocator buffers = {};
    EXPECT_EQ(VMQVideoCORE_SetFrameAllocator(s, &frames), VMQ_ERR_NONE);
    EXPECT_EQ(VMQVideoCORE_SetBufferAllocator(s, &buffers), VMQ_ERR_NONE);
    EXPECT_EQ(VMQVideoCORE_SyncOperation(s, nullptr, 1000), VMQ_ERR_NULL_PTR);
    EXPECT_EQ(VMQVideoCORE_SyncOperation(s, reinterpret_cast<vmqSyncPoint>(&device), 0), VMQ_ERR_NOT_FOUND);

    vmqPriority priority = 0;
    EXPECT_EQ(VMQSetPriority(s, 2), VMQ_ERR_NONE);
    EXPECT_EQ(VMQGetPriority(s, &priority), VMQ_ERR_NONE);
    EXPECT_EQ(priority, 2);

    // Encoder: null records are refused, so nothing is initialised.
    EXPECT_EQ(VMQVideoENCODE_Query(s, nullptr, nullptr), VMQ_ERR_NULL_PTR);
    EXPECT_EQ(VMQVideoENCODE_Init(s, nullptr), VMQ_ERR_NULL_PTR);
    EXPECT_EQ(VMQVideoENCODE_Close(s), VMQ_ERR_NOT_INITIALIZED);
    // Video processor: the runtime's own answers to missing records reach the caller unchanged;
    // nothing was set up.
    EXPECT_EQ(VMQVideoVPP_QueryIOSurf(s, nullptr, nullptr), VMQ_ERR_NULL_PTR);
    EXPECT_EQ(VMQVideoVPP_Init(s, nullptr), VMQ_ERR_NULL_PTR);
    EXPECT_EQ(VMQVideoVPP_RunFrameVPPAsync(s, nullptr, nullptr, nullptr, nullptr), VMQ_ERR_NOT_INITIALIZED);
    EXPECT_EQ(VMQVideoVPP_Close(s), VMQ_ERR_NOT_INITIALIZED);
    // Audio entries were not resolved for a video session.
    EXPECT_EQ(VMQAudioUSER_Unregister(s, 5), VMQ_ERR_INVALID_HANDLE);

    EXPECT_EQ(VMQClose(s), VMQ_ERR_NONE);
}

TEST_F(VmqSession, ForwardersOnANullSessionAreInvalidHandles)
{
    vmqIMPL impl = 0;
    vmqVersion version = {};
    EXPECT_EQ(VMQQueryIMPL(nullptr, &impl), VMQ_ERR_INVALID_HANDLE);
    EXPECT_EQ(VMQQueryVersion(nullptr, &version), VMQ_ERR_INVALID_HANDLE);
    EXPECT_EQ(VMQVideoCORE_SyncOperation(nullptr, nullptr, 0), VMQ_ERR_INVALID_HANDLE);
    EXPECT_EQ(VMQVideoENCODE_EncodeFrameAsync(nullptr, nullptr, nullptr, nullptr, nullptr), VMQ_ERR_INVALID_HANDLE);
    EXPECT_EQ(VMQDoWork(nullptr), VMQ_ERR_INVALID_HANDLE);
}

// A runtime without "VMQInitEx" and "VMQDoWork".
TEST_F(VmqSession, RuntimeWithoutEntriesLoadsOnlyBelowTheirMinimumVersion)
{
    RuntimeCopy runtime(L"vmqtest_lean64.dll", module_, kSw, kFine);
    vmqVersion v113 = Version(1, 13), v114 = Version(1, 14);
    vmqSession session = nullptr;
    ASSERT_EQ(VMQInit(VMQ_IMPL_SOFTWARE, &v113, &session), VMQ_ERR_NONE);
    VmqStandInLastInit last = runtime.LastInit();
    EXPECT_EQ(last.entry, uint32_t(VMQ_STANDIN_OPENED_BY_INIT)) << "opened through the plain init";
    EXPECT_EQ(last.version, 0x0001000Du);
    EXPECT_EQ(VMQDoWork(session), VMQ_ERR_INVALID_HANDLE) << "a missing entry answers, it does not crash";
    EXPECT_EQ(VMQClose(session), VMQ_ERR_NONE);

    session = nullptr;
    EXPECT_EQ(VMQInit(VMQ_IMPL_SOFTWARE, &v114, &session), VMQ_ERR_UNSUPPORTED);
    EXPECT_EQ(session, nullptr);
    EXPECT_EQ(runtime.OpenSessions(), 0u);
}

TEST_F(VmqSession, CloneWithoutJoinEntryFailsAndClosesTheNewSession)
{
    RuntimeCopy runtime(L"vmqtest_nojoin64.dll", module_, kSw, kFine);
    vmqVersion requested = Version(1, 0);
    vmqSession parent = nullptr;
    ASSERT_EQ(VMQInit(VMQ_IMPL_SOFTWARE, &requested, &parent), VMQ_ERR_NONE);
    vmqSession clone = reinterpret_cast<vmqSession>(uintptr_t(1));
    EXPECT_EQ(VMQCloneSession(parent, &clone), VMQ_ERR_INVALID_HANDLE);
    EXPECT_EQ(clone, nullptr);
    EXPECT_EQ(runtime.OpenSessions(), 1u);
    EXPECT_EQ(VMQClose(parent), VMQ_ERR_NONE);
    EXPECT_EQ(runtime.OpenSessions(), 0u);
}

TEST(VmqHandle, LoadRejectsKindCodeAndPathsBeforeLoading)
{
    vmqInitParam par = {};
    const struct {
        const char* name;
        const wchar_t* path;
        uint32_t kind;
        uint32_t code;
        vmqStatus expected;
    } cases[] = {
        {"library kind 2", L"C:\\x\\libvmqsw64.dll", 2, 1, VMQ_ERR_REJECTED},
        {"implementation 3", L"C:\\x\\libvmqsw64.dll", 1, 3, VMQ_ERR_REJECTED},
        {"implementation 0", L"C:\\x\\libvmqsw64.dll", 1, 0, VMQ_ERR_REJECTED},
        {"a bare name is never searched for", L"libvmqsw64.dll", 1, 1, VMQ_ERR_UNSUPPORTED},
        {"a relative path is never searched for", L".\\libvmqsw64.dll", 1, 0x10002, VMQ_ERR_UNSUPPORTED},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        VMQ_DISP_HANDLE handle(VMQ_MAKE_VERSION(1, 0));
        EXPECT_EQ(LoadRuntimeLibrary(&handle, c.path, c.kind, c.code, 0, par), c.expected);
        EXPECT_EQ(handle.loadStatus, c.expected);
        EXPECT_EQ(handle.module, nullptr);
    }
}

TEST(VmqHandle, UnloadWithoutSessionIsNothingToClose)
{
    VMQ_DISP_HANDLE handle(VMQ_MAKE_VERSION(1, 0));
    EXPECT_EQ(UnloadRuntimeLibrary(&handle), VMQ_ERR_NOT_INITIALIZED);
    EXPECT_EQ(handle.loadStatus, VMQ_ERR_NOT_FOUND);
}

TEST(VmqVector, InsertPastTheCountThrowsAndChangesNothing)
{
    VMQ::VMQVector<int> v;
    const int first[] = {1, 2, 3};
    v.Insert(0, first, 3);
    const int middle[] = {7, 8};
    v.Insert(1, middle, 2);
    const int expected[] = {1, 7, 8, 2, 3};
    ASSERT_EQ(v.Count(), 5u);
    for (uint32_t i = 0; i < 5; ++i)
        EXPECT_EQ(v[i], expected[i]);
    EXPECT_THROW(v.Insert(6, first, 1), VMQ::VMQVectorRangeError);
    EXPECT_EQ(v.Count(), 5u);
    EXPECT_EQ(v[4], 3);
    v.Insert(5, first, 1);
    EXPECT_EQ(v[5], 1);
    v.Erase(0);
    EXPECT_EQ(v[0], 7);
    EXPECT_THROW(v[5], VMQ::VMQVectorRangeError);
}

}  // namespace
