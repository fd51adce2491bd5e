#include "engine/driver_protocol.h"

#include <cstring>
#include <new>

namespace Driver {

namespace {

HRESULT Call(IKsControl* ks, KsCall call, const void* identifier, ULONG identifierLength, void* data, ULONG size,
             ULONG* returned)
{
    ULONG ignored = 0;
    ULONG* bytes = returned != nullptr ? returned : &ignored;
    *bytes = 0;
    // The driver does not write the identifier; the interface just is not const.
    auto* request = const_cast<void*>(identifier);
    if (call == KsCall::Property)
        return ks->KsProperty(static_cast<PKSPROPERTY>(request), identifierLength, data, size, bytes);
    return ks->KsMethod(static_cast<PKSMETHOD>(request), identifierLength, data, size, bytes);
}

}  // namespace

HRESULT GetProperty(IKsControl* ks, const GUID& set, uint32_t id, void* data, ULONG size, ULONG* returned)
{
    if (ks == nullptr)
        return E_POINTER;
    KsIdentifier identifier = MakeIdentifier(set, id, kPropertyGet);
    return Call(ks, KsCall::Property, &identifier, sizeof(identifier), data, size, returned);
}

HRESULT SetProperty(IKsControl* ks, const GUID& set, uint32_t id, const void* data, ULONG size)
{
    if (ks == nullptr)
        return E_POINTER;
    KsIdentifier identifier = MakeIdentifier(set, id, kPropertySet);
    return Call(ks, KsCall::Property, &identifier, sizeof(identifier), const_cast<void*>(data), size, nullptr);
}

HRESULT SendMethod(IKsControl* ks, const GUID& set, uint32_t id, void* data, ULONG size, ULONG* returned)
{
    if (ks == nullptr)
        return E_POINTER;
    KsIdentifier identifier = MakeIdentifier(set, id, kMethodSend);
    return Call(ks, KsCall::Method, &identifier, sizeof(identifier), data, size, returned);
}

HRESULT SubmitPropertyRecord(IKsControl* ks, const PropertyRecord* record)
{
    if (ks == nullptr || record == nullptr)
        return E_POINTER;
    // The driver may read the record in place; it is handed over as the method's data.
    return SendMethod(ks, KSMETHODSETID_DriverQueue, kQueueSubmitPropertyRecord, const_cast<PropertyRecord*>(record),
                      sizeof(PropertyRecord), nullptr);
}

HRESULT ReadGrowing(IKsControl* ks, const GrowingRead& read, std::vector<uint8_t>* data, ULONG* returned)
{
    if (ks == nullptr || read.identifier == nullptr || data == nullptr)
        return E_POINTER;
    if (read.sizePrefix != 0 && read.sizePrefix != sizeof(uint32_t))
        return E_INVALIDARG;
    if (read.neededSizeIn == NeededSizeIn::FirstWord && read.firstSize < sizeof(uint32_t))
        return E_INVALIDARG;
    data->clear();
    ULONG bytes = 0;
    std::vector<uint8_t> buffer;
    try {
        buffer.assign(read.firstSize, 0);
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    HRESULT hr = Call(ks, read.call, read.identifier, read.identifierLength, buffer.empty() ? nullptr : buffer.data(),
                      read.firstSize, &bytes);
    if (hr == kMoreData) {
        uint64_t needed = bytes;
        if (read.neededSizeIn == NeededSizeIn::FirstWord) {
            uint32_t word = 0;
            std::memcpy(&word, buffer.data(), sizeof(word));
            needed = word;
        }
        const uint64_t total = needed + read.sizePrefix;
        if (needed == 0 || total <= read.firstSize || total > read.maximumSize)
            return kBadDriverData;
        try {
            buffer.assign(static_cast<size_t>(total), 0);
        } catch (const std::bad_alloc&) {
            return E_OUTOFMEMORY;
        }
        if (read.sizePrefix != 0) {
            const uint32_t word = static_cast<uint32_t>(needed);
            std::memcpy(buffer.data(), &word, sizeof(word));
        }
        bytes = 0;
        hr = Call(ks, read.call, read.identifier, read.identifierLength, buffer.data(), static_cast<ULONG>(total),
                  &bytes);
    }
    if (FAILED(hr))
        return hr;
    if (bytes > buffer.size())
        return kBadDriverData;
    *data = std::move(buffer);
    if (returned != nullptr)
        *returned = bytes;
    return hr;
}

HRESULT DrainQueue(IKsControl* ks, uint32_t queueId, ULONG recordSize, bool zeroEachRead,
                   const QueueRecordHandler& handler)
{
    if (ks == nullptr || recordSize == 0)
        return E_POINTER;
    std::vector<uint8_t> record;
    try {
        record.assign(recordSize, 0);
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    for (;;) {
        ULONG bytes = 0;
        HRESULT hr = SendMethod(ks, KSMETHODSETID_DriverQueue, queueId, record.data(), recordSize, &bytes);
        if (FAILED(hr) || bytes < recordSize)
            return hr;
        if (handler && !handler(record.data(), recordSize))
            return hr;
        if (zeroEachRead)
            std::memset(record.data(), 0, record.size());
    }
}

DriverEvents::~DriverEvents()
{
    for (HANDLE& handle : handles_) {
        if (handle != nullptr)
            CloseHandle(handle);
        handle = nullptr;
    }
}

HRESULT DriverEvents::Create()
{
    for (size_t i = 0; i < kCount; ++i) {
        if (handles_[i] == nullptr) {
            handles_[i] = CreateEventW(nullptr, TRUE, FALSE, nullptr);
            if (handles_[i] == nullptr)
                return HRESULT_FROM_WIN32(GetLastError());
        }
        std::memset(&data_[i], 0, sizeof(data_[i]));
        data_[i].notificationType = kEventNotifySignal;
        data_[i].eventHandle = reinterpret_cast<uint64_t>(handles_[i]);
    }
    return S_OK;
}

namespace {

constexpr const GUID* kEventSets[DriverEvents::kCount] = {&KSEVENTSETID_PluginNotify, &KSEVENTSETID_PluginProperty,
                                                          &KSEVENTSETID_PluginStatistics};

}  // namespace

HRESULT DriverEvents::Enable(IKsControl* ks)
{
    if (ks == nullptr)
        return E_POINTER;
    for (size_t i = 0; i < kCount; ++i) {
        if (handles_[i] == nullptr)
            return E_HANDLE;
        KsIdentifier identifier = MakeIdentifier(*kEventSets[i], 1, kEventEnable);
        ULONG bytes = 0;
        HRESULT hr = ks->KsEvent(reinterpret_cast<PKSEVENT>(&identifier), sizeof(identifier), &data_[i],
                                 sizeof(EventData), &bytes);
        if (FAILED(hr))
            return hr;
    }
    return S_OK;
}

HRESULT DriverEvents::Disable(IKsControl* ks)
{
    if (ks == nullptr)
        return E_POINTER;
    HRESULT hr = S_OK;
    for (size_t i = 0; i < kCount; ++i) {
        ULONG bytes = 0;
        hr = ks->KsEvent(nullptr, 0, &data_[i], sizeof(EventData), &bytes);
    }
    return hr;
}

}  // namespace Driver
