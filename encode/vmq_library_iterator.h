// One step of the library search: the Dispatch entries of one registry root for one library
// kind and adapter, by descending Merit, or the one runtime path of the dispatcher's folder.
#pragma once

#include <cstdint>

#include "encode/vmq_registry_key.h"
#include "platform/vmq/vmq_sdk.h"

namespace VMQ {

enum Storage : uint32_t { kStorageUser = 0, kStorageMachine = 1, kStorageFolder = 2 };

extern const wchar_t kDispatchKeyPath[];  // "Software\Vemor\Pixmor\Dispatch"
extern const wchar_t kSoftwareRuntimeName[];  // "libvmqsw64.dll"

class VMQLibraryIterator {
public:
    // 0; -1 when the Dispatch key cannot be opened; -3 for a library kind above 1, an unknown
    // storage or (hardware) no such adapter.
    vmqStatus Init(uint32_t libraryKind, uint32_t interfaceValue, uint32_t adapter, uint32_t storage);
    // The next path (capacity in characters) and the library kind it serves; -9 when none is left.
    vmqStatus SelectLibraryPath(wchar_t* path, uint32_t capacity, uint32_t* libraryKind);

    uint32_t GetInterfaceValue() const { return interfaceValue_; }
    const wchar_t* GetSubkeyName() const { return subkeyName_; }
    uint32_t GetStorageId() const { return storageId_; }

private:
    vmqStatus SelectFromRegistry(wchar_t* path, uint32_t capacity, uint32_t* libraryKind);

    uint32_t libraryKind_ = 2;
    uint32_t interfaceValue_ = 0;
    uint32_t vendorId_ = 0;
    uint32_t deviceId_ = 0;
    bool returnedRegistryPath_ = false;
    wchar_t subkeyName_[256] = {};
    uint32_t storageId_ = 0;
    RegistryKey dispatchKey_;
    uint32_t lastIndex_ = 0;  // for the folder storage: the path has been handed out
    uint32_t lastMerit_ = 0x7FFFFFFF;
    wchar_t folderPath_[260] = {};
};

}  // namespace VMQ
