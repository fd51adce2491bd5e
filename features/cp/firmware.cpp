#include "features/cp/firmware.h"

#include <windows.h>

#include <cstdlib>
#include <cstring>
#include <mutex>

namespace Features {

namespace {

struct FirmwareEntry {
    uint32_t reserved;
    uint32_t resourceId;  // low 16 bits used; none is assigned
    void* blob;
};

const char* const kStems[kFirmwareKinds] = {"multires_v2", "warping_v2",    "deghosting_v2", "lumaproc", "chromaproc",
                                            "mfnr",        "warping_v2_em", "mfnr_em",       "sce_em"};
// The two ISP revisions a name may carry.
const char* const kRevisions[2] = {"a0", "b0"};
constexpr uint16_t kEnglishUs = 1033;

std::mutex g_lock;
FirmwareEntry g_table[kFirmwareKinds] = {};

HMODULE OwnModule()
{
    HMODULE module = nullptr;
    GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                       reinterpret_cast<LPCWSTR>(&OwnModule), &module);
    return module;
}

void* LoadBlobLocked(uint32_t kind, uint32_t* size)
{
    if (kind >= kFirmwareKinds || size == nullptr)
        return nullptr;
    HMODULE module = OwnModule();
    if (module == nullptr)
        return nullptr;
    const WORD id = static_cast<WORD>(g_table[kind].resourceId & 0xFFFF);
    if (id == 0)
        return nullptr;
    HRSRC resource = FindResourceExW(module, L"BINARY", MAKEINTRESOURCEW(id), kEnglishUs);
    if (resource == nullptr)
        return nullptr;
    const DWORD bytes = SizeofResource(module, resource);
    HGLOBAL loaded = bytes != 0 ? LoadResource(module, resource) : nullptr;
    const void* data = loaded != nullptr ? LockResource(loaded) : nullptr;
    if (data == nullptr)
        return nullptr;
    uint8_t* blob = static_cast<uint8_t*>(std::malloc(sizeof(FirmwareBlobHeader) + size_t(bytes)));
    if (blob == nullptr)
        return nullptr;
    FirmwareBlobHeader header = {0, 0, bytes, 0, reinterpret_cast<uintptr_t>(blob + sizeof(FirmwareBlobHeader)), 0};
    std::memcpy(blob, &header, sizeof(header));
    std::memcpy(blob + sizeof(header), data, bytes);
    *size = bytes + uint32_t(sizeof(header));
    return blob;
}

}  // namespace

int32_t FirmwareKindOfName(const char* name)
{
    if (name == nullptr)
        return -1;
    for (uint32_t kind = 0; kind < kFirmwareKinds; ++kind) {
        const size_t stem = std::strlen(kStems[kind]);
        if (std::strncmp(name, kStems[kind], stem) != 0 || std::strncmp(name + stem, "_hemvo21_", 9) != 0)
            continue;
        for (const char* revision : kRevisions)
            if (std::strcmp(name + stem + 9, revision) == 0)
                return int32_t(kind);
    }
    return -1;
}

void* LoadFirmwareByName(const char* name, uint32_t* size)
{
    if (name == nullptr || size == nullptr)
        return nullptr;
    const int32_t kind = FirmwareKindOfName(name);
    if (kind < 0)
        return nullptr;
    std::lock_guard<std::mutex> guard(g_lock);
    std::free(g_table[kind].blob);
    g_table[kind].blob = LoadBlobLocked(uint32_t(kind), size);
    return g_table[kind].blob;
}

void* LoadFirmwareBlob(uint32_t kind, uint32_t* size)
{
    std::lock_guard<std::mutex> guard(g_lock);
    return LoadBlobLocked(kind, size);
}

void FreeFirmwareBlobs()
{
    std::lock_guard<std::mutex> guard(g_lock);
    for (FirmwareEntry& e : g_table) {
        std::free(e.blob);
        e.blob = nullptr;
    }
}

const void* CachedFirmwareBlob(uint32_t kind)
{
    std::lock_guard<std::mutex> guard(g_lock);
    return kind < kFirmwareKinds ? g_table[kind].blob : nullptr;
}

}  // namespace Features
