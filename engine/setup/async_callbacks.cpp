#include "engine/setup/async_callbacks.h"

#include <mferror.h>

#include <new>

#include "base/trace.h"

namespace Engine {

namespace {

std::atomic<long> g_liveCallbacks{0};

// MFASYNC_CALLBACK_QUEUE_TIMER, with the fast-IO flag the timer queue's items carry.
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
    for (IMFAsyncResult*& result : results_) {
        if (result != nullptr)
            result->Release();
        result = nullptr;
    }
    --g_liveCallbacks;
}

long CPluginAsyncCallback::LiveCount()
{
    return g_liveCallbacks.load();
}

STDMETHODIMP CPluginAsyncCallback::QueryInterface(REFIID iid, void** out)
{
    if (out == nullptr)
        return E_POINTER;
    if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IMFAsyncCallback)) {
        *out = static_cast<IMFAsyncCallback*>(this);
        AddRef();
        return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
}

STDMETHODIMP_(ULONG) CPluginAsyncCallback::AddRef()
{
    return ++references_;
}

STDMETHODIMP_(ULONG) CPluginAsyncCallback::Release()
{
    const ULONG left = --references_;
    if (left == 0)
        delete this;
    return left;
}

int CPluginAsyncCallback::ItemOf(IMFAsyncResult* result) const
{
    for (int i = 0; i < kItems; ++i) {
        if (result != nullptr && result == results_[i])
            return i;
    }
    return -1;
}

void CPluginAsyncCallback::CancelAllLocked()
{
    for (int i = 0; i < kItems; ++i) {
        if (keys_[i] != 0)
            MFCancelWorkItem(keys_[i]);
        keys_[i] = 0;
        if (results_[i] != nullptr)
            results_[i]->Release();
        results_[i] = nullptr;
    }
}

// ---- C3AWorkQueueAsyncCallback

HRESULT C3AWorkQueueAsyncCallback::Create(DWORD workQueue, LONG priority, C3AWorkQueueAsyncCallback** out)
{
    if (out == nullptr)
        return E_POINTER;
    *out = new (std::nothrow) C3AWorkQueueAsyncCallback(workQueue, priority);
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

HRESULT C3AWorkQueueAsyncCallback::ArmLocked(int index)
{
    keys_[index] = 0;
    return MFPutWaitingWorkItem(events_[index], priority_, results_[index], &keys_[index]);
}

HRESULT C3AWorkQueueAsyncCallback::Start(CallbackTarget* target)
{
    if (target == nullptr)
        return E_POINTER;
    ScopedLock guard(callbackLock_);
    if (target_ != nullptr)
        return S_OK;
    target_ = target;
    stopped_ = false;
    HRESULT hr = S_OK;
    for (int i = 0; i < kItems && SUCCEEDED(hr); ++i) {
        events_[i] = target->GetEvent(i);
        if (events_[i] == nullptr)
            continue;
        hr = MFCreateAsyncResult(nullptr, this, nullptr, &results_[i]);
        if (SUCCEEDED(hr))
            hr = ArmLocked(i);
    }
    return hr;
}

HRESULT C3AWorkQueueAsyncCallback::Stop()
{
    ScopedLock guard(callbackLock_);
    stopped_ = true;
    CancelAllLocked();
    target_ = nullptr;
    return S_OK;
}

STDMETHODIMP C3AWorkQueueAsyncCallback::Invoke(IMFAsyncResult* result)
{
    if (result == nullptr)
        return E_POINTER;
    ScopedLock guard(callbackLock_);
    if (stopped_ || target_ == nullptr)
        return S_OK;
    const int index = ItemOf(result);
    if (index < 0)
        return E_INVALIDARG;
    ResetEvent(events_[index]);
    keys_[index] = 0;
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
    // A handler may have stopped the callbacks (the engine shutting down from inside one).
    if (stopped_ || results_[index] == nullptr)
        return S_OK;
    HRESULT hr = ArmLocked(index);
    if (FAILED(hr))
        Trace::Write(Trace::kError, 0, "event %d: re-arm 0x%08lx", index, static_cast<unsigned long>(hr));
    return hr;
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
    for (int i = 0; i < kItems; ++i) {
        HRESULT hr = MFCreateAsyncResult(nullptr, this, nullptr, &results_[i]);
        if (FAILED(hr)) {
            CancelAllLocked();
            return hr;
        }
    }
    target_ = target;
    stopped_ = false;
    return S_OK;
}

HRESULT CTimerAsyncCallback::Stop()
{
    {
        ScopedLock guard(callbackLock_);
        stopped_ = true;
        CancelAllLocked();
        target_ = nullptr;
        // A handler stopping its own timers must not wait for itself.
        if (running_ == 0 || runningThread_ == GetCurrentThreadId())
            return S_OK;
    }
    WaitForSingleObject(idle_, INFINITE);
    return S_OK;
}

HRESULT CTimerAsyncCallback::Schedule(int index, DWORD milliseconds)
{
    ScopedLock guard(callbackLock_);
    if (stopped_ || results_[index] == nullptr)
        return MF_E_SHUTDOWN;
    if (keys_[index] != 0)
        MFCancelWorkItem(keys_[index]);
    keys_[index] = 0;
    return MFScheduleWorkItemEx(results_[index], -static_cast<INT64>(milliseconds), &keys_[index]);
}

void CTimerAsyncCallback::Cancel(int index)
{
    ScopedLock guard(callbackLock_);
    if (keys_[index] != 0) {
        MFCancelWorkItem(keys_[index]);
        keys_[index] = 0;
    }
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

bool CTimerAsyncCallback::IsTimerPending(int index)
{
    ScopedLock guard(callbackLock_);
    return index >= 0 && index < kItems && keys_[index] != 0;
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
        // Cancelled after it left the queue: the timer is no longer wanted.
        if (keys_[index] == 0)
            return S_OK;
        keys_[index] = 0;
        target = target_;
        if (running_++ == 0)
            ResetEvent(idle_);
        runningThread_ = GetCurrentThreadId();
    }
    target->OnTimer(index);
    ScopedLock guard(callbackLock_);
    if (--running_ == 0) {
        runningThread_ = 0;
        SetEvent(idle_);
    }
    return S_OK;
}

}  // namespace Engine
