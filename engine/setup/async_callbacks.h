// The two callbacks that drive the engine: one waits on the three driver events and runs the
// engine's handler of each signalled event, one after another, the other runs three one-shot
// timers. Each runs on a worker thread of its own (base/worker_thread.h).
//
// Stopping: Stop takes the callback lock (so it waits for a handler that is running), marks
// the callback stopped and drops what is pending. A thread that had already picked an item
// finds the mark and returns without touching the engine; the event thread waits on copies of
// the engine's events, so the engine and its events may go as soon as Stop returns. Timer
// handlers run outside the callback lock (they take the 3A lock, and the 3A lock's holders
// schedule and cancel timers); Stop waits for a running one separately.
#pragma once

#include <windows.h>
#include <mfapi.h>
#include <mfidl.h>

#include <atomic>
#include <cstdint>

#include "base/critical_section.h"
#include "base/one_interface.h"

namespace Engine {

using Sync::CriticalSection;
using Sync::ScopedLock;

// What the callbacks call on the engine.
class CallbackTarget {
public:
    // 0 notification, 1 property request, 2 statistics; null when there is none.
    virtual HANDLE GetEvent(int index) = 0;
    // Runs with the callback lock held; given it so that it can leave it around long calls.
    virtual void OnDriverNotifyEvent(CriticalSection& callbackLock) = 0;
    virtual void OnPropertyEvent() = 0;
    virtual void OnStatisticsEvent() = 0;
    virtual void OnTimer(int index) = 0;

protected:
    ~CallbackTarget() = default;
};

class CPluginAsyncCallback : public OneInterface<IMFAsyncCallback> {
public:
    static constexpr int kItems = 3;

    virtual HRESULT Start(CallbackTarget* target) = 0;
    virtual HRESULT Stop() = 0;

    static long LiveCount();

protected:
    CPluginAsyncCallback();
    ~CPluginAsyncCallback() override;

    // The item of a result, or -1.
    int ItemOf(IMFAsyncResult* result) const;
    // Under the callback lock.
    HRESULT CreateResultsLocked();
    void ReleaseResultsLocked();
    // What a callback's thread owns: a reference to the callback, its wake event and, for the
    // event thread, copies of the engine's events.
    struct Thread {
        CPluginAsyncCallback* self = nullptr;
        HANDLE wake = nullptr;
        HANDLE events[kItems] = {};
    };
    // Starts routine(thread) with a new wake event, which becomes wake_; takes the thread in
    // every case. Under the callback lock.
    HRESULT StartThreadLocked(void (*routine)(void* context), Thread* thread);
    // At the thread's end: closes what it owns and lets the callback go.
    static void EndThread(Thread* thread);
    // Whether the thread is still the one of this start.
    bool Current(const Thread& thread);
    // The result of an item, with a reference, or null once stopped.
    IMFAsyncResult* ResultOf(int index);

    CriticalSection callbackLock_;
    CallbackTarget* target_ = nullptr;
    IMFAsyncResult* results_[kItems] = {};
    HANDLE wake_ = nullptr;  // auto-reset: the thread looks again, and ends once it is no longer wake_
    bool stopped_ = false;
};

// Its items run on a thread of its own, not on the work queue it names: the platform's waiting
// work items keep a little memory each for the queue's life, one a statistics frame.
class C3AWorkQueueAsyncCallback final : public CPluginAsyncCallback {
public:
    // With one reference. The queue and priority are what it reports as a work-queue callback.
    static HRESULT Create(DWORD workQueue, LONG priority, C3AWorkQueueAsyncCallback** out);

    STDMETHODIMP GetParameters(DWORD* flags, DWORD* queue) override;
    STDMETHODIMP Invoke(IMFAsyncResult* result) override;
    // Waits on each event the engine has.
    HRESULT Start(CallbackTarget* target) override;
    HRESULT Stop() override;

private:
    explicit C3AWorkQueueAsyncCallback(DWORD workQueue) : workQueue_(workQueue) {}
    static void Wait(void* context);

    HANDLE events_[kItems] = {};
    DWORD workQueue_;
};

// Its timers run on a thread of its own, not on the platform's timer queue, for the same
// reason.
class CTimerAsyncCallback final : public CPluginAsyncCallback {
public:
    static constexpr DWORD kTimer1Milliseconds = 1000;
    static constexpr DWORD kTimer2Milliseconds = 4500;

    static HRESULT Create(CTimerAsyncCallback** out);

    STDMETHODIMP GetParameters(DWORD* flags, DWORD* queue) override;
    STDMETHODIMP Invoke(IMFAsyncResult* result) override;
    HRESULT Start(CallbackTarget* target) override;
    HRESULT Stop() override;

    // A timer scheduled again replaces the one pending: only the newer fires.
    HRESULT ScheduleTimer0(DWORD milliseconds);
    HRESULT ScheduleTimer1();
    HRESULT ScheduleTimer2();
    void CancelTimer0();
    void CancelTimer1();
    void CancelTimer2();
    bool IsTimerPending(int index);

private:
    CTimerAsyncCallback();
    ~CTimerAsyncCallback() override;
    HRESULT Schedule(int index, DWORD milliseconds);
    void Cancel(int index);
    static void Count(void* context);

    bool pending_[kItems] = {};
    ULONGLONG due_[kItems] = {};  // GetTickCount64 milliseconds
    // Handlers running outside the lock, and the event set when there are none.
    long running_ = 0;
    DWORD runningThread_ = 0;
    HANDLE idle_ = nullptr;
};

}  // namespace Engine
