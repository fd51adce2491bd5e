// The two Media Foundation callbacks that drive the engine, which owns no thread: one waits
// on the three driver events on the transform's work queue and runs the engine's handler of
// each signalled event, the other runs three one-shot timers on the timer queue.
//
// Stopping: Stop takes the callback lock (so it waits for a handler that is running), marks
// the callback stopped and cancels what is pending. An item that had already left its queue
// finds the mark and returns without touching the engine or re-arming, so the engine and its
// events may go as soon as Stop returns. Timer handlers run outside the callback lock (they
// take the 3A lock, and the 3A lock's holders schedule and cancel timers); Stop waits for a
// running one separately.
#pragma once

#include <windows.h>
#include <mfapi.h>
#include <mfidl.h>

#include <atomic>
#include <cstdint>

#include "base/critical_section.h"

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

class CPluginAsyncCallback : public IMFAsyncCallback {
public:
    static constexpr int kItems = 3;

    STDMETHODIMP QueryInterface(REFIID iid, void** out) override;
    STDMETHODIMP_(ULONG) AddRef() override;
    STDMETHODIMP_(ULONG) Release() override;

    virtual HRESULT Start(CallbackTarget* target) = 0;
    virtual HRESULT Stop() = 0;

    static long LiveCount();

protected:
    CPluginAsyncCallback();
    virtual ~CPluginAsyncCallback();
    CPluginAsyncCallback(const CPluginAsyncCallback&) = delete;
    CPluginAsyncCallback& operator=(const CPluginAsyncCallback&) = delete;

    // The item of a result, or -1.
    int ItemOf(IMFAsyncResult* result) const;
    // Cancels every pending item and releases the results; under the callback lock.
    void CancelAllLocked();

    std::atomic<ULONG> references_{1};
    CriticalSection callbackLock_;
    CriticalSection secondLock_;
    CallbackTarget* target_ = nullptr;
    IMFAsyncResult* results_[kItems] = {};
    MFWORKITEM_KEY keys_[kItems] = {};
    bool stopped_ = false;
};

class C3AWorkQueueAsyncCallback final : public CPluginAsyncCallback {
public:
    // With one reference.
    static HRESULT Create(DWORD workQueue, LONG priority, C3AWorkQueueAsyncCallback** out);

    STDMETHODIMP GetParameters(DWORD* flags, DWORD* queue) override;
    STDMETHODIMP Invoke(IMFAsyncResult* result) override;
    // A waiting item on each event the engine has.
    HRESULT Start(CallbackTarget* target) override;
    HRESULT Stop() override;

private:
    C3AWorkQueueAsyncCallback(DWORD workQueue, LONG priority) : workQueue_(workQueue), priority_(priority) {}
    HRESULT ArmLocked(int index);

    HANDLE events_[kItems] = {};
    DWORD workQueue_;
    LONG priority_;
};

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

    // Handlers running outside the lock, and the event set when there are none.
    long running_ = 0;
    DWORD runningThread_ = 0;
    HANDLE idle_ = nullptr;
};

}  // namespace Engine
