#include "plugin/serial_worker.h"

#include <mferror.h>

#include <deque>
#include <new>

#include "base/worker_thread.h"

namespace {

struct Item {
    IMFAsyncCallback* callback;
    IMFAsyncResult* result;
};

void ReleaseItems(std::deque<Item>& items)
{
    for (Item& item : items) {
        item.callback->Release();
        item.result->Release();
    }
    items.clear();
}

}  // namespace

struct SerialWorker::State {
    SRWLOCK lock = SRWLOCK_INIT;
    CONDITION_VARIABLE wake = CONDITION_VARIABLE_INIT;
    std::deque<Item> items;
    bool started = false;
    bool stopped = false;
    DWORD threadId = 0;
};

SerialWorker::~SerialWorker()
{
    Stop();
}

HRESULT SerialWorker::Post(IMFAsyncCallback* callback, IMFAsyncResult* result)
{
    if (callback == nullptr || result == nullptr)
        return E_POINTER;
    if (!state_) {
        state_ = std::shared_ptr<State>(new (std::nothrow) State());
        if (!state_)
            return E_OUTOFMEMORY;
    }
    State& state = *state_;
    AcquireSRWLockExclusive(&state.lock);
    HRESULT hr = state.stopped ? MF_E_SHUTDOWN : S_OK;
    if (SUCCEEDED(hr) && !state.started) {
        auto* running = new (std::nothrow) std::shared_ptr<State>(state_);
        hr = running != nullptr ? Worker::StartThread(&SerialWorker::Run, running, &state.threadId) : E_OUTOFMEMORY;
        if (SUCCEEDED(hr))
            state.started = true;
        else
            delete running;
    }
    if (SUCCEEDED(hr)) {
        try {
            state.items.push_back({callback, result});
            callback->AddRef();
            result->AddRef();
        } catch (const std::bad_alloc&) {
            hr = E_OUTOFMEMORY;
        }
    }
    ReleaseSRWLockExclusive(&state.lock);
    if (SUCCEEDED(hr))
        WakeConditionVariable(&state.wake);
    return hr;
}

void SerialWorker::Stop()
{
    if (!state_)
        return;
    std::deque<Item> dropped;
    AcquireSRWLockExclusive(&state_->lock);
    state_->stopped = true;
    dropped.swap(state_->items);
    ReleaseSRWLockExclusive(&state_->lock);
    WakeAllConditionVariable(&state_->wake);
    ReleaseItems(dropped);
}

bool SerialWorker::OnWorkerThread() const
{
    return state_ && state_->started && GetCurrentThreadId() == state_->threadId;
}

void SerialWorker::Run(void* parameter)
{
    std::shared_ptr<State> state = std::move(*static_cast<std::shared_ptr<State>*>(parameter));
    delete static_cast<std::shared_ptr<State>*>(parameter);
    for (;;) {
        AcquireSRWLockExclusive(&state->lock);
        while (state->items.empty() && !state->stopped)
            SleepConditionVariableSRW(&state->wake, &state->lock, INFINITE, 0);
        if (state->stopped) {
            std::deque<Item> dropped;
            dropped.swap(state->items);
            ReleaseSRWLockExclusive(&state->lock);
            ReleaseItems(dropped);
            return;
        }
        const Item item = state->items.front();
        state->items.pop_front();
        ReleaseSRWLockExclusive(&state->lock);
        item.callback->Invoke(item.result);
        item.callback->Release();
        item.result->Release();
    }
}
