/*
 * Sends printf-style records to the platform's event tracing while a controller has the provider
 * enabled. Register hands over Control, which the platform calls to store the session's logger,
 * level and flags in atomics; Write checks these through Enabled before it formats anything.
 * UnregisterAll clears them again.
 */
#include "base/trace.h"

#include <evntrace.h>

#include <atomic>
#include <cstdarg>
#include <cstdio>

namespace Trace {

const GUID kControlGuid = {0x28ee579b, 0xcf67, 0x43b6, {0x9d, 0x19, 0x89, 0x30, 0xe7, 0xaa, 0xa1, 0x31}};

namespace {

std::atomic<TRACEHANDLE> g_registration{0};
std::atomic<TRACEHANDLE> g_logger{0};
std::atomic<UCHAR> g_level{0};
std::atomic<ULONG> g_flags{0};
std::atomic<USHORT> g_messageNumber{0};
TRACE_GUID_REGISTRATION g_traceClass = {&kControlGuid, nullptr};

ULONG WINAPI Control(WMIDPREQUESTCODE code, PVOID, ULONG*, PVOID buffer)
{
    switch (code) {
    case WMI_ENABLE_EVENTS: {
        TRACEHANDLE logger = GetTraceLoggerHandle(buffer);
        g_level = GetTraceEnableLevel(logger);
        g_flags = GetTraceEnableFlags(logger);
        // Stored last: Enabled tests the logger first, so once it sees one, the level and flags
        // are in place.
        g_logger = logger;
        return ERROR_SUCCESS;
    }
    case WMI_DISABLE_EVENTS:
        g_logger = 0;
        g_level = 0;
        g_flags = 0;
        return ERROR_SUCCESS;
    default:
        return ERROR_INVALID_PARAMETER;
    }
}

}  // namespace

ULONG Register(HINSTANCE)
{
    if (g_registration != 0)
        return ERROR_SUCCESS;
    TRACEHANDLE handle = 0;
    ULONG status = RegisterTraceGuidsW(Control, nullptr, &kControlGuid, 1, &g_traceClass, nullptr,
                                       nullptr, &handle);
    if (status == ERROR_SUCCESS)
        g_registration = handle;
    return status;
}

void UnregisterAll()
{
    // The exchange lets only one of several concurrent callers unregister the handle.
    TRACEHANDLE handle = g_registration.exchange(0);
    if (handle != 0)
        UnregisterTraceGuids(handle);
    g_logger = 0;
    g_level = 0;
    g_flags = 0;
    g_messageNumber = 0;
}

bool IsRegistered() { return g_registration != 0; }

bool Enabled(UCHAR level, ULONG flags)
{
    // One shared bit is enough: with g_flags 6, flags 2 passes and 1 does not.
    return g_logger != 0 && level <= g_level && (flags == 0 || (g_flags & flags) != 0);
}

void Write(UCHAR level, ULONG flags, const char* format, ...)
{
    if (!Enabled(level, flags))
        return;
    char text[512];
    va_list args;
    va_start(args, format);
    int n = vsnprintf(text, sizeof(text), format, args);
    va_end(args);
    if (n < 0)
        return;
    // vsnprintf returns the untruncated length: 10 characters go out as 11 bytes with the
    // terminator, 600 as the 512 that fit.
    size_t size = static_cast<size_t>(n) < sizeof(text) ? static_cast<size_t>(n) + 1 : sizeof(text);
    TraceMessage(g_logger, TRACE_MESSAGE_SEQUENCE | TRACE_MESSAGE_GUID, const_cast<GUID*>(&kControlGuid),
                 ++g_messageNumber, text, size, nullptr);
}

}  // namespace Trace
