// camsim's video through the engine's stabilisation: the handheld pan run twice, once with the
// driver's stabilisation off and once on (motion mode 4). The video pin's frames are steadier
// with it on: its warped frames shake less than the plain run's, whose shake is the one the
// stabilised run measured on its frames before the warp.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "support/unix_tools.h"

namespace {

std::wstring Wide(const std::string& s)
{
    return std::wstring(s.begin(), s.end());
}

std::wstring BesideThisTest(const wchar_t* file)
{
    wchar_t path[MAX_PATH] = {};
    const DWORD n = GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::wstring s(path, n);
    return s.substr(0, s.find_last_of(L"\\/") + 1) + file;
}

// Runs camsim to its end with its output in `log`; its exit code, -1 when it did not finish.
int RunCamsim(const std::wstring& arguments, const std::wstring& log)
{
    SECURITY_ATTRIBUTES inherit = {sizeof(inherit), nullptr, TRUE};
    HANDLE out = CreateFileW(log.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit, CREATE_ALWAYS,
                             FILE_ATTRIBUTE_NORMAL, nullptr);
    if (out == INVALID_HANDLE_VALUE)
        return -1;
    std::wstring cmd = L"\"" + BesideThisTest(L"camsim.exe") + L"\" " + arguments;
    STARTUPINFOW si = {};
    si.cb = sizeof(si);
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdOutput = out;
    si.hStdError = out;
    si.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    PROCESS_INFORMATION pi = {};
    DWORD code = static_cast<DWORD>(-1);
    if (CreateProcessW(nullptr, &cmd[0], nullptr, nullptr, TRUE, 0, nullptr, nullptr, &si, &pi)) {
        if (WaitForSingleObject(pi.hProcess, 540000) == WAIT_OBJECT_0)
            GetExitCodeProcess(pi.hProcess, &code);
        else
            TerminateProcess(pi.hProcess, 1);
        CloseHandle(pi.hThread);
        CloseHandle(pi.hProcess);
    }
    CloseHandle(out);
    return static_cast<int>(code);
}

std::string ReadAll(const std::wstring& path)
{
    std::string text;
    FILE* f = _wfopen(path.c_str(), L"rb");
    if (f == nullptr)
        return text;
    char chunk[4096];
    for (size_t n; (n = std::fread(chunk, 1, sizeof chunk, f)) > 0;)
        text.append(chunk, n);
    std::fclose(f);
    return text;
}

// The line that begins with `head`; empty without one.
std::string LineOf(const std::string& text, const std::string& head)
{
    const size_t at = text.find(head);
    if (at == std::string::npos)
        return std::string();
    return text.substr(at, text.find('\n', at) - at);
}

TEST(CamsimStabilisation, TheShakyPansVideoIsSteadierWithStabilisationOnThanOff)
{
    const std::string dir = "/tmp/qv_camsim_stabilisation_" + qv_test::RunTag();
    const std::wstring out = Wide(qv_test::WinPath(dir));
    const std::wstring scene = Wide(qv_test::WinPath(QV_SCENE_DIR "/handheld_pan.json"));
    const std::wstring common = L"--frames 150 --size 1280x720 --scene " + scene + L" --out " + out;
    CreateDirectoryW(out.c_str(), nullptr);
    const std::wstring offLog = out + L"\\off.txt", onLog = out + L"\\on.txt";

    ASSERT_EQ(RunCamsim(common, offLog), 0) << ReadAll(offLog);
    ASSERT_EQ(RunCamsim(common + L" --stabilise 4", onLog), 0) << ReadAll(onLog);

    const std::string off = LineOf(ReadAll(offLog), "camsim: video: residual jitter");
    const std::string on = LineOf(ReadAll(onLog), "camsim: video stabilisation: residual jitter");
    ASSERT_FALSE(off.empty());
    ASSERT_FALSE(on.empty());
    std::printf("%s\n%s\n", off.c_str(), on.c_str());
    double plain = 0, before = 0, after = 0;
    unsigned long long warped = 0;
    ASSERT_EQ(std::sscanf(off.c_str(), "camsim: video: residual jitter %lf px", &plain), 1);
    ASSERT_EQ(std::sscanf(on.c_str(), "camsim: video stabilisation: residual jitter %lf px before, %lf px after",
                          &before, &after),
              2);
    const size_t at = on.find("; ");
    ASSERT_NE(at, std::string::npos);
    ASSERT_EQ(std::sscanf(on.c_str() + at, "; %llu frames warped", &warped), 1);

    // The scene shakes the same in both runs; the warped frames shake at most half as much.
    EXPECT_GT(plain, 1.0);
    EXPECT_NEAR(before, plain, 0.25 * plain);
    EXPECT_GT(warped, 100u);
    EXPECT_LT(2.0 * after, plain);
}

}  // namespace
