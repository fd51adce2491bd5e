// A Media Foundation callback that runs one member of its target on a work queue. The queue
// keeps the callback alive after the target is gone: Detach cuts it off, waits until an item
// that is already running has returned, and every later item returns at once.
#pragma once

#include <windows.h>
#include <mfapi.h>
#include <mfidl.h>

#include "base/one_interface.h"

template <class T>
class AsyncCallback final : public OneInterface<IMFAsyncCallback> {
public:
    using Method = HRESULT (T::*)(IMFAsyncResult* result);

    AsyncCallback(T* target, Method method, DWORD queue) : target_(target), method_(method), queue_(queue)
    {
        InitializeSRWLock(&lock_);
        InitializeConditionVariable(&idle_);
    }

    STDMETHODIMP GetParameters(DWORD* flags, DWORD* queue) override
    {
        if (flags == nullptr || queue == nullptr)
            return E_POINTER;
        *flags = 0;
        *queue = queue_;
        return S_OK;
    }

    STDMETHODIMP Invoke(IMFAsyncResult* result) override
    {
        AcquireSRWLockExclusive(&lock_);
        T* target = target_;
        if (target != nullptr) {
            ++running_;
            runner_ = GetCurrentThreadId();
        }
        ReleaseSRWLockExclusive(&lock_);
        if (target == nullptr)
            return S_OK;
        const HRESULT hr = (target->*method_)(result);
        AcquireSRWLockExclusive(&lock_);
        if (--running_ == 0)
            runner_ = 0;
        ReleaseSRWLockExclusive(&lock_);
        WakeAllConditionVariable(&idle_);
        return hr;
    }

    // From the target's destructor. An item of this callback that is running on the calling
    // thread itself is not waited for.
    void Detach()
    {
        AcquireSRWLockExclusive(&lock_);
        target_ = nullptr;
        while (running_ > 0 && runner_ != GetCurrentThreadId())
            SleepConditionVariableSRW(&idle_, &lock_, INFINITE, 0);
        ReleaseSRWLockExclusive(&lock_);
    }

private:
    ~AsyncCallback() override = default;

    SRWLOCK lock_;
    CONDITION_VARIABLE idle_;
    T* target_;
    Method method_;
    DWORD queue_;
    int running_ = 0;
    DWORD runner_ = 0;
};
