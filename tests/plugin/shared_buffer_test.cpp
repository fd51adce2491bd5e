// Driver shared buffers: the records sent for allocation and release, what is kept from the
// driver's answer, and the state after failures.
#include <windows.h>
#include <objbase.h>
#include <ks.h>
#include <ksproxy.h>

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "plugin/shared_buffer.h"

namespace {

// Records every method call; answers allocations with an address and a handle, or an error.
class FakeKsControl : public IKsControl {
public:
    struct Call {
        KSMETHOD method;
        ULONG methodLength;
        util::SharedBufferRequest request;
        ULONG dataLength;
    };

    STDMETHODIMP QueryInterface(REFIID, void** out) override
    {
        *out = nullptr;
        return E_NOINTERFACE;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return 2; }
    STDMETHODIMP_(ULONG) Release() override { return 1; }
    STDMETHODIMP KsProperty(PKSPROPERTY, ULONG, LPVOID, ULONG, ULONG*) override { return E_NOTIMPL; }
    STDMETHODIMP KsEvent(PKSEVENT, ULONG, LPVOID, ULONG, ULONG*) override { return E_NOTIMPL; }
    STDMETHODIMP KsMethod(PKSMETHOD method, ULONG methodLength, LPVOID data, ULONG dataLength, ULONG* returned) override
    {
        Call call = {*method, methodLength, {}, dataLength};
        memcpy(&call.request, data, sizeof(call.request));
        calls.push_back(call);
        if (FAILED(answer))
            return answer;
        auto* request = static_cast<util::SharedBufferRequest*>(data);
        if (method->Id == util::kSharedBufferAllocate) {
            request->address = 0x7FF012340000ull;
            request->handle = 0xABCD0001ull;
        }
        if (returned)
            *returned = dataLength;
        return S_OK;
    }

    HRESULT answer = S_OK;
    std::vector<Call> calls;
};

}  // namespace

TEST(SharedBuffer, AllocationSendsItsRecordAndKeepsTheAnswer)
{
    FakeKsControl driver;
    util::SharedBuffer buffer;
    ASSERT_EQ(buffer.Allocate(&driver, 0x10000), S_OK);
    ASSERT_EQ(driver.calls.size(), 1u);
    const FakeKsControl::Call& call = driver.calls[0];
    EXPECT_TRUE(IsEqualGUID(call.method.Set, util::KSMETHODSETID_SharedBuffer));
    EXPECT_EQ(call.method.Id, 0u);
    EXPECT_EQ(call.method.Flags, ULONG(KSMETHOD_TYPE_SEND));
    EXPECT_EQ(call.methodLength, 24u);
    EXPECT_EQ(call.dataLength, 56u);
    uint8_t sent[56];
    memcpy(sent, &call.request, sizeof(sent));
    uint8_t expected[56] = {1, 1, 0, 0, 0x00, 0x00, 0x01, 0x00};
    const uint64_t owner = reinterpret_cast<uintptr_t>(&buffer);
    memcpy(expected + 40, &owner, 8);
    EXPECT_EQ(memcmp(sent, expected, sizeof(sent)), 0);

    EXPECT_EQ(buffer.Size(), 0x10000u);
    EXPECT_EQ(buffer.Address(), 0x7FF012340000ull);
    EXPECT_EQ(buffer.Handle(), 0xABCD0001ull);

    // Free sends only the handle and forgets everything.
    ASSERT_EQ(buffer.Free(), S_OK);
    ASSERT_EQ(driver.calls.size(), 2u);
    EXPECT_EQ(driver.calls[1].method.Id, 1u);
    EXPECT_EQ(driver.calls[1].method.Flags, ULONG(KSMETHOD_TYPE_SEND));
    uint8_t freed[56];
    memcpy(freed, &driver.calls[1].request, sizeof(freed));
    uint8_t onlyHandle[56] = {};
    const uint64_t handle = 0xABCD0001ull;
    memcpy(onlyHandle + 32, &handle, 8);
    EXPECT_EQ(memcmp(freed, onlyHandle, sizeof(freed)), 0);
    EXPECT_EQ(buffer.Size(), 0u);
    EXPECT_EQ(buffer.Address(), 0u);
    EXPECT_EQ(buffer.Handle(), 0u);
    EXPECT_EQ(buffer.Free(), E_FAIL);  // the control was forgotten too
    EXPECT_EQ(driver.calls.size(), 2u);
}

TEST(SharedBuffer, FailuresLeaveNoAddressOrHandle)
{
    util::SharedBuffer never;
    EXPECT_EQ(never.Free(), E_FAIL);
    EXPECT_EQ(never.Size(), 0u);
    EXPECT_EQ(never.Address(), 0u);
    EXPECT_EQ(never.Handle(), 0u);
    EXPECT_EQ(never.Allocate(nullptr, 64), E_FAIL);
    EXPECT_EQ(never.Address(), 0u);

    FakeKsControl driver;
    util::SharedBuffer buffer;
    ASSERT_EQ(buffer.Allocate(&driver, 4096), S_OK);
    driver.answer = HRESULT_FROM_WIN32(ERROR_NOT_ENOUGH_MEMORY);
    EXPECT_EQ(buffer.Allocate(&driver, 8192), HRESULT_FROM_WIN32(ERROR_NOT_ENOUGH_MEMORY));
    EXPECT_EQ(buffer.Address(), 0u);
    EXPECT_EQ(buffer.Handle(), 0u);
    EXPECT_EQ(buffer.Size(), 4096u);  // the size asked before is kept

    // A failed free still forgets the buffer and hands the driver's answer on.
    EXPECT_EQ(buffer.Free(), HRESULT_FROM_WIN32(ERROR_NOT_ENOUGH_MEMORY));
    EXPECT_EQ(buffer.Size(), 0u);
}
