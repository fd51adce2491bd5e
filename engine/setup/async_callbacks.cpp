/*
 * Runs a target's handlers on worker threads, either when one of its events is signalled or when a
 * timer falls due. Start creates one async result per item and a thread; the thread picks an item
 * and passes its result to Invoke, which maps it back to an index and calls the handler.
 * callbackLock_ guards the state shared between callers and the thread, and wake_ tells a thread
 * whether it still belongs to the current run. Stop clears that state and signals the thread,
 * which then frees its own record. Each thread holds a reference on its callback object, so the
 * object outlives the thread's use of it.
 */
#include "engine/setup/async_callbacks.h"

#include <mferror.h>

#include <new>

#include "base/trace.h"
#include "base/worker_thread.h"

namespace Engine {

namespace {

std::atomic<long> g_liveCallbacks{0};

// What the timer callback reports as a work-queue callback: the timer queue, with the fast-IO
// flag the timer queue's items carry.
constexpr DWORD kTimerQueue = MFASYNC_CALLBACK_QUEUE_TIMER;
constexpr DWORD kTimerFlags = MFASYNC_FAST_IO_PROCESSING_CALLBACK;

}  // namespace

// ---- CPluginAsyncCallback

CPluginAsyncCallback::CPluginAsyncCallback()
{
    ++g_liveCallbacks;
}

CPluginAsyncCallback::~CPluginAsyncCallback()
{
    ReleaseResultsLocked();
    --g_liveCallbacks;
}

long CPluginAsyncCallback::LiveCount()
{
    return g_liveCallbacks.load();
}

// An item is recognised by the identity of its result object. The null test matters because empty
// entries are null too and would otherwise match a null result.
int CPluginAsyncCallback::ItemOf(IMFAsyncResult* result) const
{
    for (int i = 0; i < kItems; ++i) {
        if (result != nullptr && result == results_[i])
            return i;
    }
    return -1;
}

// Expects results_ to be empty, since existing pointers would be overwritten without a Release. On
// failure the results made so far are released, so the array ends up either full or empty.
HRESULT CPluginAsyncCallback::CreateResultsLocked()
{
    for (IMFAsyncResult*& result : results_) {
        const HRESULT hr = MFCreateAsyncResult(nullptr, this, nullptr, &result);
        if (FAILED(hr)) {
            ReleaseResultsLocked();
            return hr;
        }
    }
    return S_OK;
}

void CPluginAsyncCallback::ReleaseResultsLocked()
{
    for (IMFAsyncResult*& result : results_) {
        if (result != nullptr)
            result->Release();
        result = nullptr;
    }
}

// Takes ownership of thread whatever the outcome: on failure it is already freed when this
// returns, and the caller must not touch it. The reference is added before the thread can run, so
// that EndThread has one to release on either path.
HRESULT CPluginAsyncCallback::StartThreadLocked(void (*routine)(void* context), Thread* thread)
{
    thread->self = this;
    AddRef();
    thread->wake = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    HRESULT hr = thread->wake != nullptr ? Worker::StartThread(routine, thread, nullptr)
                                         : HRESULT_FROM_WIN32(GetLastError());
    if (FAILED(hr)) {
        EndThread(thread);
        return hr;
    }
    // Set while the caller still holds the lock. The new thread checks wake_ under the same lock,
    // so it cannot see the old value and quit at once.
    wake_ = thread->wake;
    return S_OK;
}

void CPluginAsyncCallback::EndThread(Thread* thread)
{
    for (HANDLE e : thread->events) {
        if (e != nullptr)
            CloseHandle(e);
    }
    if (thread->wake != nullptr)
        CloseHandle(thread->wake);
    // This may be the last reference, so a thread must not use its callback object after
    // EndThread.
    thread->self->Release();
    delete thread;
}

// A thread is current while wake_ is its own event handle. Stop sets wake_ to null and a later
// Start stores another handle. The old thread keeps its event open until EndThread, so the new
// handle cannot have the same value.
bool CPluginAsyncCallback::Current(const Thread& thread)
{
    ScopedLock guard(callbackLock_);
    return wake_ == thread.wake;
}

IMFAsyncResult* CPluginAsyncCallback::ResultOf(int index)
{
    ScopedLock guard(callbackLock_);
    IMFAsyncResult* result = stopped_ ? nullptr : results_[index];
    // The reference is added under the lock, so a Stop that releases results_ right afterwards
    // cannot destroy the result before Invoke has used it.
    if (result != nullptr)
        result->AddRef();
    return result;
}

// ---- C3AWorkQueueAsyncCallback

HRESULT C3AWorkQueueAsyncCallback::Create(DWORD workQueue, LONG, C3AWorkQueueAsyncCallback** out)
{
    if (out == nullptr)
        return E_POINTER;
    *out = new (std::nothrow) C3AWorkQueueAsyncCallback(workQueue);
    return *out != nullptr ? S_OK : E_OUTOFMEMORY;
}

STDMETHODIMP C3AWorkQueueAsyncCallback::GetParameters(DWORD* flags, DWORD* queue)
{
    if (flags == nullptr || queue == nullptr)
        return E_POINTER;
    *flags = 0;
    *queue = workQueue_;
    return S_OK;
}

// Starting again while a target is set succeeds without change and keeps the first target.
HRESULT C3AWorkQueueAsyncCallback::Start(CallbackTarget* target)
{
    if (target == nullptr)
        return E_POINTER;
    ScopedLock guard(callbackLock_);
    if (target_ != nullptr)
        return S_OK;
    Thread* thread = new (std::nothrow) Thread();
    if (thread == nullptr)
        return E_OUTOFMEMORY;
    HRESULT hr = S_OK;
    const HANDLE process = GetCurrentProcess();
    for (int i = 0; i < kItems && SUCCEEDED(hr); ++i) {
        // events_ keeps the target's own handle for the reset in Invoke. The duplicate refers to
        // the same event object, so that reset is also seen by the waiting thread. An item whose
        // event is null is never waited on.
        events_[i] = target->GetEvent(i);
        // The thread waits on its own copies: the engine may close its events once Stop returns.
        if (events_[i] != nullptr &&
            !DuplicateHandle(process, events_[i], process, &thread->events[i], 0, FALSE, DUPLICATE_SAME_ACCESS))
            hr = HRESULT_FROM_WIN32(GetLastError());
    }
    if (SUCCEEDED(hr))
        hr = CreateResultsLocked();
    if (SUCCEEDED(hr)) {
        target_ = target;
        stopped_ = false;
        hr = StartThreadLocked(&C3AWorkQueueAsyncCallback::Wait, thread);
        // StartThreadLocked owns the record now, even if it failed; clearing the pointer keeps the
        // block below from freeing it twice.
        thread = nullptr;
    }
    // No thread was started, but EndThread expects an owner and a reference to release, so both
    // are supplied before it closes the handles duplicated so far.
    if (thread != nullptr) {
        thread->self = this;
        AddRef();
        EndThread(thread);
    }
    if (FAILED(hr)) {
        ReleaseResultsLocked();
        target_ = nullptr;
        for (HANDLE& e : events_)
            e = nullptr;
    }
    return hr;
}

// Does not wait for the thread to end. A second call finds the results, target and wake_ already
// cleared and changes nothing.
HRESULT C3AWorkQueueAsyncCallback::Stop()
{
    ScopedLock guard(callbackLock_);
    stopped_ = true;
    ReleaseResultsLocked();
    target_ = nullptr;
    for (HANDLE& e : events_)
        e = nullptr;
    // The handle is still open here: the thread closes it only after seeing wake_ changed, which
    // needs the lock held by this call.
    if (wake_ != nullptr)
        SetEvent(wake_);
    wake_ = nullptr;
    return S_OK;
}

void C3AWorkQueueAsyncCallback::Wait(void* context)
{
    Thread* thread = static_cast<Thread*>(context);
    auto* self = static_cast<C3AWorkQueueAsyncCallback*>(thread->self);
    // The wake event comes first and null events are left out, so positions in waits do not
    // correspond to item indices; the loop below uses thread->events instead.
    HANDLE waits[1 + kItems] = {thread->wake};
    DWORD count = 1;
    for (HANDLE e : thread->events) {
        if (e != nullptr)
            waits[count++] = e;
    }
    // Each round looks at every event, from a different one each time: one that is signalled
    // again and again does not keep the others waiting.
    int first = 0;
    while (self->Current(*thread)) {
        // Which handle ended the wait does not matter, as each event is probed separately below.
        // With three items and first at 1, the order is 1, 2, 0.
        WaitForMultipleObjects(count, waits, FALSE, INFINITE);
        for (int k = 0; k < kItems && self->Current(*thread); ++k) {
            const int index = (first + k) % kItems;
            if (thread->events[index] == nullptr || WaitForSingleObject(thread->events[index], 0) != WAIT_OBJECT_0)
                continue;
            IMFAsyncResult* result = self->ResultOf(index);
            // Null means that Stop came in after the Current check; the outer condition then ends
            // the loop.
            if (result == nullptr)
                break;
            self->Invoke(result);
            result->Release();
        }
        first = (first + 1) % kItems;
    }
    EndThread(thread);
}

STDMETHODIMP C3AWorkQueueAsyncCallback::Invoke(IMFAsyncResult* result)
{
    if (result == nullptr)
        return E_POINTER;
    // The lock is still held when a handler is entered, and the driver handler is also handed the
    // lock itself.
    ScopedLock guard(callbackLock_);
    if (stopped_ || target_ == nullptr)
        return S_OK;
    // A result left from an earlier run matches no entry and is refused before any handler is
    // called.
    const int index = ItemOf(result);
    if (index < 0)
        return E_INVALIDARG;
    // Manual-reset: a signal that comes while the handler runs is the next run.
    ResetEvent(events_[index]);
    switch (index) {
    case 0:
        target_->OnDriverNotifyEvent(callbackLock_);
        break;
    case 1:
        target_->OnPropertyEvent();
        break;
    default:
        target_->OnStatisticsEvent();
        break;
    }
    return S_OK;
}

// ---- CTimerAsyncCallback

CTimerAsyncCallback::CTimerAsyncCallback() : idle_(CreateEventW(nullptr, TRUE, TRUE, nullptr)) {}

CTimerAsyncCallback::~CTimerAsyncCallback()
{
    if (idle_ != nullptr)
        CloseHandle(idle_);
}

HRESULT CTimerAsyncCallback::Create(CTimerAsyncCallback** out)
{
    if (out == nullptr)
        return E_POINTER;
    *out = new (std::nothrow) CTimerAsyncCallback();
    if (*out != nullptr && (*out)->idle_ == nullptr) {
        (*out)->Release();
        *out = nullptr;
        return HRESULT_FROM_WIN32(GetLastError());
    }
    return *out != nullptr ? S_OK : E_OUTOFMEMORY;
}

STDMETHODIMP CTimerAsyncCallback::GetParameters(DWORD* flags, DWORD* queue)
{
    if (flags == nullptr || queue == nullptr)
        return E_POINTER;
    *flags = kTimerFlags;
    *queue = kTimerQueue;
    return S_OK;
}

HRESULT CTimerAsyncCallback::Start(CallbackTarget* target)
{
    if (target == nullptr)
        return E_POINTER;
    ScopedLock guard(callbackLock_);
    if (target_ != nullptr)
        return S_OK;
    HRESULT hr = CreateResultsLocked();
    if (FAILED(hr))
        return hr;
    Thread* thread = new (std::nothrow) Thread();
    hr = thread != nullptr ? StartThreadLocked(&CTimerAsyncCallback::Count, thread) : E_OUTOFMEMORY;
    if (FAILED(hr)) {
        ReleaseResultsLocked();
        return hr;
    }
    // The thread is already running but blocks on the lock, so it sees the timers, target and
    // stopped_ only once all are set.
    for (bool& pending : pending_)
        pending = false;
    target_ = target;
    stopped_ = false;
    return S_OK;
}

// Once this returns, no OnTimer call that Invoke had begun is still running, except when a handler
// itself makes the call. The wait happens outside the inner scope because Invoke needs the lock to
// finish, so a caller must not hold callbackLock_ either.
HRESULT CTimerAsyncCallback::Stop()
{
    {
        ScopedLock guard(callbackLock_);
        stopped_ = true;
        ReleaseResultsLocked();
        for (bool& pending : pending_)
            pending = false;
        target_ = nullptr;
        if (wake_ != nullptr)
            SetEvent(wake_);
        wake_ = nullptr;
        // A handler stopping its own timers must not wait for itself.
        if (running_ == 0 || runningThread_ == GetCurrentThreadId())
            return S_OK;
    }
    WaitForSingleObject(idle_, INFINITE);
    return S_OK;
}

void CTimerAsyncCallback::Count(void* context)
{
    Thread* thread = static_cast<Thread*>(context);
    auto* self = static_cast<CTimerAsyncCallback*>(thread->self);
    for (;;) {
        IMFAsyncResult* result = nullptr;
        DWORD timeout = INFINITE;
        {
            ScopedLock guard(self->callbackLock_);
            if (self->wake_ != thread->wake)
                break;
            // The earliest timer that is due, else how long until the next one is.
            const ULONGLONG now = GetTickCount64();
            // Overdue timers run one per pass, earliest first, with the lower index winning a tie.
            // At time 1000 with deadlines 990, 985 and 1040, timer 1 runs, then timer 0, and then
            // the thread sleeps for what remains until 1040.
            int due = -1;
            for (int i = 0; i < kItems; ++i) {
                if (!self->pending_[i])
                    continue;
                if (self->due_[i] <= now) {
                    if (due < 0 || self->due_[i] < self->due_[due])
                        due = i;
                } else if (self->due_[i] - now < timeout) {
                    // The cast loses nothing, because the difference has just been found smaller
                    // than a DWORD value.
                    timeout = static_cast<DWORD>(self->due_[i] - now);
                }
            }
            if (due >= 0 && self->results_[due] != nullptr) {
                result = self->results_[due];
                result->AddRef();
            }
        }
        if (result != nullptr) {
            self->Invoke(result);
            result->Release();
            // Looks again without sleeping, since another timer may have fallen due while the
            // handler ran.
            continue;
        }
        // The wake event is auto-reset and stays signalled until a wait consumes it, so a Schedule
        // or Stop that slips in after the lock was released ends this wait at once.
        WaitForSingleObject(thread->wake, timeout);
    }
    EndThread(thread);
}

// Each timer has a single deadline, so scheduling a pending one again replaces it. The index is
// not checked here; it must be below kItems.
HRESULT CTimerAsyncCallback::Schedule(int index, DWORD milliseconds)
{
    ScopedLock guard(callbackLock_);
    if (stopped_ || results_[index] == nullptr || wake_ == nullptr)
        return MF_E_SHUTDOWN;
    pending_[index] = true;
    due_[index] = GetTickCount64() + milliseconds;
    // The thread may be sleeping towards a later deadline and has to work out its timeout again.
    SetEvent(wake_);
    return S_OK;
}

// Leaves the thread asleep; at the old deadline it wakes, finds the timer no longer pending and
// recalculates. A handler that has already begun is not interrupted or waited for.
void CTimerAsyncCallback::Cancel(int index)
{
    ScopedLock guard(callbackLock_);
    pending_[index] = false;
}

HRESULT CTimerAsyncCallback::ScheduleTimer0(DWORD milliseconds)
{
    return Schedule(0, milliseconds);
}

HRESULT CTimerAsyncCallback::ScheduleTimer1()
{
    return Schedule(1, kTimer1Milliseconds);
}

HRESULT CTimerAsyncCallback::ScheduleTimer2()
{
    return Schedule(2, kTimer2Milliseconds);
}

void CTimerAsyncCallback::CancelTimer0()
{
    Cancel(0);
}

void CTimerAsyncCallback::CancelTimer1()
{
    Cancel(1);
}

void CTimerAsyncCallback::CancelTimer2()
{
    Cancel(2);
}

// Already false while the timer's handler runs, unless it has been scheduled again.
bool CTimerAsyncCallback::IsTimerPending(int index)
{
    ScopedLock guard(callbackLock_);
    return index >= 0 && index < kItems && pending_[index];
}

STDMETHODIMP CTimerAsyncCallback::Invoke(IMFAsyncResult* result)
{
    if (result == nullptr)
        return E_POINTER;
    CallbackTarget* target = nullptr;
    int index = -1;
    {
        ScopedLock guard(callbackLock_);
        if (stopped_ || target_ == nullptr)
            return S_OK;
        index = ItemOf(result);
        if (index < 0)
            return E_INVALIDARG;
        // Cancelled, or scheduled again for later, after the thread picked it.
        if (!pending_[index] || due_[index] > GetTickCount64())
            return S_OK;
        // Cleared before the handler runs, so that the handler can schedule the same timer again
        // without losing the request.
        pending_[index] = false;
        target = target_;
        // Only the first of overlapping calls resets idle_, and only the last one to finish sets
        // it again below.
        if (running_++ == 0)
            ResetEvent(idle_);
        runningThread_ = GetCurrentThreadId();
    }
    // Runs without the lock, so other threads can schedule, cancel or begin a Stop meanwhile;
    // running_ makes that Stop wait until the target is no longer in use.
    target->OnTimer(index);
    ScopedLock guard(callbackLock_);
    if (--running_ == 0) {
        runningThread_ = 0;
        SetEvent(idle_);
    }
    return S_OK;
}

}  // namespace Engine
