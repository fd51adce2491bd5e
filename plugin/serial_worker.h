// A worker thread (base/worker_thread.h) that runs posted callbacks one after another, for the
// work of every frame: one platform work item a frame would grow without end. Items already
// queued when the worker stops are released without running.
#pragma once

#include <windows.h>
#include <mfobjects.h>

#include <memory>

class SerialWorker {
public:
    SerialWorker() = default;
    SerialWorker(const SerialWorker&) = delete;
    SerialWorker& operator=(const SerialWorker&) = delete;
    // Stops it; see Stop.
    ~SerialWorker();

    // The thread is made at the first post.
    // Invoke(result) runs on the worker's thread after the items posted before it. Both are
    // held until then. MF_E_SHUTDOWN once stopped.
    HRESULT Post(IMFAsyncCallback* callback, IMFAsyncResult* result);
    // No item runs after it returns, except the one running now, which is not waited for: its
    // callback's owner cuts it off (it may be the caller's own thread). The thread ends by itself.
    void Stop();
    // True on the worker's own thread.
    bool OnWorkerThread() const;

private:
    struct State;
    static void Run(void* parameter);

    std::shared_ptr<State> state_;
};
