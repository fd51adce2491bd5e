// The driver-event and timer callbacks on their own threads: one handler run per signal,
// handlers serialised whatever queue they name, no event kept waiting by another that keeps
// coming, cancelled timers silent, and Stop waiting for a handler in flight so that nothing
// runs after it, even when a handler stops them itself.
#include <gtest/gtest.h>

#include <windows.h>
#include <mfapi.h>
#include <mferror.h>

#include <atomic>
#include <functional>
#include <thread>

#include "engine/setup/async_callbacks.h"

namespace {

using Engine::C3AWorkQueueAsyncCallback;
using Engine::CTimerAsyncCallback;

// Plays the engine for both callbacks and records what reaches it. Handlers run on callback
// threads while the test thread reads, so the counters are atomic. Slots 0 to 2 of runs count the
// notification, property and statistics handlers, and OnTimer(index) counts in slot 3 + index.
class Target final : public Engine::CallbackTarget {
public:
    Target()
    {
        // Manual-reset and unsignalled: a signal stays up until someone resets it, which lets a
        // test see whether the callback does.
        for (HANDLE& e : events)
            e = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        // Starts signalled, so handlers pass straight through Run. A test resets it to hold a
        // handler inside and sets it again to let go.
        release = CreateEventW(nullptr, TRUE, TRUE, nullptr);
    }
    ~Target()
    {
        for (HANDLE e : events)
            CloseHandle(e);
        CloseHandle(release);
    }
    HANDLE GetEvent(int index) override { return index == missing ? nullptr : events[index]; }
    void OnDriverNotifyEvent(Sync::CriticalSection&) override { Run(0); }
    void OnPropertyEvent() override { Run(1); }
    void OnStatisticsEvent() override
    {
        Run(2);
        // Called after Run has counted the handler and left, so WaitRuns can succeed before this
        // hook has finished.
        if (onStatistics)
            onStatistics();
    }
    void OnTimer(int index) override { Run(3 + index); }

    void Run(int which)
    {
        // Two handlers running at once would make this 2, and most would keep that value after
        // both have left.
        const int now = ++inside;
        if (now > most)
            most = now;
        // Counted before the wait on release, so WaitRuns can report a handler that is still held
        // inside.
        ++runs[which];
        if (which == 0 && resignal) {
            // The signal is raised while the handler runs, so it survives only if the callback
            // reset the event before calling the handler.
            SetEvent(events[0]);
            Sleep(1);
        }
        WaitForSingleObject(release, INFINITE);
        --inside;
    }
    // Waits until the handler count reaches n (or two seconds pass).
    bool WaitRuns(int which, int n)
    {
        // Polls up to 200 times, 10 ms apart. More runs than n also pass, so tests that need an
        // exact number compare the count afterwards.
        for (int i = 0; i < 200 && runs[which] < n; ++i)
            Sleep(10);
        return runs[which] >= n;
    }

    HANDLE events[3];
    HANDLE release;
    // Index for which GetEvent returns null; -1 matches none.
    int missing = -1;
    bool resignal = false;  // the notification event set again from its own handler
    std::function<void()> onStatistics;
    std::atomic<int> runs[6] = {};
    std::atomic<int> inside{0};
    std::atomic<int> most{0};
};

class CallbackTest : public ::testing::Test {
protected:
    // Media Foundation's work queues need the platform started, once for the whole suite.
    static void SetUpTestSuite() { ASSERT_EQ(S_OK, MFStartup(MF_VERSION, MFSTARTUP_LITE)); }
    static void TearDownTestSuite() { MFShutdown(); }

    // The caller owns the returned reference and must release it. The callback has to be stopped
    // before the fixture, and target with it, is destroyed.
    C3AWorkQueueAsyncCallback* StartEvents(DWORD queue)
    {
        C3AWorkQueueAsyncCallback* callback = nullptr;
        EXPECT_EQ(S_OK, C3AWorkQueueAsyncCallback::Create(queue, 0, &callback));
        EXPECT_EQ(S_OK, callback->Start(&target));
        return callback;
    }

    Target target;
};

TEST_F(CallbackTest, EachSignalRunsItsHandlerOnceAndRearms)
{
    C3AWorkQueueAsyncCallback* callback = StartEvents(MFASYNC_CALLBACK_QUEUE_STANDARD);
    for (int round = 1; round <= 3; ++round) {
        SetEvent(target.events[2]);
        ASSERT_TRUE(target.WaitRuns(2, round));
        // Leaves time for a second, unwanted run. In round 2, for example, an event left signalled
        // would push the count past 2.
        Sleep(30);
        // The manual-reset event was reset: one run per signal.
        EXPECT_EQ(round, target.runs[2].load());
    }
    EXPECT_EQ(0, target.runs[0].load());
    EXPECT_EQ(0, target.runs[1].load());
    callback->Stop();
    callback->Release();
}

TEST_F(CallbackTest, HandlersAreSerialisedOnAConcurrentQueue)
{
    // This queue may run work items in parallel, so the serialising has to come from the callback
    // itself.
    C3AWorkQueueAsyncCallback* callback = StartEvents(MFASYNC_CALLBACK_QUEUE_MULTITHREADED);
    ResetEvent(target.release);
    for (HANDLE e : target.events)
        SetEvent(e);
    // Any of the three may come first. If it is not handler 0, the first WaitRuns uses up its two
    // seconds before the next is tried.
    ASSERT_TRUE(target.WaitRuns(0, 1) || target.WaitRuns(1, 1) || target.WaitRuns(2, 1));
    // With the first handler held in Run, this gives the other two time to enter if nothing stops
    // them.
    Sleep(50);
    SetEvent(target.release);
    ASSERT_TRUE(target.WaitRuns(0, 1));
    ASSERT_TRUE(target.WaitRuns(1, 1));
    ASSERT_TRUE(target.WaitRuns(2, 1));
    EXPECT_EQ(1, target.most.load());
    callback->Stop();
    callback->Release();
}

TEST_F(CallbackTest, AnEngineWithoutARequestEventStillGetsTheOtherTwo)
{
    target.missing = 1;
    C3AWorkQueueAsyncCallback* callback = StartEvents(MFASYNC_CALLBACK_QUEUE_STANDARD);
    SetEvent(target.events[0]);
    SetEvent(target.events[2]);
    EXPECT_TRUE(target.WaitRuns(0, 1));
    EXPECT_TRUE(target.WaitRuns(2, 1));
    // The event itself exists, but GetEvent(1) returned null, so its signal must reach nobody.
    SetEvent(target.events[1]);
    Sleep(50);
    EXPECT_EQ(0, target.runs[1].load());
    callback->Stop();
    callback->Release();
}

TEST_F(CallbackTest, StopWaitsForTheRunningHandlerAndNothingRunsAfterIt)
{
    C3AWorkQueueAsyncCallback* callback = StartEvents(MFASYNC_CALLBACK_QUEUE_MULTITHREADED);
    ResetEvent(target.release);
    SetEvent(target.events[2]);
    ASSERT_TRUE(target.WaitRuns(2, 1));
    std::atomic<bool> stopped{false};
    // Stop blocks while the handler is held, so it needs its own thread; this one must stay free
    // to set release.
    std::thread stopper([&] {
        callback->Stop();
        stopped = true;
    });
    Sleep(50);
    EXPECT_FALSE(stopped.load());  // still inside the handler
    SetEvent(target.release);
    stopper.join();
    EXPECT_EQ(0, target.inside.load());
    // The handler's item would have re-armed; after Stop no signal reaches the engine.
    SetEvent(target.events[2]);
    SetEvent(target.events[0]);
    Sleep(50);
    EXPECT_EQ(1, target.runs[2].load());
    EXPECT_EQ(0, target.runs[0].load());
    callback->Release();
}

TEST_F(CallbackTest, AnEventSignalledAgainAndAgainDoesNotKeepTheOthersWaiting)
{
    target.resignal = true;
    C3AWorkQueueAsyncCallback* callback = StartEvents(MFASYNC_CALLBACK_QUEUE_STANDARD);
    SetEvent(target.events[0]);
    // Five runs prove that event 0 keeps coming back before the other two are signalled.
    ASSERT_TRUE(target.WaitRuns(0, 5));
    SetEvent(target.events[1]);
    SetEvent(target.events[2]);
    EXPECT_TRUE(target.WaitRuns(1, 1));
    EXPECT_TRUE(target.WaitRuns(2, 1));
    // Event 0 is still being set by its own handler here, so Stop must also end a cycle that never
    // goes quiet.
    callback->Stop();
    callback->Release();
}

TEST_F(CallbackTest, AHandlerStopsItsCallbackAndTheEngineClosesItsEvents)
{
    C3AWorkQueueAsyncCallback* callback = StartEvents(MFASYNC_CALLBACK_QUEUE_STANDARD);
    // The engine shutting down from inside a handler: nothing runs afterwards, and the events
    // may go at once.
    target.onStatistics = [&] {
        // Here Stop runs inside the handler it would otherwise wait for; waiting for that one
        // would deadlock.
        EXPECT_EQ(S_OK, callback->Stop());
        for (HANDLE& e : target.events) {
            CloseHandle(e);
            // The replacements are created signalled: if the callback fetched events again, their
            // handlers would run at once and show in the counts. They also give the destructor
            // valid handles to close.
            e = CreateEventW(nullptr, TRUE, TRUE, nullptr);
        }
    };
    SetEvent(target.events[2]);
    ASSERT_TRUE(target.WaitRuns(2, 1));
    Sleep(50);
    EXPECT_EQ(1, target.runs[2].load());
    EXPECT_EQ(0, target.runs[0].load());
    EXPECT_EQ(0, target.runs[1].load());
    callback->Release();
}

TEST_F(CallbackTest, ParametersNameTheQueues)
{
    C3AWorkQueueAsyncCallback* events = nullptr;
    ASSERT_EQ(S_OK, C3AWorkQueueAsyncCallback::Create(7, 1, &events));
    CTimerAsyncCallback* timers = nullptr;
    ASSERT_EQ(S_OK, CTimerAsyncCallback::Create(&timers));
    // Nines match none of the expected results, so each comparison proves that GetParameters wrote
    // the value.
    DWORD flags = 9, queue = 9;
    EXPECT_EQ(S_OK, events->GetParameters(&flags, &queue));
    EXPECT_EQ(0u, flags);
    EXPECT_EQ(7u, queue);
    EXPECT_EQ(S_OK, timers->GetParameters(&flags, &queue));
    EXPECT_EQ(1u, flags);
    EXPECT_EQ(4u, queue);
    EXPECT_EQ(E_POINTER, timers->GetParameters(nullptr, &queue));
    EXPECT_EQ(E_POINTER, events->Start(nullptr));
    events->Release();
    timers->Release();
}

TEST_F(CallbackTest, ACancelledTimerNeverFiresAndARescheduledOneFiresOnce)
{
    CTimerAsyncCallback* timers = nullptr;
    ASSERT_EQ(S_OK, CTimerAsyncCallback::Create(&timers));
    ASSERT_EQ(S_OK, timers->Start(&target));

    ASSERT_EQ(S_OK, timers->ScheduleTimer0(40));
    EXPECT_TRUE(timers->IsTimerPending(0));
    timers->CancelTimer0();
    EXPECT_FALSE(timers->IsTimerPending(0));
    Sleep(150);
    EXPECT_EQ(0, target.runs[3].load());

    ASSERT_EQ(S_OK, timers->ScheduleTimer0(40));
    // The second call replaces the first. Were both kept, timer 0 would fire at 40 and 60 ms and
    // the count below would be 2.
    ASSERT_EQ(S_OK, timers->ScheduleTimer0(60));
    ASSERT_TRUE(target.WaitRuns(3, 1));
    Sleep(150);
    EXPECT_EQ(1, target.runs[3].load());
    EXPECT_FALSE(timers->IsTimerPending(0));

    timers->Stop();
    // After Stop a request is refused with an error, not accepted and silently dropped.
    EXPECT_EQ(MF_E_SHUTDOWN, timers->ScheduleTimer0(10));
    timers->Release();
}

TEST_F(CallbackTest, TimersFireInTheOrderTheyAreDue)
{
    CTimerAsyncCallback* timers = nullptr;
    ASSERT_EQ(S_OK, CTimerAsyncCallback::Create(&timers));
    ASSERT_EQ(S_OK, timers->Start(&target));
    // Scheduled first but due last: timer 1, due after one second, must not queue behind it.
    ASSERT_EQ(S_OK, timers->ScheduleTimer0(2000));
    ASSERT_EQ(S_OK, timers->ScheduleTimer1());  // one second
    ASSERT_TRUE(target.WaitRuns(4, 1));
    EXPECT_EQ(0, target.runs[3].load());
    EXPECT_TRUE(timers->IsTimerPending(0));
    EXPECT_FALSE(timers->IsTimerPending(1));
    // Brought forward: the earlier time replaces the later.
    ASSERT_EQ(S_OK, timers->ScheduleTimer0(10));
    ASSERT_TRUE(target.WaitRuns(3, 1));
    timers->Stop();
    timers->Release();
}

TEST_F(CallbackTest, TimerStopWaitsForTheRunningHandler)
{
    CTimerAsyncCallback* timers = nullptr;
    ASSERT_EQ(S_OK, CTimerAsyncCallback::Create(&timers));
    ASSERT_EQ(S_OK, timers->Start(&target));
    ResetEvent(target.release);
    ASSERT_EQ(S_OK, timers->ScheduleTimer0(10));
    ASSERT_TRUE(target.WaitRuns(3, 1));
    std::atomic<bool> stopped{false};
    std::thread stopper([&] {
        timers->Stop();
        stopped = true;
    });
    Sleep(50);
    EXPECT_FALSE(stopped.load());
    SetEvent(target.release);
    stopper.join();
    // Stop has returned by now, so a handler still counted inside would mean it had not waited.
    EXPECT_EQ(0, target.inside.load());
    timers->Release();
}

}  // namespace
