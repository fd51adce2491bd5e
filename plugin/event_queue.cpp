#include "plugin/event_queue.h"

#include <mfapi.h>
#include <mferror.h>

#include <atomic>
#include <deque>
#include <new>

#include "base/one_interface.h"
#include "plugin/serial_worker.h"

namespace {

// A BeginGetEvent request: the subscriber's callback and state, and the event it takes.
class EventRequest final : public OneInterface<IMFAsyncResult> {
public:
    EventRequest(IMFAsyncCallback* callback, IUnknown* state) : callback_(callback), state_(state)
    {
        callback_->AddRef();
        if (state_ != nullptr)
            state_->AddRef();
    }

    IMFAsyncCallback* Callback() const { return callback_; }

    STDMETHODIMP GetState(IUnknown** state) override
    {
        if (state == nullptr)
            return E_INVALIDARG;
        *state = state_;
        if (state_ == nullptr)
            return E_POINTER;
        state_->AddRef();
        return S_OK;
    }
    STDMETHODIMP GetStatus() override { return status_; }
    STDMETHODIMP SetStatus(HRESULT status) override
    {
        status_ = status;
        return S_OK;
    }
    STDMETHODIMP GetObject(IUnknown** object) override
    {
        if (object == nullptr)
            return E_INVALIDARG;
        *object = nullptr;
        return E_POINTER;
    }
    STDMETHODIMP_(IUnknown*) GetStateNoAddRef() override { return state_; }

private:
    ~EventRequest() override
    {
        callback_->Release();
        if (state_ != nullptr)
            state_->Release();
    }

    IMFAsyncCallback* callback_;
    IUnknown* state_;
    std::atomic<HRESULT> status_{S_OK};
};

class TransformEventQueue final : public OneInterface<IMFMediaEventQueue> {
public:
    TransformEventQueue()
    {
        InitializeSRWLock(&lock_);
        InitializeConditionVariable(&arrived_);
    }

    STDMETHODIMP GetEvent(DWORD flags, IMFMediaEvent** event) override
    {
        if (event == nullptr)
            return E_POINTER;
        *event = nullptr;
        AcquireSRWLockExclusive(&lock_);
        HRESULT hr = S_OK;
        for (;;) {
            if (shutDown_) {
                hr = MF_E_SHUTDOWN;
            } else if (subscriber_ != nullptr) {
                hr = MF_E_MULTIPLE_SUBSCRIBERS;
            } else if (!events_.empty()) {
                *event = events_.front();
                events_.pop_front();
            } else if ((flags & MF_EVENT_FLAG_NO_WAIT) != 0) {
                hr = MF_E_NO_EVENTS_AVAILABLE;
            } else {
                SleepConditionVariableSRW(&arrived_, &lock_, INFINITE, 0);
                continue;
            }
            break;
        }
        ReleaseSRWLockExclusive(&lock_);
        return hr;
    }

    STDMETHODIMP BeginGetEvent(IMFAsyncCallback* callback, IUnknown* state) override
    {
        if (callback == nullptr)
            return E_INVALIDARG;
        AcquireSRWLockExclusive(&lock_);
        HRESULT hr = S_OK;
        if (shutDown_) {
            hr = MF_E_SHUTDOWN;
        } else if (subscriber_ != nullptr) {
            hr = subscriber_->Callback() == callback && subscriber_->GetStateNoAddRef() != state
                     ? MF_E_MULTIPLE_BEGIN
                     : MF_E_MULTIPLE_SUBSCRIBERS;
        } else {
            subscriber_ = new (std::nothrow) EventRequest(callback, state);
            hr = subscriber_ != nullptr ? NotifyLocked() : E_OUTOFMEMORY;
        }
        ReleaseSRWLockExclusive(&lock_);
        return hr;
    }

    STDMETHODIMP EndGetEvent(IMFAsyncResult* result, IMFMediaEvent** event) override
    {
        if (result == nullptr || event == nullptr)
            return E_POINTER;
        *event = nullptr;
        EventRequest* done = nullptr;
        AcquireSRWLockExclusive(&lock_);
        HRESULT hr = S_OK;
        if (shutDown_) {
            hr = MF_E_SHUTDOWN;
        } else if (subscriber_ == nullptr || result != static_cast<IMFAsyncResult*>(subscriber_) || !notified_) {
            hr = E_INVALIDARG;
        } else {
            *event = events_.front();
            events_.pop_front();
            done = subscriber_;
            subscriber_ = nullptr;
            notified_ = false;
        }
        ReleaseSRWLockExclusive(&lock_);
        if (done != nullptr)
            done->Release();
        return hr;
    }

    STDMETHODIMP QueueEvent(IMFMediaEvent* event) override
    {
        if (event == nullptr)
            return E_POINTER;
        AcquireSRWLockExclusive(&lock_);
        HRESULT hr = shutDown_ ? MF_E_SHUTDOWN : S_OK;
        if (SUCCEEDED(hr)) {
            try {
                events_.push_back(event);
                event->AddRef();
            } catch (const std::bad_alloc&) {
                hr = E_OUTOFMEMORY;
            }
        }
        if (SUCCEEDED(hr))
            hr = NotifyLocked();
        ReleaseSRWLockExclusive(&lock_);
        if (SUCCEEDED(hr))
            WakeAllConditionVariable(&arrived_);
        return hr;
    }

    STDMETHODIMP QueueEventParamVar(MediaEventType type, REFGUID extendedType, HRESULT status,
                                    const PROPVARIANT* value) override
    {
        IMFMediaEvent* event = nullptr;
        HRESULT hr = MFCreateMediaEvent(type, extendedType, status, value, &event);
        if (FAILED(hr))
            return hr;
        hr = QueueEvent(event);
        event->Release();
        return hr;
    }

    STDMETHODIMP QueueEventParamUnk(MediaEventType type, REFGUID extendedType, HRESULT status,
                                    IUnknown* unknown) override
    {
        PROPVARIANT value;
        PropVariantInit(&value);
        value.vt = VT_UNKNOWN;
        value.punkVal = unknown;
        return QueueEventParamVar(type, extendedType, status, &value);
    }

    STDMETHODIMP Shutdown() override
    {
        std::deque<IMFMediaEvent*> events;
        EventRequest* subscriber = nullptr;
        AcquireSRWLockExclusive(&lock_);
        shutDown_ = true;
        events.swap(events_);
        subscriber = subscriber_;
        subscriber_ = nullptr;
        notified_ = false;
        ReleaseSRWLockExclusive(&lock_);
        WakeAllConditionVariable(&arrived_);
        // A subscriber not yet called is let go without a call.
        dispatcher_.Stop();
        for (IMFMediaEvent* event : events)
            event->Release();
        if (subscriber != nullptr)
            subscriber->Release();
        return S_OK;
    }

private:
    ~TransformEventQueue() override { Shutdown(); }

    // The subscriber is called once an event waits for it.
    HRESULT NotifyLocked()
    {
        if (subscriber_ == nullptr || notified_ || events_.empty())
            return S_OK;
        const HRESULT hr = dispatcher_.Post(subscriber_->Callback(), subscriber_);
        notified_ = SUCCEEDED(hr);
        return hr;
    }

    SRWLOCK lock_;
    CONDITION_VARIABLE arrived_;
    std::deque<IMFMediaEvent*> events_;
    EventRequest* subscriber_ = nullptr;
    bool notified_ = false;  // its callback is posted and its event waits at the front
    bool shutDown_ = false;
    SerialWorker dispatcher_;
};

}  // namespace

HRESULT CreateTransformEventQueue(IMFMediaEventQueue** queue)
{
    if (queue == nullptr)
        return E_POINTER;
    *queue = new (std::nothrow) TransformEventQueue();
    return *queue != nullptr ? S_OK : E_OUTOFMEMORY;
}
