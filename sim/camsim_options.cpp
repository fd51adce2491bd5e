/*
 * Turns the command line into an Options value and supplies the texts and process figures that
 * camsim prints. ParseOptions looks each argument up in a single table and calls that row's
 * handler, which checks the value, stores it and returns true, or fills the error text and returns
 * false. UsageText walks the same table, so a new row is parsed and documented at once.
 * SampleProcess reads memory and handle counts, falling back to the system-wide handle table, and
 * HresultText and Narrow produce printable text.
 */
#include "sim/camsim_options.h"

#include <mferror.h>
#include <psapi.h>
#include <winternl.h>

#include <cstdio>
#include <cwchar>

namespace CamSim {

namespace {

constexpr double kFrameRate = 30;
constexpr uint64_t kDefaultFrames = 90;
// A week of frames: longer runs are not sessions a camera component sees.
constexpr double kMaxSeconds = 7 * 24 * 3600.0;
// 604800 seconds at 30 frames each make 18144000 frames, so --frames and --seconds share the same
// ceiling.
constexpr uint64_t kMaxFrames = static_cast<uint64_t>(kMaxSeconds * kFrameRate);
// The message in Size spells this limit out as 16384, so the two have to change together.
constexpr uint32_t kMaxSide = 16384;

// Returns false so that a handler can store its message and leave in a single return statement.
// The error pointer must not be null.
bool Fail(std::string* error, const std::string& message)
{
    *error = message;
    return false;
}

bool Seconds(const wchar_t* value, Options* options, std::string* error)
{
    wchar_t* end = nullptr;
    const double s = std::wcstod(value, &end);
    // Written as !(s > 0) so that NaN, which wcstod accepts as text, is refused along with zero
    // and negatives; infinity fails the upper bound. The end pointer catches both an empty number
    // and trailing characters such as "3s".
    if (end == value || *end != 0 || !(s > 0) || s > kMaxSeconds)
        return Fail(error, "--seconds takes a number of seconds above 0 and up to a week, not \"" + Narrow(value) + "\"");
    options->seconds = s;
    return true;
}

bool Frames(const wchar_t* value, Options* options, std::string* error)
{
    wchar_t* end = nullptr;
    const unsigned long long n = std::wcstoull(value, &end, 10);
    // wcstoull takes a signed number and wraps a negative one into a large unsigned value, so a
    // leading sign is refused by its character. A number too big for 64 bits comes back as the
    // maximum and fails the upper bound.
    if (end == value || *end != 0 || value[0] == L'-' || value[0] == L'+' || n == 0 || n > kMaxFrames)
        return Fail(error, "--frames takes a count from 1 to " + std::to_string(kMaxFrames) + ", not \"" +
                               Narrow(value) + "\"");
    options->frames = n;
    return true;
}

bool Size(const wchar_t* value, Options* options, std::string* error)
{
    unsigned w = 0, h = 0;
    int used = 0;
    // %n stores how many characters were consumed and does not add to the result, so 2 means that
    // both numbers were read. For "1920x1080" it stores 9, where the terminator stands;
    // "1920x1080p" leaves the p there and is refused.
    if (std::swscanf(value, L"%ux%u%n", &w, &h, &used) != 2 || value[used] != 0 || value[0] == L'-' || w == 0 ||
        h == 0 || w > kMaxSide || h > kMaxSide || w % 2 != 0 || h % 2 != 0)
        return Fail(error, "--size takes WIDTHxHEIGHT, even sides up to 16384 (1920x1080), not \"" + Narrow(value) +
                               "\"");
    options->width = w;
    options->height = h;
    return true;
}

bool Out(const wchar_t* value, Options* options, std::string* error)
{
    // An empty folder is how Options says that none was given, so it is not accepted as a value.
    if (value[0] == 0)
        return Fail(error, "--out takes a folder");
    options->out = value;
    return true;
}

bool SceneFile(const wchar_t* value, Options* options, std::string* error)
{
    std::string why;
    // The loader gets the scene inside the options directly, while hasScene and the file name are
    // set only once it has succeeded.
    if (!qvsim::LoadSceneFile(Narrow(value), &options->scene, &why))
        return Fail(error, "--scene " + Narrow(value) + ": " + why);
    options->hasScene = true;
    options->sceneFile = value;
    return true;
}

bool Plot(const wchar_t* value, Options* options, std::string* error)
{
    if (value[0] == 0)
        return Fail(error, "--plot takes a file");
    options->plot = value;
    return true;
}

bool Stills(const wchar_t* value, Options* options, std::string* error)
{
    // These two are matched against the whole value, so "hdr,plain" falls through to the list
    // below and is refused there. The list of ordinary stills is emptied because an enhanced still
    // is taken alone.
    if (std::wcscmp(value, L"hdr") == 0 || std::wcscmp(value, L"ull") == 0) {
        options->enhanced = Narrow(value);
        options->stills.clear();
        return true;
    }
    std::vector<bool> stills;
    const std::wstring list = value;
    size_t start = 0;
    // Cuts the list at its commas. "plain,flash" finds the comma at 5, takes "plain", restarts at
    // 6, takes "flash" and stops as no comma follows. An empty item, as in "plain,", matches
    // neither name and is refused. The result is kept in a local list until the whole value has
    // passed.
    for (;;) {
        const size_t comma = list.find(L',', start);
        const std::wstring item = list.substr(start, comma == std::wstring::npos ? std::wstring::npos : comma - start);
        if (item == L"plain")
            stills.push_back(false);
        else if (item == L"flash")
            stills.push_back(true);
        else
            return Fail(error, "--still takes plain, flash or a list of them (plain,flash), or hdr or ull alone, not \"" + Narrow(value) +
                                   "\"");
        if (comma == std::wstring::npos)
            break;
        start = comma + 1;
    }
    if (stills.size() > 4)
        return Fail(error, "--still takes at most four stills");
    options->stills = stills;
    return true;
}

bool StillSizes(const wchar_t* value, Options* options, std::string* error)
{
    // The JPEG sizes the image pin offers: the preview's and the sensor's full size.
    constexpr Options::StillSize kOffered[] = {{1920, 1080}, {4208, 3120}};
    std::vector<Options::StillSize> sizes;
    const std::wstring list = value;
    size_t start = 0;
    for (;;) {
        const size_t comma = list.find(L',', start);
        const std::wstring item = list.substr(start, comma == std::wstring::npos ? std::wstring::npos : comma - start);
        bool found = false;
        // Sizes are compared as text, so only the exact spelling matches: "01920x1080" is refused.
        // A match copies the offered pair, which spares parsing the digits.
        for (const Options::StillSize& offered : kOffered) {
            if (item == std::to_wstring(offered.width) + L"x" + std::to_wstring(offered.height)) {
                sizes.push_back(offered);
                found = true;
            }
        }
        // The count is tested inside the loop, so a third size is refused as soon as it is read.
        // The same size given twice is accepted and stays in the list twice.
        if (!found || sizes.size() > 2)
            return Fail(error, "--still-size takes 1920x1080, 4208x3120 or both (1920x1080,4208x3120), not \"" +
                                   Narrow(value) + "\"");
        if (comma == std::wstring::npos)
            break;
        start = comma + 1;
    }
    options->stillSizes = sizes;
    return true;
}

bool Stabilise(const wchar_t* value, Options* options, std::string* error)
{
    const std::wstring v = value;
    if (v != L"2" && v != L"4" && v != L"6")
        return Fail(error, "--stabilise takes the motion mode 2, 4 or 6, not \"" + Narrow(value) + "\"");
    // The comparison above leaves only one-character values, so the first digit is the entire
    // number.
    options->stabilise = static_cast<uint32_t>(v[0] - L'0');
    return true;
}

bool DeviceKindOption(const wchar_t* value, Options* options, std::string* error)
{
    const std::wstring v = value;
    if (v != L"0" && v != L"1" && v != L"2" && v != L"9")
        return Fail(error, "--device-kind takes 0, 1, 2 or 9, not \"" + Narrow(value) + "\"");
    options->deviceKind = static_cast<int32_t>(v[0] - L'0');
    return true;
}

// A switch: its table row has no value name, so ParseOptions passes a null value, which must not
// be read.
bool Control(const wchar_t*, Options* options, std::string*)
{
    options->control = true;
    return true;
}

bool Rotate(const wchar_t* value, Options* options, std::string* error)
{
    // Comparing text instead of parsing a number refuses forms such as "+90" or "090". The default
    // of -1 cannot be reached from the command line.
    for (int32_t degrees : {0, 90, 180, 270})
        if (std::wcscmp(value, std::to_wstring(degrees).c_str()) == 0) {
            options->rotate = degrees;
            return true;
        }
    return Fail(error, "--rotate takes 0, 90, 180 or 270, not \"" + Narrow(value) + "\"");
}

bool Help(const wchar_t*, Options* options, std::string*)
{
    options->help = true;
    return true;
}

// Rows appear in the usage in this order. A null second field marks a switch, which consumes no
// further argument; with any other row the next argument is taken as its value.
const Option kOptions[] = {
    {L"--seconds", "S", "length of the preview and video session in seconds (default 3)", Seconds},
    {L"--frames", "N", "frames per pin in place of --seconds", Frames},
    {L"--size", "WxH", "preview and video frame size (default 1920x1080; the pins offer 640x480, 1280x720, 1920x1080)",
     Size},
    {L"--out", "DIR", "folder for the still's files, made when missing (default: beside camsim)", Out},
    {L"--scene", "FILE", "the pins show the camera model of this scene (default: the test scene)", SceneFile},
    {L"--plot", "FILE", "draw the 3A figures against the scene's truth into an SVG file", Plot},
    {L"--still", "LIST", "the stills after the session: plain, flash (the flash on, through the capture states) or "
     "a list such as plain,flash (default plain); or hdr (the backlit window, three exposures merged) or ull (5 lux, "
     "three frames merged) alone", Stills},
    {L"--still-size", "LIST", "the size of the stills: 1920x1080 (default), 4208x3120 (the sensor's full size) or "
     "both (1920x1080,4208x3120), each still taken at each size; prints each still's time from the request to the "
     "JPEG written", StillSizes},
    {L"--stabilise", "MODE", "video stabilisation in motion mode 2, 4 or 6: the DvsNumAxis setting for the session, "
     "the driver's feature on, the video pin warped by the engine's morph tables; prints the video's residual "
     "jitter before and after (with a scene)", Stabilise},
    {L"--device-kind", "N", "the module the driver reports: 0 the main camera (default), 1 or 2 a sensor with its "
     "own ISP (the engine forwards its controls to the module), 9 an RGB-IR camera (the infrared channel's engine "
     "beside the colour one)", DeviceKindOption},
    {L"--control", nullptr, "after the session, use the control interfaces as an application would (EV +1, exposure "
     "lock, a white-balance preset, manual focus, the makernote) and print what each answered and changed", Control},
    {L"--rotate", "DEG", "the device turned 0, 90, 180 or 270 degrees clockwise, as its accelerometer reports "
     "(the camera sees the scene turned, and the face search turns with the device)", Rotate},
    {L"--help", nullptr, "this text", Help},
};

}  // namespace

// An explicit frame count wins over seconds, and with neither the session has 90 frames, which is
// 3 seconds.
uint64_t Options::SessionFrames() const
{
    if (frames != 0)
        return frames;
    if (seconds > 0) {
        // Rounds to the nearest frame: 2.5 s gives 75. A length of 0.01 s comes to 0.8 after the
        // half is added and truncates to 0, which is raised to 1 so that a session has at least
        // one frame.
        const uint64_t n = static_cast<uint64_t>(seconds * kFrameRate + 0.5);
        return n == 0 ? 1 : n;
    }
    return kDefaultFrames;
}

const Option* OptionTable(size_t* count)
{
    *count = sizeof kOptions / sizeof kOptions[0];
    return kOptions;
}

// Works from left to right and stops at the first error, so after a false return the options may
// hold the values of the earlier arguments. --help only sets its flag; the arguments behind it are
// still checked.
bool ParseOptions(int argc, const wchar_t* const* argv, Options* options, std::string* error)
{
    size_t count = 0;
    const Option* table = OptionTable(&count);
    for (int i = 1; i < argc; ++i) {
        const Option* option = nullptr;
        for (size_t k = 0; k < count && option == nullptr; ++k)
            if (std::wcscmp(argv[i], table[k].name) == 0)
                option = &table[k];
        if (option == nullptr)
            return Fail(error, "unknown option \"" + Narrow(argv[i]) + "\" (camsim --help lists them)");
        const wchar_t* value = nullptr;
        if (option->value != nullptr) {
            if (i + 1 >= argc)
                return Fail(error, Narrow(option->name) + " needs a value: " + Narrow(option->name) + " " +
                                       option->value);
            // The next argument is taken whatever it looks like: "--out --plot" names a folder
            // "--plot". Advancing i keeps the loop from reading the value as an option.
            value = argv[++i];
        }
        if (!option->apply(value, options, error))
            return false;
    }
    // Checked after the loop, so that the order in which the two were given does not matter.
    if (options->seconds > 0 && options->frames != 0)
        return Fail(error, "--seconds and --frames both set the session's length: give one");
    return true;
}

std::string UsageText()
{
    std::string text =
        "usage: camsim [options]\n"
        "Plays the camera pipeline against the server under this prefix: preview and video pins together\n"
        "at 30 fps, a latency benchmark of the preview pin, then one still. Runs longer than 10 s print a\n"
        "status line every 5 s: frames in and out, dropped, latency p99, resident memory and handles.\n"
        "options:\n";
    size_t count = 0;
    const Option* table = OptionTable(&count);
    for (size_t k = 0; k < count; ++k) {
        std::string head = "  " + Narrow(table[k].name);
        if (table[k].value != nullptr)
            head += std::string(" ") + table[k].value;
        // Help starts in column 18 where the head is shorter, as with "  --device-kind N" at 17
        // characters. "  --stabilise MODE" already fills 18 and gets two spaces instead, so that
        // head and help never run together.
        if (head.size() < 18)
            head.resize(18, ' ');
        else
            head += "  ";
        text += head + table[k].help + "\n";
    }
    return text;
}

namespace {

// The handles of this process in the system's handle table; 0 when the table cannot be read.
// Wine answers the per-process count with 0, but keeps the table. The table lives outside the
// heap, so that sampling it leaves the heap's figures as they were.
uint32_t HandlesInSystemTable()
{
    using Query = LONG(WINAPI*)(SYSTEM_INFORMATION_CLASS, void*, ULONG, ULONG*);
    // Looked up by name at run time and kept in a static, so later samples skip the search.
    static const Query query = reinterpret_cast<Query>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "NtQuerySystemInformation")));
    if (query == nullptr)
        return 0;
    constexpr LONG kLengthMismatch = static_cast<LONG>(0xC0000004);
    // The table's size is not known beforehand, so the buffer starts at 1 MiB and doubles up to
    // 256 MiB while the query reports a length mismatch. Any other status ends the search.
    for (ULONG size = 1u << 20; size <= (1u << 28); size *= 2) {
        void* table = VirtualAlloc(nullptr, size, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE);
        if (table == nullptr)
            return 0;
        ULONG needed = 0;
        const LONG status = query(SystemHandleInformation, table, size, &needed);
        uint32_t count = 0;
        if (status >= 0) {
            const auto* info = static_cast<const SYSTEM_HANDLE_INFORMATION*>(table);
            const uint64_t fits = (size - offsetof(SYSTEM_HANDLE_INFORMATION, Handle)) / sizeof(SYSTEM_HANDLE_ENTRY);
            // The entry count is capped by what the buffer can hold, so the loop stays inside the
            // allocation even if the reported count is larger.
            const uint64_t entries = info->Count < fits ? info->Count : fits;
            const DWORD self = GetCurrentProcessId();
            for (uint64_t i = 0; i < entries; ++i)
                count += info->Handle[i].OwnerPid == self ? 1 : 0;
        }
        // Released before the status is judged, so success, failure and retry all give the memory
        // back. MEM_RELEASE requires a size of 0.
        VirtualFree(table, 0, MEM_RELEASE);
        if (status != kLengthMismatch)
            return status >= 0 ? count : 0;
    }
    return 0;
}

}  // namespace

// A figure that cannot be read stays 0 and no error is reported, so 0 here means unknown.
ProcessFigures SampleProcess()
{
    ProcessFigures f;
    PROCESS_MEMORY_COUNTERS counters = {};
    counters.cb = sizeof counters;
    if (GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof counters))
        f.residentBytes = counters.WorkingSetSize;
    DWORD handles = 0;
    // A count of zero is treated like a failed call, and both lead to the slower walk through the
    // system's table.
    if (GetProcessHandleCount(GetCurrentProcess(), &handles) && handles != 0)
        f.handles = handles;
    else
        f.handles = HandlesInSystemTable();
    return f;
}

std::string HresultText(HRESULT hr)
{
    struct Name {
        HRESULT hr;
        const char* name;
    };
    static const Name kNames[] = {
        {S_OK, "S_OK"},
        {S_FALSE, "S_FALSE"},
        {E_POINTER, "E_POINTER"},
        {E_INVALIDARG, "E_INVALIDARG"},
        {E_OUTOFMEMORY, "E_OUTOFMEMORY"},
        {E_NOTIMPL, "E_NOTIMPL"},
        {E_NOINTERFACE, "E_NOINTERFACE"},
        {E_FAIL, "E_FAIL"},
        {E_UNEXPECTED, "E_UNEXPECTED"},
        {E_ACCESSDENIED, "E_ACCESSDENIED"},
        {E_HANDLE, "E_HANDLE"},
        {E_ABORT, "E_ABORT"},
        {REGDB_E_CLASSNOTREG, "REGDB_E_CLASSNOTREG"},
        {CLASS_E_NOAGGREGATION, "CLASS_E_NOAGGREGATION"},
        {CO_E_NOTINITIALIZED, "CO_E_NOTINITIALIZED"},
        {HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND), "HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND)"},
        {HRESULT_FROM_WIN32(ERROR_PATH_NOT_FOUND), "HRESULT_FROM_WIN32(ERROR_PATH_NOT_FOUND)"},
        {HRESULT_FROM_WIN32(ERROR_ACCESS_DENIED), "HRESULT_FROM_WIN32(ERROR_ACCESS_DENIED)"},
        {HRESULT_FROM_WIN32(ERROR_NOT_SUPPORTED), "HRESULT_FROM_WIN32(ERROR_NOT_SUPPORTED)"},
        {HRESULT_FROM_WIN32(ERROR_SET_NOT_FOUND), "HRESULT_FROM_WIN32(ERROR_SET_NOT_FOUND)"},
        {HRESULT_FROM_WIN32(ERROR_DISK_FULL), "HRESULT_FROM_WIN32(ERROR_DISK_FULL)"},
        {HRESULT_FROM_WIN32(ERROR_TIMEOUT), "HRESULT_FROM_WIN32(ERROR_TIMEOUT)"},
        {MF_E_INVALIDMEDIATYPE, "MF_E_INVALIDMEDIATYPE"},
        {MF_E_INVALIDSTREAMNUMBER, "MF_E_INVALIDSTREAMNUMBER"},
        {MF_E_INVALIDTYPE, "MF_E_INVALIDTYPE"},
        {MF_E_NOTACCEPTING, "MF_E_NOTACCEPTING"},
        {MF_E_NO_MORE_TYPES, "MF_E_NO_MORE_TYPES"},
        {MF_E_TRANSFORM_TYPE_NOT_SET, "MF_E_TRANSFORM_TYPE_NOT_SET"},
        {MF_E_TRANSFORM_NEED_MORE_INPUT, "MF_E_TRANSFORM_NEED_MORE_INPUT"},
        {MF_E_TRANSFORM_ASYNC_LOCKED, "MF_E_TRANSFORM_ASYNC_LOCKED"},
        {MF_E_SHUTDOWN, "MF_E_SHUTDOWN"},
        {MF_E_UNEXPECTED, "MF_E_UNEXPECTED"},
        {MF_E_ATTRIBUTENOTFOUND, "MF_E_ATTRIBUTENOTFOUND"},
        {MF_E_INVALIDREQUEST, "MF_E_INVALIDREQUEST"},
        {MF_E_NOT_INITIALIZED, "MF_E_NOT_INITIALIZED"},
        {MF_E_BUFFERTOOSMALL, "MF_E_BUFFERTOOSMALL"},
        {MF_E_NOT_FOUND, "MF_E_NOT_FOUND"},
        {MF_E_HW_MFT_FAILED_START_STREAMING, "MF_E_HW_MFT_FAILED_START_STREAMING"},
    };
    char hex[16];
    std::snprintf(hex, sizeof hex, "0x%08lx", static_cast<unsigned long>(hr));
    // The first match wins, so order matters for codes with two names: 0x80070005 is both
    // E_ACCESSDENIED and HRESULT_FROM_WIN32(ERROR_ACCESS_DENIED), and prints as the former because
    // it stands earlier.
    for (const Name& n : kNames)
        if (n.hr == hr)
            return std::string(hex) + " " + n.name;
    return hex;
}

std::string Narrow(const std::wstring& text)
{
    // WideCharToMultiByte treats a source length of 0 as an error, so empty text is answered here.
    if (text.empty())
        return std::string();
    // The first call has no output buffer and only returns the number of bytes needed; the second
    // one fills a string of that size. The length is passed explicitly, so no terminator is
    // counted. If the conversion fails, n is 0 and the result is empty.
    const int n = WideCharToMultiByte(CP_ACP, 0, text.c_str(), static_cast<int>(text.size()), nullptr, 0, nullptr,
                                      nullptr);
    std::string s(n > 0 ? static_cast<size_t>(n) : 0, '\0');
    if (n > 0)
        WideCharToMultiByte(CP_ACP, 0, text.c_str(), static_cast<int>(text.size()), &s[0], n, nullptr, nullptr);
    return s;
}

}  // namespace CamSim
