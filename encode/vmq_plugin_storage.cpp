#include "encode/vmq_plugin_storage.h"

#include <cstdio>
#include <cstring>
#include <cwchar>
#include <memory>

#include "encode/vmq_dispatcher.h"

namespace VMQ {

namespace {

const wchar_t kDispatchPath[] = L"Software\\Vemor\\Pixmor\\Dispatch";
const wchar_t kPluginPath[] = L"Software\\Vemor\\Pixmor\\Plugin";
constexpr uint32_t kPluginTypeAudioDecoder = 5;
constexpr uint32_t kPluginTypeAudioEncoder = 6;

bool QueryDword(const RegistryKey& key, const wchar_t* name, DWORD* out)
{
    DWORD size = sizeof(DWORD);
    return key.Query(name, REG_DWORD, out, &size) && size == sizeof(DWORD);
}

void SetApiVersion(PluginDescriptionRecord* r, uint32_t version)
{
    r->apiMinor = uint16_t(version & 0xFFFF);
    r->apiMajor = uint16_t(version >> 16);
}

// The folder part of a module's path, with its backslash; empty when the path cannot be read.
// The last error is cleared first: an error left by an earlier call must not count as this
// call's failure.
std::wstring ModuleFolderOf(HMODULE module)
{
    std::unique_ptr<wchar_t[]> path(new wchar_t[kPluginPathChars]());
    SetLastError(0);
    DWORD n = GetModuleFileNameW(module, path.get(), kPluginPathChars);
    if (GetLastError() != 0 || n == 0 || n >= kPluginPathChars)
        return std::wstring();
    std::wstring full(path.get(), n);
    size_t sep = full.rfind(L'\\');
    return sep == std::wstring::npos ? std::wstring() : full.substr(0, sep + 1);
}

bool AppendName(PluginDescriptionRecord* r, const char* name, size_t length)
{
    size_t used = wcslen(r->path);
    if (used + length >= kPluginPathChars)
        return false;
    if (length == 0)
        return true;
    int n = MultiByteToWideChar(CP_ACP, 0, name, int(length), r->path + used, int(kPluginPathChars - 1 - used));
    if (n <= 0)
        return false;
    r->path[used + n] = L'\0';
    return true;
}

}  // namespace

VMQPluginsInHive::VMQPluginsInHive(uint32_t storage, const wchar_t* dispatchSubkey, uint32_t apiVersion)
    : VMQPluginStorageBase(apiVersion)
{
    if (storage > 1)
        return;
    HKEY root = storage == 0 ? HKEY_CURRENT_USER : HKEY_LOCAL_MACHINE;
    RegistryKey key;
    if (dispatchSubkey) {
        if (!key.Open(root, kDispatchPath, kRegistryRead) || !key.Open(key, dispatchSubkey, kRegistryRead) ||
            !key.Open(key, L"Plugin", kRegistryRead))
            return;
    } else if (!key.Open(root, kPluginPath, kRegistryRead)) {
        return;
    }
    DWORD count = 0;
    if (!key.QueryInfo(&count))
        return;
    Assign(count);
    ReadEntries(key, count);
}

void VMQPluginsInHive::ReadEntries(const RegistryKey& key, uint32_t count)
{
    if (Count() < count)
        Assign(count);
    auto record = std::make_unique<PluginDescriptionRecord>();
    for (DWORD index = 0; index < count; ++index) {
        wchar_t name[256] = {};
        DWORD length = 256;
        if (!key.EnumKey(index, name, &length))
            break;
        RegistryKey entry;
        if (!entry.Open(key, name, kRegistryRead))
            continue;
        *record = PluginDescriptionRecord{};
        DWORD type = 0, codec = 0, isDefault = 0, pluginVersion = 0, apiVersion = 0;
        DWORD guidSize = sizeof(record->uid);
        DWORD pathSize = 4096;
        if (!QueryDword(entry, L"Type", &type))
            continue;
        if (!entry.Query(L"GUID", REG_BINARY, record->uid, &guidSize) || guidSize != sizeof(record->uid))
            continue;
        if (!entry.Query(L"Path", REG_SZ, record->path, &pathSize))
            continue;
        if (!QueryDword(entry, L"Default", &isDefault))
            continue;
        if (!QueryDword(entry, L"PluginVersion", &pluginVersion) || pluginVersion == 0)
            continue;
        if (!QueryDword(entry, L"APIVersion", &apiVersion))
            continue;
        if (!QueryDword(entry, L"CodecID", &codec))
            codec = 0;
        record->type = type;
        record->codecId = codec;
        record->isDefault = isDefault == 1;
        record->pluginVersion = uint16_t(pluginVersion);
        record->apiMinor = uint16_t(apiVersion & 0xFF);
        record->apiMajor = uint16_t(apiVersion >> 8);
        (*this)[index] = *record;
    }
}

VMQPluginsInFS::VMQPluginsInFS(uint32_t apiVersion) : VMQPluginStorageBase(apiVersion)
{
    std::wstring folder = ModuleFolderOf(nullptr);
    if (!folder.empty())
        Scan(folder);
}

VMQPluginsInFS::VMQPluginsInFS(uint32_t apiVersion, const std::wstring& folder) : VMQPluginStorageBase(apiVersion)
{
    Scan(folder);
}

void VMQPluginsInFS::Scan(const std::wstring& folder)
{
    if (folder.size() + 42 >= kPluginPathChars)
        return;
    WIN32_FIND_DATAW found = {};
    HANDLE search = FindFirstFileW((folder + std::wstring(32, L'?')).c_str(), &found);
    if (search == INVALID_HANDLE_VALUE)
        return;
    auto record = std::make_unique<PluginDescriptionRecord>();
    do {
        if (!(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) || wcslen(found.cFileName) != 32)
            continue;
        uint8_t uid[16] = {};
        bool named = true;
        for (int i = 0; i < 16 && named; ++i) {
            wchar_t pair[3] = {found.cFileName[2 * i], found.cFileName[2 * i + 1], L'\0'};
            unsigned value = 0;
            // A pair such as "0g" scans as 0 from its first digit alone: not a byte.
            if (swscanf(pair, L"%2x", &value) != 1 || (value == 0 && wcscmp(pair, L"00") != 0))
                named = false;
            uid[i] = uint8_t(value);
        }
        if (!named)
            continue;
        *record = PluginDescriptionRecord{};
        record->inFolder = 1;
        SetApiVersion(record.get(), apiVersion_);
        std::memcpy(record->uid, uid, sizeof(uid));
        std::wstring path = folder + found.cFileName + L"\\";
        wcsncpy(record->path, path.c_str(), kPluginPathChars - 1);
        FILE* file = _wfopen((path + L"plugin.cfg").c_str(), L"r");
        if (!file)
            continue;
        if (ReadConfig(file, record.get()) && sawPluginVersion_ && sawApiVersion_ && record->path[0] != L'\0') {
            try {
                PushBack(*record);
            } catch (...) {
            }
        }
        fclose(file);
    } while (FindNextFileW(search, &found));
    FindClose(search);
}

// False when the file is rejected.
bool VMQPluginsInFS::ReadConfig(FILE* file, PluginDescriptionRecord* record)
{
    std::unique_ptr<char[]> line(new char[4096]);
    while (fgets(line.get(), 4096, file)) {
        char* equals = std::strchr(line.get(), '=');
        if (!equals)
            continue;
        *equals = '\0';
        const char* key = line.get();
        const char* value = equals + 1;
        int number = 0;
        if (std::strstr(key, "PluginVersion")) {
            if (std::sscanf(value, "%d", &number) != 1 || number == 0)
                return false;
            record->pluginVersion = uint16_t(number);
            sawPluginVersion_ = 1;
        } else if (std::strstr(key, "APIVersion")) {
            if (std::sscanf(value, "%d", &number) != 1)
                return false;
            record->apiMinor = uint16_t(uint32_t(number) & 0xFF);
            record->apiMajor = uint16_t(uint32_t(number) >> 8);
            sawApiVersion_ = 1;
        } else if (std::strstr(key, "FileName64")) {
            const char* open = std::strchr(value, '"');
            const char* close = open ? std::strchr(open + 1, '"') : nullptr;
            if (!close)
                return false;
            size_t length = size_t(close - open - 1);
            for (const char* c = open + 1; c < close; ++c)
                if (*c == '\\' || *c == '/')
                    return false;
            if (!AppendName(record, open + 1, length))
                return false;
        }
    }
    return true;
}

VMQDefaultPlugins::VMQDefaultPlugins(uint32_t apiVersion, HMODULE runtime, uint32_t libraryKind)
    : VMQPluginStorageBase(apiVersion)
{
    if (!runtime)
        return;
    std::wstring folder = ModuleFolderOf(runtime);
    if (folder.empty() || folder.size() + 25 >= kPluginPathChars)
        return;
    std::wstring path = folder + (libraryKind == 0 ? L"vmqplugin64_hw.dll" : L"vmqplugin64_sw.dll");
    if (GetFileAttributesW(path.c_str()) == INVALID_FILE_ATTRIBUTES)
        return;
    auto record = std::make_unique<PluginDescriptionRecord>();
    record->isDefault = 1;
    SetApiVersion(record.get(), apiVersion_);
    wcsncpy(record->path, path.c_str(), kPluginPathChars - 1);
    PushBack(*record);
}

void VMQPluginFactory::Close()
{
    vmqSession session = reinterpret_cast<vmqSession>(owner_);
    for (const FactoryRecord& r : records_) {
        if (r.type == kPluginTypeAudioDecoder || r.type == kPluginTypeAudioEncoder)
            VMQAudioUSER_Unregister(session, r.type);
        else
            VMQVideoUSER_Unregister(session, r.type);
    }
    for (const FactoryRecord& r : records_)
        if (r.module)
            FreeLibrary(r.module);
    records_.Clear();
}

}  // namespace VMQ
