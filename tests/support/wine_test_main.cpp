// Test entry for the Windows build. A crash must end the process with a failure code:
// under Wine a crash handled by the default debugger could otherwise exit with 0.
#include <windows.h>

#include <gtest/gtest.h>

namespace {

LONG WINAPI TerminateOnCrash(EXCEPTION_POINTERS* info)
{
    fprintf(stderr, "unhandled exception 0x%08lx\n",
            info && info->ExceptionRecord ? info->ExceptionRecord->ExceptionCode : 0UL);
    fflush(stderr);
    TerminateProcess(GetCurrentProcess(), 99);
    return EXCEPTION_EXECUTE_HANDLER;
}

}  // namespace

int main(int argc, char** argv)
{
    SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX);
    SetUnhandledExceptionFilter(TerminateOnCrash);
    testing::InitGoogleTest(&argc, argv);
    const UINT rc = RUN_ALL_TESTS() == 0 ? 0 : 1;
    // The results are written: end here rather than through process detach, where Wine's
    // Direct3D can hang under load after a real device was used.
    fflush(stdout);
    fflush(stderr);
    TerminateProcess(GetCurrentProcess(), rc);
    return static_cast<int>(rc);
}
