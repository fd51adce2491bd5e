// The acceleration API's program and buffer tables, its callbacks, the firmware table and the
// library gateway's own tables (acceleration slots by ISP version, tone curves), on the
// simulated driver and the library stand-in.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "engine/driver_protocol.h"
#include "features/cp/acc_api.h"
#include "features/cp/cp_access.h"
#include "features/cp/firmware.h"
#include "platform/cp/cp_standin.h"
#include "sim/sim_driver.h"

namespace {

using Features::CAccAPI;
using Sim::KsKind;

// GoogleTest builds a new fixture object for each test, so a test starts with its own driver and
// an empty call record. The objects a test declares in its body are destroyed before TearDown
// runs, which means that an API or gateway object can still reach the driver while it closes.
class DriverTest : public ::testing::Test {
protected:
    void TearDown() override
    {
        if (driver_ != nullptr)
            driver_->Release();
    }
    // Only method calls of the acceleration set with this id are counted. Tests compare the count
    // before and after a refusal to tell whether it came from the table or from the driver.
    size_t AccCalls(ULONG id) const { return driver_->CountCalls(KsKind::Method, ::Driver::KSMETHODSETID_AccApi, id); }
    // The fixture keeps one reference, given back in TearDown, so a test passes the pointer on
    // without releasing it.
    Sim::SimCameraDriver* driver_ = new Sim::SimCameraDriver();
};

// A load writes into the descriptor it is given: the tests read the API handle and the load kind
// back from the same bytes. A program must therefore be writable and is not shared between loads
// whose fields are compared.
struct Program {
    uint64_t words[6] = {0x1234, 0, 0, 0, 0, 0};  // 48 bytes, the reference first
};

using AccApiTest = DriverTest;

// Handles are 0xFF000000 plus the slot number, so slot 5 is 0xFF000005. The test fills the table,
// overflows it by one, then frees a slot in the middle to show that handles are reused by position
// and not counted upwards.
TEST_F(AccApiTest, ProgramTableHandsOutItsHandlesAndRefusesTheOneTooManyBeforeTheDriverLoadsIt)
{
    CAccAPI api(driver_);
    ASSERT_EQ(S_OK, api.InitAPI(0));
    // One descriptor more than there are slots: the last is refused by the full table and later
    // goes into the slot that was freed.
    std::vector<Program> programs(Features::kAccProgramSlots + 1);
    for (uint32_t i = 0; i < Features::kAccProgramSlots; ++i) {
        uint32_t handle = 0;
        ASSERT_EQ(S_OK, api.LoadProgram(&programs[i], sizeof(Program), &handle));
        EXPECT_EQ(0xFF000000u + i, handle);
    }
    // The descriptor carries the API handle and the load kind.
    const auto* head = reinterpret_cast<const Features::ProgramDescriptorHead*>(&programs[0]);
    EXPECT_EQ(api.ApiHandle(), head->apiHandle);
    EXPECT_EQ(1u, head->loadKind);
    // Starting from 7 shows that the refused load itself sets the handle to 0; a handle that began
    // at 0 would prove nothing.
    uint32_t handle = 7;
    EXPECT_EQ(E_FAIL, api.LoadProgram(&programs.back(), sizeof(Program), &handle));
    EXPECT_EQ(0u, handle);
    // The count has not moved past the number of slots, so the full table turned the load away
    // without a driver call that would then have to be undone.
    EXPECT_EQ(Features::kAccProgramSlots, AccCalls(Features::kAccLoadProgram));
    // An unload frees exactly its slot, which the next load takes again.
    ASSERT_EQ(S_OK, api.UnloadProgram(0xFF000005u));
    // The slot is already empty, so the same handle is now unknown, and the count below drops by
    // one and not by two.
    EXPECT_EQ(E_INVALIDARG, api.UnloadProgram(0xFF000005u));
    EXPECT_EQ(Features::kAccProgramSlots - 1, api.ProgramCount());
    ASSERT_EQ(S_OK, api.LoadProgram(&programs.back(), sizeof(Program), &handle));
    EXPECT_EQ(0xFF000005u, handle);
    // Every slot is loaded again at this point, so the refusal of slot number 256 means that it
    // lies outside the table and not that it is empty. The second value lacks the 0xFF000000 base.
    EXPECT_EQ(E_INVALIDARG, api.UnloadProgram(0xFF000100u));
    EXPECT_EQ(E_INVALIDARG, api.UnloadProgram(0x12u));
}

TEST_F(AccApiTest, LoadsCheckTheirArgumentsAndTheDescriptorSizeFirst)
{
    CAccAPI api(driver_);
    Program p;
    uint32_t handle = 0;
    // Each row spoils one argument and leaves the other two good, so a refusal points at that
    // argument. The last row passes a real 48-byte program and only claims 39 bytes, which tests
    // the size that is stated and not the memory behind it.
    struct Case {
        const char* what;
        void* descriptor;
        uint32_t size;
        uint32_t* handle;
    } cases[] = {
        {"null descriptor", nullptr, sizeof(p), &handle},
        {"size 0", &p, 0, &handle},
        {"null handle", &p, sizeof(p), nullptr},
        {"descriptor shorter than the fields written", &p, 39, &handle},
    };
    for (const Case& c : cases)
        EXPECT_EQ(E_INVALIDARG, api.LoadProgram(c.descriptor, c.size, c.handle)) << c.what;
    // None of the four rows reached the driver: the arguments are checked first.
    EXPECT_EQ(0u, AccCalls(Features::kAccLoadProgram));
    // A driver refusal leaves the slot free.
    driver_->FailNext(KsKind::Method, ::Driver::KSMETHODSETID_AccApi, Features::kAccLoadProgram, E_ACCESSDENIED);
    // The driver's own error code comes back unchanged. The next load succeeds and gets
    // 0xFF000000, the first handle, so the failed one did not use up slot 0.
    EXPECT_EQ(E_ACCESSDENIED, api.LoadProgram(&p, sizeof(p), &handle));
    ASSERT_EQ(S_OK, api.LoadProgram(&p, sizeof(p), &handle));
    EXPECT_EQ(0xFF000000u, handle);
}

// The mode is translated into two words of the descriptor: mode 2, for example, becomes 0 and 2.
// The load kind is 2 here, where a plain load writes 1, so the two kinds of load can be told apart
// in the descriptor.
TEST_F(AccApiTest, LoadWithModeWritesTheModePair)
{
    CAccAPI api(driver_);
    const struct {
        uint32_t mode;
        uint32_t first, second;
    } pairs[] = {{0, 3, 1}, {1, 3, 2}, {2, 0, 2}, {3, 4, 2}};
    for (const auto& c : pairs) {
        // A new descriptor for each mode, so that a pair left over from the round before cannot
        // satisfy the checks.
        Program p;
        uint32_t handle = 0;
        ASSERT_EQ(S_OK, api.LoadProgramWithMode(&p, sizeof(p), &handle, c.mode)) << c.mode;
        const auto* head = reinterpret_cast<const Features::ProgramDescriptorHead*>(&p);
        EXPECT_EQ(2u, head->loadKind);
        EXPECT_EQ(c.first, head->modeFirst) << c.mode;
        EXPECT_EQ(c.second, head->modeSecond) << c.mode;
    }
    Program p;
    uint32_t handle = 0;
    // Mode 4 has no pair. It is answered with E_FAIL, unlike the E_INVALIDARG of a bad pointer or
    // size, and the driver's count stays at the four good loads.
    EXPECT_EQ(E_FAIL, api.LoadProgramWithMode(&p, sizeof(p), &handle, 4));
    EXPECT_EQ(4u, AccCalls(Features::kAccLoadProgramWithMode));
}

TEST_F(AccApiTest, ProgramCallsNeedAKnownHandleAndCallsNineAndTenTheirArguments)
{
    CAccAPI api(driver_);
    Program p;
    uint32_t handle = 0;
    ASSERT_EQ(S_OK, api.LoadProgram(&p, sizeof(p), &handle));
    EXPECT_EQ(S_OK, api.CallProgram(9, handle, 1, 2, 3));
    // Call 9 is refused when its second value is 0 and call 10 when its third is 0, while calls 11
    // to 15 below accept zeros throughout.
    EXPECT_EQ(E_INVALIDARG, api.CallProgram(9, handle, 1, 0, 3));
    EXPECT_EQ(E_INVALIDARG, api.CallProgram(10, handle, 1, 2, 0));
    for (uint32_t id = 11; id <= 15; ++id) {
        EXPECT_EQ(S_OK, api.CallProgram(id, handle, 0, 0, 0)) << id;
        // The next handle is well formed but its slot was not loaded, so the check looks at the
        // slot's state and not just at the handle's range.
        EXPECT_EQ(E_INVALIDARG, api.CallProgram(id, handle + 1, 0, 0, 0)) << id;
    }
    // Call 9 sends {reference, a, b, c}.
    const std::vector<Sim::KsCallRecord> calls = driver_->Calls();
    // This points into the local copy of the call records, which has to stay alive and unchanged
    // until the last check below.
    const Sim::KsCallRecord* nine = nullptr;
    for (const auto& c : calls)
        if (c.kind == KsKind::Method && IsEqualGUID(c.set, ::Driver::KSMETHODSETID_AccApi) && c.id == 9)
            nine = &c;
    ASSERT_NE(nullptr, nine);
    ASSERT_EQ(24u, nine->data.size());
    uint64_t reference = 0;
    std::memcpy(&reference, nine->data.data(), 8);
    // The value is the first word of the program, not the 0xFF000000 handle: the table turns the
    // caller's handle into the program's reference before it calls the driver.
    EXPECT_EQ(0x1234u, reference);
}

TEST_F(AccApiTest, TheApiSessionOpensOnceAndClosesWithItsHandle)
{
    CAccAPI api(driver_);
    EXPECT_EQ(S_OK, api.InitAPI(100));
    // With a session open, a second call only replaces the threshold. The close is just as
    // tolerant: the second DeinitAPI finds no session and sends nothing.
    EXPECT_EQ(S_OK, api.InitAPI(200));
    EXPECT_EQ(1u, AccCalls(Features::kAccOpenSession));
    EXPECT_EQ(200u, api.Threshold());
    api.DeinitAPI();
    api.DeinitAPI();
    EXPECT_EQ(1u, AccCalls(Features::kAccCloseSession));
    EXPECT_FALSE(api.HasSession());
    // A refused open leaves no session and keeps the threshold.
    driver_->FailNext(KsKind::Method, ::Driver::KSMETHODSETID_AccApi, Features::kAccOpenSession, E_FAIL);
    EXPECT_EQ(E_FAIL, api.InitAPI(300));
    EXPECT_FALSE(api.HasSession());
    // The new threshold, 300, is stored although the open failed, so it cannot be used to tell
    // whether a session exists.
    EXPECT_EQ(300u, api.Threshold());
}

// The error codes separate two cases. Arguments that make no sense (size 0, null address, null
// result) give E_INVALIDARG, while a well-formed address that is not in the table gives E_POINTER.
// FreeBuffer has only the second answer, and null falls under it.
TEST_F(AccApiTest, BufferRegistryFindsBuffersByHostAddressAndRefusesStrangers)
{
    CAccAPI api(driver_);
    void* a = nullptr;
    ASSERT_EQ(S_OK, api.AllocBuffer(&a, 4096));
    ASSERT_NE(nullptr, a);
    uint32_t device = 0;
    EXPECT_EQ(S_OK, api.GetDeviceAddress(a, 4096, &device));
    EXPECT_NE(0u, device);
    int stranger = 0;
    EXPECT_EQ(E_POINTER, api.GetDeviceAddress(&stranger, 4, &device));
    EXPECT_EQ(E_INVALIDARG, api.GetDeviceAddress(a, 0, &device));
    EXPECT_EQ(E_INVALIDARG, api.GetDeviceAddress(nullptr, 4, &device));
    EXPECT_EQ(E_INVALIDARG, api.GetDeviceAddress(a, 4, nullptr));
    EXPECT_EQ(E_POINTER, api.FreeBuffer(&stranger));
    EXPECT_EQ(E_POINTER, api.FreeBuffer(nullptr));
    EXPECT_EQ(S_OK, api.FreeBuffer(a));
    EXPECT_EQ(E_POINTER, api.FreeBuffer(a));
    EXPECT_EQ(0u, api.BufferCount());
    // The table and the driver are counted separately, since a buffer could leave the one and stay
    // behind in the other.
    EXPECT_EQ(0u, driver_->CpSession().LiveBuffers());
    // A refused allocation hands out nothing.
    driver_->FailNext(KsKind::Method, ::Driver::KSMETHODSETID_AccApi, 0, E_OUTOFMEMORY);
    // The driver's E_OUTOFMEMORY becomes E_POINTER here, whereas a refused program load passes the
    // driver's code on. The variable still held the freed address, so the null below shows that
    // the failing call clears it.
    EXPECT_EQ(E_POINTER, api.AllocBuffer(&a, 4096));
    EXPECT_EQ(nullptr, a);
    EXPECT_EQ(E_POINTER, api.AllocBuffer(nullptr, 4096));
}

TEST_F(AccApiTest, TheBufferTableHoldsTwoHundredFiftySixAndTheNextAllocationIsFreedInTheDriver)
{
    CAccAPI api(driver_);
    std::vector<void*> buffers(Features::kAccBufferSlots);
    for (void*& b : buffers)
        ASSERT_EQ(S_OK, api.AllocBuffer(&b, 64));
    void* extra = nullptr;
    // The driver grants this buffer before the full table is noticed, so it must be freed again.
    // The live count in the driver, equal to the number of slots, shows that it was.
    EXPECT_EQ(E_POINTER, api.AllocBuffer(&extra, 64));
    EXPECT_EQ(Features::kAccBufferSlots, driver_->CpSession().LiveBuffers());
    Features::IspBufferRecord record = {};
    // Registering straight into the full table answers E_FAIL, although AllocBuffer reported the
    // same full table as E_POINTER.
    EXPECT_EQ(E_FAIL, api.RegisterBuffer(&record));
    EXPECT_EQ(E_POINTER, api.RegisterBuffer(nullptr));
    for (void* b : buffers)
        EXPECT_EQ(S_OK, api.FreeBuffer(b));
    EXPECT_EQ(0u, driver_->CpSession().LiveBuffers());
}

// The callbacks take the API object as an untyped context and reduce results to 0 or -1, so a
// caller behind them cannot tell a missing context from a refusal by the table.
TEST_F(AccApiTest, CallbacksAnswerMinusOneWithoutAContextAndTheAllocationFlagFollowsTheThreshold)
{
    CAccAPI api(driver_);
    void* address = nullptr;
    uint32_t handle = 0, device = 0;
    Program p;
    EXPECT_EQ(-1, Features::AccCallbacks::AllocBuffer(nullptr, 64, &address));
    EXPECT_EQ(-1, Features::AccCallbacks::FreeBuffer(nullptr, &p));
    EXPECT_EQ(-1, Features::AccCallbacks::LoadProgram(nullptr, &p, sizeof(p), &handle));
    EXPECT_EQ(-1, Features::AccCallbacks::UnloadProgram(nullptr, 0xFF000000u));
    EXPECT_EQ(-1, Features::AccCallbacks::DeviceAddress(nullptr, &p, 8, &device));
    EXPECT_EQ(-1, Features::AccCallbacks::Call11(nullptr, 0xFF000000u));
    EXPECT_EQ(-1, Features::AccCallbacks::LoadProgramWithMode(nullptr, &p, sizeof(p), &handle, 0));
    EXPECT_EQ(-1, Features::AccCallbacks::Validate(&api, 0, &p));
    EXPECT_EQ(-1, Features::AccCallbacks::Validate(&api, 1, nullptr));
    EXPECT_EQ(0, Features::AccCallbacks::Validate(&api, 1, &p));

    api.InitAPI(1000);
    // Scans the whole record and keeps the flag of the latest allocation, the four bytes at offset
    // 16 of method 0. The starting value 99 is neither 0 nor 1, so a record with no allocation
    // fails both expectations.
    auto lastFlag = [&] {
        uint32_t flag = 99;
        for (const auto& c : driver_->Calls())
            if (c.kind == KsKind::Method && IsEqualGUID(c.set, ::Driver::KSMETHODSETID_AccApi) && c.id == 0)
                std::memcpy(&flag, c.data.data() + 16, 4);
        return flag;
    };
    // The threshold of 1000 is inclusive: 999 bytes give flag 0, and exactly 1000 give flag 1.
    const struct {
        uint32_t size, flag;
    } cases[] = {{999, 0}, {1000, 1}, {5000, 1}};
    for (const auto& c : cases) {
        ASSERT_EQ(0, Features::AccCallbacks::AllocBuffer(&api, c.size, &address)) << c.size;
        EXPECT_EQ(c.flag, lastFlag()) << c.size;
        EXPECT_EQ(0, Features::AccCallbacks::FreeBuffer(&api, address));
    }
    EXPECT_EQ(-1, Features::AccCallbacks::FreeBuffer(&api, address));
    ASSERT_EQ(0, Features::AccCallbacks::LoadProgram(&api, &p, sizeof(p), &handle));
    EXPECT_EQ(0, Features::AccCallbacks::Call13(&api, handle, 5));
    EXPECT_EQ(-1, Features::AccCallbacks::Call9(&api, handle, 1, 0, 1));
    EXPECT_EQ(0, Features::AccCallbacks::UnloadProgram(&api, handle));
}

TEST(Firmware, NamesMapToTheirKindsAndNoResourceIsServed)
{
    // The whole name has to match, including case and ending: the rows with capital letters, with
    // c0, without an ending and with one letter too many all give -1. A name with _em_ has a kind
    // of its own, so mfnr is 5 and mfnr_em is 7.
    const struct {
        const char* name;
        int32_t kind;
    } cases[] = {
        {"multires_v2_hemvo21_a0", 0},   {"warping_v2_hemvo21_b0", 1},
        {"deghosting_v2_hemvo21_a0", 2}, {"lumaproc_hemvo21_a0", 3},
        {"chromaproc_hemvo21_b0", 4},    {"mfnr_hemvo21_a0", 5},
        {"warping_v2_em_hemvo21_a0", 6}, {"mfnr_em_hemvo21_b0", 7},
        {"sce_em_hemvo21_a0", 8},        {"MFNR_hemvo21_a0", -1},
        {"mfnr_hemvo21_c0", -1},         {"mfnr", -1},
        {"mfnr_hemvo21_a0x", -1},        {"", -1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.kind, Features::FirmwareKindOfName(c.name)) << c.name;
    uint32_t size = 0;
    // A known name gets the same null as an unknown one, so callers have to be ready for a missing
    // program even when the name is right.
    EXPECT_EQ(nullptr, Features::LoadFirmwareByName("mfnr_hemvo21_a0", &size));
    EXPECT_EQ(nullptr, Features::LoadFirmwareByName("not_a_program", &size));
    EXPECT_EQ(nullptr, Features::LoadFirmwareByName(nullptr, &size));
    EXPECT_EQ(nullptr, Features::LoadFirmwareByName("mfnr_hemvo21_a0", nullptr));
    EXPECT_EQ(nullptr, Features::LoadFirmwareBlob(9, &size));
    for (uint32_t kind = 0; kind < Features::kFirmwareKinds; ++kind)
        EXPECT_EQ(nullptr, Features::CachedFirmwareBlob(kind));
    // Nothing was cached, so this also covers a release with nothing to free.
    Features::FreeFirmwareBlobs();
}

// ---- the library gateway

class CpAccessTest : public DriverTest {
protected:
    // The library stays loaded for the whole test, so that what it holds can be counted.
    void SetUp() override { pin_ = LoadLibraryW(L"libqv_cp64.dll"); }
    // The order matters: the counts are read through the loaded library, so they come before
    // FreeLibrary, and the driver goes last. The four counts are added up because a single
    // leftover of whichever sort is enough to fail.
    void TearDown() override
    {
        const CpStandInCounts c = Live();
        EXPECT_EQ(0u, c.handles + c.sessions + c.images + c.smallImages);
        FreeLibrary(pin_);
        DriverTest::TearDown();
    }
    // Four 32-bit words fill the first 16 of 36 bytes, major at offset 8 and minor at offset 12;
    // the rest stays zero. It has to run before Load, which picks the table's contents by this
    // version.
    void SetModuleInfo(uint32_t major, uint32_t minor)
    {
        std::vector<uint8_t> info(36, 0);
        const uint32_t words[4] = {24, 0, major, minor};
        std::memcpy(info.data(), words, sizeof(words));
        driver_->SetPropertyValue(::Driver::KSPROPSETID_KSPlugin, 12, info);
    }
    // Looks the counting function up again on each call, which works while the library is loaded.
    // A failed lookup records a test failure and returns zeros, since a fatal assertion cannot be
    // used in a function that returns a value.
    CpStandInCounts Live()
    {
        CpStandInCounts c{};
        auto live = reinterpret_cast<CpStandInLiveObjectsFn>(
            reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"libqv_cp64.dll"), "CpStandInLiveObjects")));
        EXPECT_NE(nullptr, live);
        if (live != nullptr)
            live(&c);
        return c;
    }
    HMODULE pin_ = nullptr;
};

TEST_F(CpAccessTest, AccelerationSlotsFourToSixNeedAnIspAboveOnePointZero)
{
    // The major number decides before the minor: 0.10 stays below 1.0 in spite of its larger
    // minor. The last row shows an unsigned comparison, because read as signed its major would be
    // -1 and the slots would stay empty.
    const struct {
        uint32_t major, minor;
        bool filled;
    } cases[] = {{1, 0, false}, {0, 10, false}, {1, 1, true}, {2, 1, true}, {0xFFFFFFFFu, 30, true}};
    for (const auto& c : cases) {
        SetModuleInfo(c.major, c.minor);
        Features::CAdvCICP cp(driver_);
        ASSERT_EQ(S_OK, cp.Load(0, 0)) << c.major << "." << c.minor;
        const auto& t = cp.AccelerationTable();
        // Slot 0 is the address of the API object, the context that the acceleration callbacks
        // expect as their first argument.
        EXPECT_EQ(reinterpret_cast<uintptr_t>(cp.Acc()), t[0]);
        for (int slot : {4, 5, 6})
            EXPECT_EQ(c.filled, t[slot] != 0) << c.major << "." << c.minor << " slot " << slot;
        for (int slot : {1, 2, 3, 7, 8, 9, 10, 13, 14, 15})
            EXPECT_NE(0u, t[slot]) << slot;
        // Major sits in the low half and minor in the high half, so version 2.1 is
        // 0x0000000100000002.
        EXPECT_EQ(uint64_t(c.major) | (uint64_t(c.minor) << 32), t[12]);
        EXPECT_EQ(24u, t[11]);
    }
}

TEST_F(CpAccessTest, ASecondLoadKeepsTheModuleAndTheHandle)
{
    Features::CAdvCICP cp(driver_);
    ASSERT_EQ(S_OK, cp.Load(100, 1));
    const CpLibrary* library = cp.Library();
    void* handle = cp.Handle();
    ASSERT_NE(nullptr, handle);
    ASSERT_EQ(S_OK, cp.Load(200, 1));
    EXPECT_EQ(library, cp.Library());
    EXPECT_EQ(handle, cp.Handle());
    EXPECT_EQ(1u, Live().handles);
    EXPECT_EQ(1u, AccCalls(Features::kAccOpenSession));
    // The second Load does reach the API object: its first argument becomes the new threshold
    // while module, handle and session stay as they were.
    EXPECT_EQ(200u, cp.Acc()->Threshold());
    // Without the table the library refuses acceleration.
    EXPECT_NE(0, library->prepareAcceleration(handle));
}

TEST_F(CpAccessTest, ToneCurvesBecomeEightBitEntriesInArraysThatOnlyGrow)
{
    Features::CAdvCICP cp(driver_);
    float r[4] = {0.0f, 0.5f, 1.0f, 0.001f}, g[4] = {0.25f, 0.75f, -0.5f, 300.0f}, b[4] = {0.2f, 0.4f, 0.6f, 0.8f};
    qv_oxa_gbce_results curves = {};
    curves.r_gamma_lut = r;
    curves.g_gamma_lut = g;
    curves.b_gamma_lut = b;
    curves.gamma_lut_size = 4;
    ASSERT_EQ(S_OK, cp.ConvertCurves(&curves));
    // An entry is the value times 255, rounded: 0.25 gives 63.75 and so 64, 0.75 gives 191.25 and
    // so 191. Negative values become 0. The upper limit is that of the 16-bit entry and not 255,
    // so 300.0 ends at 65535.
    const uint16_t wantR[4] = {0, 128, 255, 0}, wantG[4] = {64, 191, 0, 65535}, wantB[4] = {51, 102, 153, 204};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(wantR[i], cp.Curve(0)[i]) << i;
        EXPECT_EQ(wantG[i], cp.Curve(1)[i]) << i;
        EXPECT_EQ(wantB[i], cp.Curve(2)[i]) << i;
    }
    // The shorter curve must reuse the same memory, so the pointer and the capacity of 4 survive a
    // conversion of two entries. Size 0 is the exception: it is refused and also drops the arrays,
    // after which earlier curve pointers must not be used.
    const uint16_t* kept = cp.Curve(0);
    curves.gamma_lut_size = 2;
    ASSERT_EQ(S_OK, cp.ConvertCurves(&curves));
    EXPECT_EQ(kept, cp.Curve(0));
    EXPECT_EQ(4u, cp.CurveCapacity());
    curves.gamma_lut_size = 0;
    EXPECT_EQ(E_INVALIDARG, cp.ConvertCurves(&curves));
    EXPECT_EQ(nullptr, cp.Curve(0));
    EXPECT_EQ(0u, cp.CurveCapacity());
    curves.gamma_lut_size = 4;
    curves.b_gamma_lut = nullptr;
    EXPECT_EQ(E_POINTER, cp.ConvertCurves(&curves));
    EXPECT_EQ(E_POINTER, cp.ConvertCurves(nullptr));
}

TEST_F(CpAccessTest, ClosingOneSessionLeavesTheOtherAndClosingBeforeAnyLoadIsHarmless)
{
    Features::CAdvCICP cp(driver_);
    EXPECT_EQ(S_OK, cp.CloseHdrSession());
    EXPECT_EQ(S_OK, cp.CloseUllSession(1, 1));
    // Both sessions share one library handle and one API session in the driver. Closing the first
    // must leave these alone, and closing the last must release them, which the checks follow step
    // by step.
    ASSERT_EQ(S_OK, cp.OpenUllSession(64, 32, nullptr, 1));
    ASSERT_EQ(S_OK, cp.OpenHdrSession(64, 32, nullptr));
    EXPECT_EQ(S_OK, cp.CloseHdrSession());
    // The low-light session keeps its handle and the driver's API session.
    EXPECT_TRUE(cp.UllOpen());
    EXPECT_NE(nullptr, cp.Handle());
    EXPECT_TRUE(cp.Acc()->HasSession());
    EXPECT_EQ(1u, Live().sessions);
    EXPECT_EQ(S_OK, cp.CloseUllSession(1, 1));
    EXPECT_EQ(nullptr, cp.Handle());
    EXPECT_FALSE(cp.Acc()->HasSession());
    const CpStandInCounts c = Live();
    EXPECT_EQ(0u, c.handles + c.sessions);
}

TEST_F(CpAccessTest, TheLowLightBlockCarriesTheSevenWordsThenZeroAndOne)
{
    Features::CAdvCICP cp(driver_);
    CpFrameSet in = {}, out = {};
    const uint32_t words[7] = {1, 2, 3, 4, 5, 6, 7};
    // No session: the merge fails, the block is written all the same.
    EXPECT_EQ(E_FAIL, cp.UllMerge(&in, &out, words));
    // The block is filled before the session is looked at, so it holds the seven words even though
    // the merge has just failed.
    const CpUllParameters& p = cp.UllParameters();
    for (int i = 0; i < 7; ++i)
        EXPECT_EQ(words[i], p.exposure[i]);
    EXPECT_EQ(0u, p.zero);
    EXPECT_EQ(1u, p.one);
    // A library answer other than 0 is E_FAIL.
    ASSERT_EQ(S_OK, cp.OpenUllSession(64, 32, nullptr, 1));
    in.count = 3;
    // A session is open this time, so the failure comes from the library's answer and not from the
    // missing session tested above.
    EXPECT_EQ(E_FAIL, cp.UllMerge(&in, &out, words));
    cp.CloseUllSession(1, 1);
}

}  // namespace
