/*
 * Runs a routine on a detached thread. StartThread packs the routine, its context and a module
 * reference into a heap block; once the thread exists, Run owns both, freeing the block first and
 * the reference last.
 */
#include "base/worker_thread.h"

#include <objbase.h>

#include <new>

namespace Worker {

namespace {

struct Start {
    void (*routine)(void*);
    void* context;
    HMODULE module;
};

DWORD WINAPI Run(void* parameter)
{
    const Start start = *static_cast<Start*>(parameter);
    delete static_cast<Start*>(parameter);
    const HRESULT com = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    start.routine(start.context);
    if (SUCCEEDED(com))
        CoUninitialize();
    // One call does both, because after a separate FreeLibrary the code to return to could already
    // be unloaded.
    FreeLibraryAndExitThread(start.module, 0);
    return 0;
}

}  // namespace

HRESULT StartThread(void (*routine)(void* context), void* context, DWORD* threadId)
{
    if (routine == nullptr)
        return E_POINTER;
    HMODULE module = nullptr;
    // With this flag alone, the call also adds a reference to the module containing Run.
    if (!GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS,
                            reinterpret_cast<LPCWSTR>(reinterpret_cast<void*>(&Run)), &module))
        return HRESULT_FROM_WIN32(GetLastError());
    Start* start = new (std::nothrow) Start{routine, context, module};
    if (start == nullptr) {
        FreeLibrary(module);
        return E_OUTOFMEMORY;
    }
    DWORD id = 0;
    HANDLE thread = CreateThread(nullptr, 0, &Run, start, 0, &id);
    if (thread == nullptr) {
        // Read before the cleanup calls, which could change the last error.
        const HRESULT hr = HRESULT_FROM_WIN32(GetLastError());
        delete start;
        FreeLibrary(module);
        return hr;
    }
    CloseHandle(thread);
    if (threadId != nullptr)
        *threadId = id;
    return S_OK;
}

}  // namespace Worker
