// The transform's event queue answers as the platform's queue does: each case runs on both.
#include <gtest/gtest.h>

#include <windows.h>
#include <mfapi.h>
#include <mferror.h>
#include <mfidl.h>
#include <wrl/client.h>

#include <atomic>
#include <thread>

#include "plugin/event_queue.h"

using Microsoft::WRL::ComPtr;

namespace {

// Takes the event in Invoke, as the pipeline does.
class Subscriber final : public IMFAsyncCallback {
public:
    // The event resets itself, so one successful Wait uses up one Invoke and the next Wait can
    // show whether a further call came. The queue pointer is held without a reference: the test's
    // own ComPtr has to keep the queue alive.
    explicit Subscriber(IMFMediaEventQueue* queue) : queue_(queue) { done_ = CreateEventW(nullptr, FALSE, FALSE, nullptr); }
    ~Subscriber() { CloseHandle(done_); }
    STDMETHODIMP QueryInterface(REFIID iid, void** out) override
    {
        if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IMFAsyncCallback)) {
            *out = static_cast<IMFAsyncCallback*>(this);
            // A COM caller owns a reference to whatever it gets here, so the count goes up before
            // the pointer is handed back.
            AddRef();
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    // The count only records who holds the object. Release does not delete at zero, so a test can
    // put a Subscriber on the stack or read the count to see whether the queue still holds it.
    STDMETHODIMP_(ULONG) AddRef() override { return ++references; }
    STDMETHODIMP_(ULONG) Release() override { return --references; }
    STDMETHODIMP GetParameters(DWORD*, DWORD*) override { return E_NOTIMPL; }
    STDMETHODIMP Invoke(IMFAsyncResult* result) override
    {
        thread = GetCurrentThreadId();
        ComPtr<IUnknown> got;
        // Only the address is kept, since the local ComPtr drops its reference when Invoke
        // returns. It serves for comparison and must not be dereferenced.
        stateSeen = SUCCEEDED(result->GetState(&got)) ? got.Get() : nullptr;
        ComPtr<IMFMediaEvent> event;
        endResult = queue_->EndGetEvent(result, &event);
        if (event)
            event->GetType(&type);
        // A second end of the same request gives nothing.
        ComPtr<IMFMediaEvent> again;
        secondEnd = queue_->EndGetEvent(result, &again);
        ++calls;
        // Signalled last: the plain fields above are written on the queue's thread and read by the
        // test after Wait, and this event is what puts the writes before the reads.
        SetEvent(done_);
        return S_OK;
    }
    // False means that the time ran out. Tests use the long default where a call must come and 100
    // ms where none may.
    bool Wait(DWORD milliseconds = 3000) { return WaitForSingleObject(done_, milliseconds) == WAIT_OBJECT_0; }

    std::atomic<ULONG> references{1};
    std::atomic<int> calls{0};
    DWORD thread = 0;
    IUnknown* stateSeen = nullptr;
    // Both results start at the opposite of what the tests expect, so a field that Invoke did not
    // write cannot pass for a good answer.
    HRESULT endResult = E_FAIL;
    HRESULT secondEnd = S_OK;
    MediaEventType type = MEUnknown;

private:
    IMFMediaEventQueue* queue_;
    HANDLE done_;
};

class EventQueueTest : public testing::TestWithParam<bool> {
protected:
    static void SetUpTestSuite() { ASSERT_EQ(MFStartup(MF_VERSION, MFSTARTUP_LITE), S_OK); }
    static void TearDownTestSuite() { MFShutdown(); }
    void SetUp() override
    {
        // The one place where the two kinds part: true makes the transform's queue, false the
        // platform's, and the test bodies do not ask which one they have.
        ASSERT_EQ(GetParam() ? CreateTransformEventQueue(&queue_) : MFCreateEventQueue(&queue_), S_OK);
    }
    void TearDown() override
    {
        // TearDown also runs when SetUp failed, hence the null check. Some tests have shut the
        // queue down already, so a second Shutdown has to be accepted.
        if (queue_)
            queue_->Shutdown();
    }

    HRESULT Queue(MediaEventType type) { return queue_->QueueEventParamVar(type, GUID_NULL, S_OK, nullptr); }
    // Takes one event and gives its type, or MEUnknown if none came; the HRESULT goes out
    // separately so that a test can tell an empty queue from a closed one. With flags 0 the call
    // blocks until there is an event or a shutdown.
    MediaEventType Take(HRESULT* hr = nullptr, DWORD flags = MF_EVENT_FLAG_NO_WAIT)
    {
        ComPtr<IMFMediaEvent> event;
        const HRESULT result = queue_->GetEvent(flags, &event);
        if (hr != nullptr)
            *hr = result;
        MediaEventType type = MEUnknown;
        if (event)
            event->GetType(&type);
        return type;
    }

    ComPtr<IMFMediaEventQueue> queue_;
};

TEST_P(EventQueueTest, GetEventTakesEventsInOrder)
{
    HRESULT hr = S_OK;
    EXPECT_EQ(Take(&hr), MEUnknown);
    EXPECT_EQ(hr, MF_E_NO_EVENTS_AVAILABLE);
    ASSERT_EQ(Queue(METransformNeedInput), S_OK);
    ASSERT_EQ(Queue(METransformHaveOutput), S_OK);
    ComPtr<IUnknown> payload;
    ASSERT_EQ(MFCreateAttributes(reinterpret_cast<IMFAttributes**>(payload.GetAddressOf()), 1), S_OK);
    // E_FAIL is the status carried inside the event, not the result of queuing it, which must
    // still be S_OK.
    ASSERT_EQ(queue_->QueueEventParamUnk(METransformMarker, GUID_NULL, E_FAIL, payload.Get()), S_OK);
    EXPECT_EQ(Take(), METransformNeedInput);
    EXPECT_EQ(Take(), METransformHaveOutput);
    ComPtr<IMFMediaEvent> marker;
    // Flags 0 would block on an empty queue, but the marker is already there as the third event.
    ASSERT_EQ(queue_->GetEvent(0, &marker), S_OK);
    HRESULT status = S_OK;
    EXPECT_EQ(marker->GetStatus(&status), S_OK);
    EXPECT_EQ(status, E_FAIL);
    PROPVARIANT value;
    PropVariantInit(&value);
    EXPECT_EQ(marker->GetValue(&value), S_OK);
    EXPECT_EQ(value.vt, VT_UNKNOWN);
    EXPECT_EQ(value.punkVal, payload.Get());
    // GetValue gave the PROPVARIANT a reference of its own to the payload. Clearing releases that
    // one, while the ComPtr keeps the object alive.
    PropVariantClear(&value);
    EXPECT_EQ(Take(&hr), MEUnknown);
    EXPECT_EQ(hr, MF_E_NO_EVENTS_AVAILABLE);
}

TEST_P(EventQueueTest, BlockingGetEventWakesForAnEventAndForShutdown)
{
    // The pause gives this thread time to be waiting inside GetEvent when the event arrives, so
    // the wake-up is tested and not just a take from a filled queue.
    std::thread later([this] {
        Sleep(50);
        Queue(METransformHaveOutput);
    });
    HRESULT hr = E_FAIL;
    EXPECT_EQ(Take(&hr, 0), METransformHaveOutput);
    EXPECT_EQ(hr, S_OK);
    later.join();

    // Here the waiter has to be released without any event: the blocked call ends with
    // MF_E_SHUTDOWN and leaves the type at MEUnknown.
    std::thread stop([this] {
        Sleep(50);
        queue_->Shutdown();
    });
    EXPECT_EQ(Take(&hr, 0), MEUnknown);
    EXPECT_EQ(hr, MF_E_SHUTDOWN);
    stop.join();
}

TEST_P(EventQueueTest, SubscriberIsCalledOnAnotherThreadOncePerRequest)
{
    Subscriber subscriber(queue_.Get());
    ComPtr<IMFAttributes> state;
    ASSERT_EQ(MFCreateAttributes(&state, 1), S_OK);
    // Subscribed first, the event after.
    ASSERT_EQ(queue_->BeginGetEvent(&subscriber, state.Get()), S_OK);
    // A request alone must not lead to a call while the queue is empty.
    EXPECT_FALSE(subscriber.Wait(100));
    ASSERT_EQ(Queue(METransformNeedInput), S_OK);
    ASSERT_TRUE(subscriber.Wait());
    EXPECT_EQ(subscriber.endResult, S_OK);
    EXPECT_EQ(subscriber.type, METransformNeedInput);
    EXPECT_NE(subscriber.secondEnd, S_OK);
    EXPECT_EQ(subscriber.stateSeen, static_cast<IUnknown*>(state.Get()));
    EXPECT_NE(subscriber.thread, GetCurrentThreadId());

    // The event first, then the request; a later event waits for the next request.
    ASSERT_EQ(Queue(METransformHaveOutput), S_OK);
    // Two events meet one request. Only the older one may be delivered, the short Wait then finds
    // no further call, and the last Take proves that the drain event was still queued.
    ASSERT_EQ(Queue(METransformDrainComplete), S_OK);
    ASSERT_EQ(queue_->BeginGetEvent(&subscriber, nullptr), S_OK);
    ASSERT_TRUE(subscriber.Wait());
    EXPECT_EQ(subscriber.type, METransformHaveOutput);
    EXPECT_FALSE(subscriber.Wait(100));
    EXPECT_EQ(subscriber.calls, 2);
    EXPECT_EQ(Take(), METransformDrainComplete);
}

TEST_P(EventQueueTest, OneSubscriberAtATime)
{
    Subscriber first(queue_.Get());
    Subscriber second(queue_.Get());
    ComPtr<IMFAttributes> state;
    ASSERT_EQ(MFCreateAttributes(&state, 1), S_OK);
    ASSERT_EQ(queue_->BeginGetEvent(&first, nullptr), S_OK);
    // The two refusals differ by callback: another callback gets MF_E_MULTIPLE_SUBSCRIBERS, while
    // the same callback with another state object gets MF_E_MULTIPLE_BEGIN.
    EXPECT_EQ(queue_->BeginGetEvent(&second, nullptr), MF_E_MULTIPLE_SUBSCRIBERS);
    EXPECT_EQ(queue_->BeginGetEvent(&first, state.Get()), MF_E_MULTIPLE_BEGIN);
    HRESULT hr = S_OK;
    EXPECT_EQ(Take(&hr), MEUnknown);
    // A pending request also shuts out the synchronous GetEvent, which would otherwise compete for
    // the same event.
    EXPECT_EQ(hr, MF_E_MULTIPLE_SUBSCRIBERS);
    ASSERT_EQ(Queue(METransformNeedInput), S_OK);
    // The refused calls must not have disturbed the first request, which still gets its event.
    ASSERT_TRUE(first.Wait());
    EXPECT_EQ(first.endResult, S_OK);
    EXPECT_EQ(second.calls, 0);
}

TEST_P(EventQueueTest, ShutdownLetsAPendingSubscriberGoWithoutACall)
{
    // On the heap: a queue that still held the request after the test would call a freed object.
    Subscriber* subscriber = new Subscriber(queue_.Get());
    ASSERT_EQ(queue_->BeginGetEvent(subscriber, nullptr), S_OK);
    // Above the test's own count of 1, so the queue really holds the subscriber and the later drop
    // back to 1 means something.
    EXPECT_GT(subscriber->references, 1u);
    ASSERT_EQ(queue_->Shutdown(), S_OK);
    // The platform's queue lets go from its own thread: a loaded machine takes its time.
    for (int i = 0; i < 300 && subscriber->references > 1; ++i)
        Sleep(10);
    // Time for a late Invoke or one Release too many to show up before the counts are checked.
    Sleep(50);
    EXPECT_EQ(subscriber->references, 1u);
    EXPECT_EQ(subscriber->calls, 0);

    HRESULT hr = S_OK;
    EXPECT_EQ(Take(&hr), MEUnknown);
    EXPECT_EQ(hr, MF_E_SHUTDOWN);
    EXPECT_EQ(Queue(METransformNeedInput), MF_E_SHUTDOWN);
    EXPECT_EQ(queue_->BeginGetEvent(subscriber, nullptr), MF_E_SHUTDOWN);
    EXPECT_EQ(queue_->Shutdown(), S_OK);
    // If the queue still holds a reference, the object is left allocated so that a late call does
    // not land in freed memory.
    if (subscriber->references == 1)
        delete subscriber;
}

INSTANTIATE_TEST_SUITE_P(PlatformAndTransform, EventQueueTest, testing::Values(false, true),
                         [](const testing::TestParamInfo<bool>& which) {
                             return which.param ? "Transform" : "Platform";
                         });

}  // namespace
