// The streams' serial worker: posted items run one after another on its own thread, the same
// result may be posted while earlier posts of it wait, a stop drops what waits, and an owner may
// go away as soon as its last item says it is done.
#include <gtest/gtest.h>

#include <windows.h>
#include <mfapi.h>
#include <mferror.h>
#include <wrl/client.h>

#include <atomic>
#include <memory>
#include <vector>

#include "plugin/serial_worker.h"

namespace {

using Microsoft::WRL::ComPtr;

// Records each run: the thread, and the value of the result's state object (an index).
class RecordingCallback final : public IMFAsyncCallback {
public:
    STDMETHODIMP QueryInterface(REFIID iid, void** out) override
    {
        if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, __uuidof(IMFAsyncCallback))) {
            *out = static_cast<IMFAsyncCallback*>(this);
            AddRef();
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return ++references; }
    STDMETHODIMP_(ULONG) Release() override
    {
        const ULONG left = --references;
        if (left == 0)
            delete this;
        return left;
    }
    STDMETHODIMP GetParameters(DWORD*, DWORD*) override { return E_NOTIMPL; }
    STDMETHODIMP Invoke(IMFAsyncResult* result) override
    {
        if (gate != nullptr)
            WaitForSingleObject(gate, INFINITE);
        threads.push_back(GetCurrentThreadId());
        onWorker.push_back(worker != nullptr && worker->OnWorkerThread());
        results.push_back(result);
        if (done != nullptr && threads.size() == expected)
            SetEvent(done);
        return S_OK;
    }

    std::atomic<ULONG> references{1};
    HANDLE gate = nullptr;  // each run waits for it
    HANDLE done = nullptr;  // set after the expected run
    size_t expected = 0;
    const SerialWorker* worker = nullptr;
    std::vector<DWORD> threads;
    std::vector<bool> onWorker;
    std::vector<IMFAsyncResult*> results;
};

class SerialWorkerTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { ASSERT_EQ(MFStartup(MF_VERSION, MFSTARTUP_LITE), S_OK); }
    static void TearDownTestSuite() { MFShutdown(); }
    void SetUp() override { done_ = CreateEventW(nullptr, TRUE, FALSE, nullptr); }
    void TearDown() override { CloseHandle(done_); }
    HANDLE done_ = nullptr;
};

TEST_F(SerialWorkerTest, ItemsRunInOrderOnOneThreadAndOneResultMayWaitSeveralTimes)
{
    SerialWorker worker;
    auto* callback = new RecordingCallback;
    callback->worker = &worker;
    callback->done = done_;
    callback->expected = 6;
    ComPtr<IMFAsyncResult> shared, other;
    ASSERT_EQ(MFCreateAsyncResult(nullptr, callback, nullptr, &shared), S_OK);
    ASSERT_EQ(MFCreateAsyncResult(nullptr, callback, nullptr, &other), S_OK);
    // The shared result waits three times at once, between posts of another.
    for (IMFAsyncResult* r : {shared.Get(), shared.Get(), other.Get(), shared.Get(), other.Get(), shared.Get()})
        ASSERT_EQ(worker.Post(callback, r), S_OK);
    ASSERT_EQ(WaitForSingleObject(done_, 10000), WAIT_OBJECT_0);
    worker.Stop();
    const std::vector<IMFAsyncResult*> order = {shared.Get(), shared.Get(), other.Get(),
                                                shared.Get(), other.Get(), shared.Get()};
    EXPECT_EQ(callback->results, order);
    for (size_t i = 0; i < callback->threads.size(); ++i) {
        EXPECT_EQ(callback->threads[i], callback->threads[0]);
        EXPECT_TRUE(callback->onWorker[i]);
    }
    EXPECT_NE(callback->threads[0], GetCurrentThreadId());
    EXPECT_FALSE(worker.OnWorkerThread());
    shared.Reset();
    other.Reset();
    // The worker lets each item's references go once its run returned.
    for (int i = 0; i < 200 && callback->references > 1; ++i)
        Sleep(10);
    EXPECT_EQ(callback->Release(), 0u) << "a run kept a reference";
}

TEST_F(SerialWorkerTest, StopDropsWaitingItemsUnrunAndRefusesLaterPosts)
{
    SerialWorker worker;
    auto* callback = new RecordingCallback;
    HANDLE gate = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    callback->gate = gate;
    ComPtr<IMFAsyncResult> result;
    ASSERT_EQ(MFCreateAsyncResult(nullptr, callback, nullptr, &result), S_OK);
    for (int i = 0; i < 5; ++i)
        ASSERT_EQ(worker.Post(callback, result.Get()), S_OK);
    // The first item may be running (held at the gate); the others wait and are dropped.
    worker.Stop();
    EXPECT_EQ(worker.Post(callback, result.Get()), MF_E_SHUTDOWN);
    EXPECT_EQ(worker.Post(nullptr, result.Get()), E_POINTER);
    SetEvent(gate);
    // The running item, if any, returns and lets its references go.
    for (int i = 0; i < 200 && callback->references > 1 + 1; ++i)
        Sleep(10);
    EXPECT_LE(callback->threads.size(), 1u);
    result.Reset();
    EXPECT_EQ(callback->references, 1u);
    callback->Release();
    CloseHandle(gate);
}

// An owner that goes away as soon as its item says it is done, the way a stream is destroyed
// once its encoder set-up finished, over and over; each new owner's item still runs.
TEST_F(SerialWorkerTest, AnOwnerMayGoRightAfterItsLastItemFinished)
{
    for (int round = 0; round < 300; ++round) {
        auto worker = std::make_unique<SerialWorker>();
        auto* callback = new RecordingCallback;
        callback->done = done_;
        callback->expected = 1;
        ResetEvent(done_);
        ComPtr<IMFAsyncResult> result;
        ASSERT_EQ(MFCreateAsyncResult(nullptr, callback, nullptr, &result), S_OK);
        ASSERT_EQ(worker->Post(callback, result.Get()), S_OK);
        ASSERT_EQ(WaitForSingleObject(done_, 10000), WAIT_OBJECT_0) << "round " << round;
        worker.reset();
        result.Reset();
        callback->Release();
    }
}

}  // namespace
