#include "encode/vmq_library_iterator.h"

#include <cwchar>
#include <string>

#include "encode/vmq_adapter.h"
#include "encode/vmq_search_folders.h"

namespace VMQ {

const wchar_t kDispatchKeyPath[] = L"Software\\Vemor\\Pixmor\\Dispatch";
const wchar_t kSoftwareRuntimeName[] = L"libvmqsw64.dll";

namespace {

constexpr uint32_t kPathBytes = 0x800;

bool QueryDword(const RegistryKey& key, const wchar_t* name, DWORD* out)
{
    DWORD size = sizeof(DWORD);
    return key.Query(name, REG_DWORD, out, &size) && size == sizeof(DWORD);
}

void CopyBounded(wchar_t* to, uint32_t capacity, const wchar_t* from)
{
    if (!to || capacity == 0)
        return;
    wcsncpy(to, from, capacity - 1);
    to[capacity - 1] = L'\0';
}

}  // namespace

vmqStatus VMQLibraryIterator::Init(uint32_t libraryKind, uint32_t interfaceValue, uint32_t adapter, uint32_t storage)
{
    if (libraryKind > 1)
        return VMQ_ERR_UNSUPPORTED;
    libraryKind_ = 2;
    interfaceValue_ = 0;
    vendorId_ = 0;
    deviceId_ = 0;
    returnedRegistryPath_ = false;
    lastMerit_ = 0x7FFFFFFF;
    lastIndex_ = 0;
    subkeyName_[0] = L'\0';
    folderPath_[0] = L'\0';
    storageId_ = storage;
    dispatchKey_.Release();

    if (storage == kStorageUser || storage == kStorageMachine) {
        HKEY root = storage == kStorageUser ? HKEY_CURRENT_USER : HKEY_LOCAL_MACHINE;
        if (!dispatchKey_.Open(root, kDispatchKeyPath, kRegistryRead))
            return VMQ_ERR_UNKNOWN;
    } else if (storage == kStorageFolder) {
        std::wstring path = DispatcherModuleFolder();
        if (path.empty())
            return VMQ_ERR_UNSUPPORTED;
        path += kSoftwareRuntimeName;
        if (path.size() >= sizeof(folderPath_) / sizeof(folderPath_[0]))
            return VMQ_ERR_UNSUPPORTED;
        CopyBounded(folderPath_, sizeof(folderPath_) / sizeof(folderPath_[0]), path.c_str());
    } else {
        return VMQ_ERR_UNSUPPORTED;
    }

    libraryKind_ = libraryKind;
    interfaceValue_ = interfaceValue ? interfaceValue : uint32_t(VMQ_IMPL_VIA_ANY);
    if (libraryKind == 0)
        return GetAdapterIds(adapter, &interfaceValue_, &vendorId_, &deviceId_);
    return VMQ_ERR_NONE;
}

vmqStatus VMQLibraryIterator::SelectLibraryPath(wchar_t* path, uint32_t capacity, uint32_t* libraryKind)
{
    if (storageId_ == kStorageFolder) {
        if (lastIndex_ || folderPath_[0] == L'\0')
            return VMQ_ERR_NOT_FOUND;
        CopyBounded(path, capacity, folderPath_);
        if (libraryKind)
            *libraryKind = 1;
        lastIndex_ = 1;
        return VMQ_ERR_NONE;
    }
    return SelectFromRegistry(path, capacity, libraryKind);
}

vmqStatus VMQLibraryIterator::SelectFromRegistry(wchar_t* path, uint32_t capacity, uint32_t* libraryKind)
{
    if (!dispatchKey_.Handle())
        return VMQ_ERR_NOT_FOUND;
    wchar_t bestPath[kPathBytes / sizeof(wchar_t)] = {};
    wchar_t bestName[256] = {};
    DWORD bestMerit = 0;
    DWORD bestIndex = 0;
    uint32_t bestKind = 1;
    bool found = false;

    for (DWORD index = 0;; ++index) {
        wchar_t name[256] = {};
        DWORD length = 256;
        if (!dispatchKey_.EnumKey(index, name, &length))
            break;
        RegistryKey entry;
        if (!entry.Open(dispatchKey_, name, kRegistryRead))
            continue;
        DWORD vendor = 0, device = 0, merit = 0;
        if (!QueryDword(entry, L"VendorID", &vendor) || !QueryDword(entry, L"DeviceID", &device) ||
            !QueryDword(entry, L"Merit", &merit))
            continue;
        if (libraryKind_ == 0 && (vendor != vendorId_ || device != deviceId_))
            continue;
        // Below what was handed out last (equal Merit: later in the enumeration), and the best
        // of this pass; Merit 0 never qualifies.
        bool after = merit < lastMerit_ || (merit == lastMerit_ && index > lastIndex_);
        if (!after || merit <= bestMerit)
            continue;
        wchar_t entryPath[kPathBytes / sizeof(wchar_t)] = {};
        DWORD size = kPathBytes;
        if (!entry.Query(L"Path", REG_SZ, entryPath, &size))
            continue;
        CopyBounded(bestPath, sizeof(bestPath) / sizeof(bestPath[0]), entryPath);
        CopyBounded(bestName, 256, name);
        bestMerit = merit;
        bestIndex = index;
        bestKind = (vendor == 0 || device == 0) ? 1 : 0;
        found = true;
    }
    if (!found)
        return VMQ_ERR_NOT_FOUND;
    CopyBounded(path, capacity, bestPath);
    CopyBounded(subkeyName_, 256, bestName);
    if (libraryKind)
        *libraryKind = bestKind;
    lastIndex_ = bestIndex;
    lastMerit_ = bestMerit;
    returnedRegistryPath_ = true;
    return VMQ_ERR_NONE;
}

}  // namespace VMQ
