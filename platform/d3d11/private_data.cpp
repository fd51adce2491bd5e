/*
 * Keeps private data per GUID, each entry holding either a copy of bytes or one counted reference
 * to an interface. Set and SetInterface both drop the old entry through Erase before they store,
 * and Get serves size queries, short buffers and full reads from that entry. The three public
 * calls take lock_ themselves, while Erase relies on its caller holding it.
 */
#include "platform/d3d11/private_data.h"

#include <dxgi.h>

#include <cstring>
#include <new>

namespace SoftD3D11 {

PrivateData::~PrivateData()
{
    for (auto& item : entries_)
        if (item.second.object != nullptr)
            item.second.object->Release();
}

// Called with lock_ held; std::mutex is not recursive, so locking here again would deadlock.
void PrivateData::Erase(REFGUID guid)
{
    auto found = entries_.find(guid);
    if (found == entries_.end())
        return;
    if (found->second.object != nullptr)
        found->second.object->Release();
    entries_.erase(found);
}

HRESULT PrivateData::Get(REFGUID guid, UINT* size, void* data)
{
    std::lock_guard<std::mutex> hold(lock_);
    if (size == nullptr)
        return E_INVALIDARG;
    auto found = entries_.find(guid);
    if (found == entries_.end()) {
        *size = 0;
        return DXGI_ERROR_NOT_FOUND;
    }
    const Entry& entry = found->second;
    const UINT needed = entry.object != nullptr ? static_cast<UINT>(sizeof(IUnknown*))
                                                : static_cast<UINT>(entry.bytes.size());
    if (data == nullptr) {
        *size = needed;
        return S_OK;
    }
    // With *size 8 and a 16-byte entry, the caller gets 16 back and no data.
    if (*size < needed) {
        *size = needed;
        return DXGI_ERROR_MORE_DATA;
    }
    if (entry.object != nullptr) {
        // The caller receives its own reference and must release it.
        entry.object->AddRef();
        memcpy(data, &entry.object, sizeof(IUnknown*));
    } else if (needed != 0) {
        memcpy(data, entry.bytes.data(), needed);
    }
    *size = needed;
    return S_OK;
}

HRESULT PrivateData::Set(REFGUID guid, UINT size, const void* data)
{
    std::lock_guard<std::mutex> hold(lock_);
    Erase(guid);
    if (data == nullptr || size == 0)
        return S_OK;
    try {
        Entry entry;
        entry.bytes.assign(static_cast<const BYTE*>(data), static_cast<const BYTE*>(data) + size);
        entries_.emplace(guid, std::move(entry));
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    return S_OK;
}

HRESULT PrivateData::SetInterface(REFGUID guid, const IUnknown* object)
{
    std::lock_guard<std::mutex> hold(lock_);
    Erase(guid);
    if (object == nullptr)
        return S_OK;
    IUnknown* held = const_cast<IUnknown*>(object);
    try {
        Entry entry;
        entry.object = held;
        entries_.emplace(guid, std::move(entry));
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    // Taken only after the entry is stored, so a failed allocation leaves no stray reference.
    held->AddRef();
    return S_OK;
}

}  // namespace SoftD3D11
