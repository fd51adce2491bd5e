#include "plugin/serial_worker.h"

#include <mferror.h>
#include <objbase.h>

#include <deque>
#include <new>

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

struct SerialWorker::Start {
    std::shared_ptr<State> state;
    HMODULE module;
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
        // The thread keeps the module loaded until it has ended.
        HMODULE module = nullptr;
        if (!GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS,
                                reinterpret_cast<LPCWSTR>(reinterpret_cast<void*>(&SerialWorker::Run)), &module)) {
            hr = HRESULT_FROM_WIN32(GetLastError());
        } else {
            Start* start = new (std::nothrow) Start{state_, module};
            HANDLE thread = start != nullptr ? CreateThread(nullptr, 0, &SerialWorker::Run, start, 0, &state.threadId)
                                             : nullptr;
            if (thread == nullptr) {
                hr = start != nullptr ? HRESULT_FROM_WIN32(GetLastError()) : E_OUTOFMEMORY;
                delete start;
                FreeLibrary(module);
            } else {
                CloseHandle(thread);
                state.started = true;
            }
        }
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

DWORD WINAPI SerialWorker::Run(void* parameter)
{
    Start* start = static_cast<Start*>(parameter);
    const HMODULE module = start->module;
    {
        std::shared_ptr<State> state = std::move(start->state);
        delete start;
        const HRESULT com = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
        for (;;) {
            AcquireSRWLockExclusive(&state->lock);
            while (state->items.empty() && !state->stopped)
                SleepConditionVariableSRW(&state->wake, &state->lock, INFINITE, 0);
            if (state->stopped) {
                std::deque<Item> dropped;
                dropped.swap(state->items);
                ReleaseSRWLockExclusive(&state->lock);
                ReleaseItems(dropped);
                break;
            }
            const Item item = state->items.front();
            state->items.pop_front();
            ReleaseSRWLockExclusive(&state->lock);
            item.callback->Invoke(item.result);
            item.callback->Release();
            item.result->Release();
        }
        if (SUCCEEDED(com))
            CoUninitialize();
    }
    FreeLibraryAndExitThread(module, 0);
    return 0;
}
