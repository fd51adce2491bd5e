// The private data store of a device or a device child: bytes or an interface per GUID,
// with the sizes and error codes of the platform's GetPrivateData.
#pragma once

#include <windows.h>
#include <unknwn.h>

#include <map>
#include <mutex>
#include <vector>

namespace SoftD3D11 {

class PrivateData {
public:
    PrivateData() = default;
    PrivateData(const PrivateData&) = delete;
    PrivateData& operator=(const PrivateData&) = delete;
    ~PrivateData();

    HRESULT Get(REFGUID guid, UINT* size, void* data);
    HRESULT Set(REFGUID guid, UINT size, const void* data);
    HRESULT SetInterface(REFGUID guid, const IUnknown* object);

private:
    struct Entry {
        std::vector<BYTE> bytes;
        IUnknown* object = nullptr;  // one reference while stored
    };
    struct GuidLess {
        bool operator()(const GUID& a, const GUID& b) const { return memcmp(&a, &b, sizeof(GUID)) < 0; }
    };
    void Erase(REFGUID guid);

    std::mutex lock_;
    std::map<GUID, Entry, GuidLess> entries_;
};

}  // namespace SoftD3D11
