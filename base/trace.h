// Software-trace provider of the COM layer over the platform's event tracing. The trace
// controller enables it with a level and flags; records below them cost one test.
#pragma once

#include <windows.h>

namespace Trace {

enum Level : UCHAR { kError = 2, kWarning = 3, kInfo = 4, kVerbose = 5 };

extern const GUID kControlGuid;  // {28EE579B-CF67-43B6-9D19-8930E7AAA131}

ULONG Register(HINSTANCE module);
void UnregisterAll();
bool IsRegistered();
bool Enabled(UCHAR level, ULONG flags);
void Write(UCHAR level, ULONG flags, const char* format, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 3, 4)))
#endif
    ;

}  // namespace Trace
