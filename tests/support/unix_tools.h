// Wine tests that check their output with Unix programs (exiftool, exiv2, djpeg): the paths,
// files and runs they share.
#pragma once

#include <windows.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace qv_test {

// Wine numbers processes per prefix, so sessions running side by side share process ids: the
// tag carries the start time as well.
inline const std::string& RunTag()
{
    static const std::string tag = std::to_string(GetCurrentProcessId()) + "_" + std::to_string(GetTickCount64());
    return tag;
}

// The Windows name of a Unix path, through the Z: drive.
inline std::string WinPath(const std::string& unix)
{
    std::string p = "Z:" + unix;
    for (char& c : p)
        if (c == '/')
            c = '\\';
    return p;
}

// The whole file, or nothing when it cannot be opened.
inline std::vector<uint8_t> ReadWinFile(const std::string& path)
{
    std::vector<uint8_t> out;
    HANDLE f = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_EXISTING, 0, nullptr);
    if (f == INVALID_HANDLE_VALUE)
        return out;
    out.resize(GetFileSize(f, nullptr));
    DWORD got = 0;
    ReadFile(f, out.data(), DWORD(out.size()), &got, nullptr);
    out.resize(got);
    CloseHandle(f);
    return out;
}

inline bool WriteWinFile(const std::string& path, const std::vector<uint8_t>& bytes)
{
    HANDLE f = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    if (f == INVALID_HANDLE_VALUE)
        return false;
    DWORD written = 0;
    const BOOL ok = WriteFile(f, bytes.data(), DWORD(bytes.size()), &written, nullptr);
    CloseHandle(f);
    return ok && written == bytes.size();
}

struct UnixRun {
    int status = -1;
    std::string out;
};

// Runs a shell script on the Unix side; its output and status land in files named from
// `base` (a Unix path prefix whose folder exists). Wine starts a Unix program but cannot wait
// for it: the script writes its status last, and that file is waited for.
inline UnixRun RunUnix(const std::string& script, const std::string& base)
{
    static int serial = 0;
    const std::string tag = base + std::to_string(++serial);
    const std::string out = tag + ".out", status = tag + ".status";
    std::string cmd = "Z:\\bin\\sh -c \"( " + script + " ) > " + out + " 2>&1; echo $? > " + status + ".tmp; mv " +
                      status + ".tmp " + status + "\"";
    STARTUPINFOA si = {};
    si.cb = sizeof(si);
    PROCESS_INFORMATION pi = {};
    UnixRun r;
    if (!CreateProcessA(nullptr, &cmd[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) {
        r.out = "sh does not start";
        return r;
    }
    CloseHandle(pi.hProcess);
    CloseHandle(pi.hThread);
    for (int tries = 0; tries < 6000; ++tries) {
        const std::vector<uint8_t> s = ReadWinFile(WinPath(status));
        if (!s.empty()) {
            r.status = std::atoi(std::string(s.begin(), s.end()).c_str());
            const std::vector<uint8_t> o = ReadWinFile(WinPath(out));
            r.out.assign(o.begin(), o.end());
            return r;
        }
        Sleep(10);
    }
    r.out = "no status from: " + script;
    return r;
}

} // namespace qv_test
