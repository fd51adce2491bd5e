// A thread of the module's own for work that would otherwise go through the platform's work
// queues, which keep a little memory of every item they ran for as long as the queue lives (the
// shared queues live as long as the process). The thread runs in the multithreaded apartment,
// is never joined (it may be told to end from inside its own work) and keeps the module loaded
// until it has returned.
#pragma once

#include <windows.h>

namespace Worker {

// routine(context) on a new thread; on failure nothing runs and context stays the caller's.
HRESULT StartThread(void (*routine)(void* context), void* context, DWORD* threadId);

}  // namespace Worker
