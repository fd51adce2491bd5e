#include "features/video_hdr/vhdr_buffers.h"

#include <algorithm>
#include <cstring>

#include "base/trace.h"
#include "engine/driver_protocol.h"

namespace vhdr {

constexpr uint32_t kNoFrame = 0xFFFFFFFFu;

HRESULT KsControlProxy::Method(ULONG id, void* data, ULONG size, ULONG* returned) const
{
    if (control_ == nullptr)
        return S_FALSE;
    ULONG bytes = 0;
    const HRESULT hr = Driver::SendMethod(control_, Driver::KSMETHODSETID_Vhdr, id, data, size, &bytes);
    if (returned != nullptr)
        *returned = bytes;
    if (FAILED(hr))
        Trace::Write(Trace::kWarning, 0, "%s: method %lu 0x%08lx", name_, static_cast<unsigned long>(id),
                     static_cast<unsigned long>(hr));
    return hr;
}

// ---- providers

SharedBufferProvider::SharedBufferProvider(IKsControl* control, const char* name, BufferFactory factory)
    : KsControlProxy(control, name), factory_(std::move(factory))
{
}

SharedBufferProvider::~SharedBufferProvider()
{
    // What the driver never gave back is freed with the provider.
    for (auto& b : buffers_)
        b->Free();
}

void SharedBufferProvider::Config(uint32_t width, uint32_t height, uint32_t bitsPerPixel, uint32_t count)
{
    width_ = width;
    height_ = height;
    count_ = count;
    bitsPerPixel_ = bitsPerPixel;
    size_ = (width * height * bitsPerPixel) >> 3;
}

Buffer* SharedBufferProvider::Find(uint64_t object) const
{
    if (object == 0)
        return nullptr;
    for (const auto& b : buffers_)
        if (b->Object() == object)
            return b.get();
    return nullptr;
}

Buffer* SharedBufferProvider::AllocateOne()
{
    if (!factory_ || Control() == nullptr)
        return nullptr;
    std::unique_ptr<Buffer> buffer = factory_();
    if (!buffer || FAILED(buffer->Allocate(Control(), size_)) || buffer->Address() == 0)
        return nullptr;
    buffers_.push_back(std::move(buffer));
    return buffers_.back().get();
}

void SharedBufferProvider::Release(Buffer* buffer)
{
    auto it = std::find_if(buffers_.begin(), buffers_.end(), [&](const auto& b) { return b.get() == buffer; });
    if (it == buffers_.end())
        return;
    (*it)->Free();
    buffers_.erase(it);
}

PreComposeSharedBufferProvider::PreComposeSharedBufferProvider(IKsControl* control, BufferFactory factory)
    : SharedBufferProvider(control, "VHDR Pre Compose Shared Buffer Provider", std::move(factory))
{
}

HRESULT PreComposeSharedBufferProvider::Start()
{
    for (uint32_t i = 0; i < Count(); ++i) {
        Buffer* buffer = AllocateOne();
        if (buffer == nullptr)
            return E_FAIL;
        const HRESULT hr = TakeBackBuffer(buffer);
        if (FAILED(hr))
            return hr;
    }
    return S_OK;
}

HRESULT PreComposeSharedBufferProvider::Stop()
{
    for (uint32_t i = 0; i < Count(); ++i) {
        PreComposeRecord record = {};
        Buffer* buffer = nullptr;
        if (SUCCEEDED(GetBuffer(&record, &buffer)))
            Release(buffer);
    }
    return S_OK;
}

HRESULT PreComposeSharedBufferProvider::GetBuffer(PreComposeRecord* record, Buffer** buffer)
{
    *buffer = nullptr;
    uint8_t answer[kPreComposeAnswerSize] = {};
    const HRESULT hr = Method(kVhdrTakePre, answer, sizeof(answer));
    if (FAILED(hr))
        return hr;
    std::memcpy(record, answer, sizeof(*record));
    if (record->object == 0)
        return E_FAIL;
    *buffer = Find(record->object);
    if (*buffer == nullptr) {
        Trace::Write(Trace::kError, 0, "%s: the driver named a buffer not of this provider", Name());
        return E_FAIL;
    }
    return S_OK;
}

HRESULT PreComposeSharedBufferProvider::TakeBackBuffer(Buffer* buffer)
{
    if (buffer == nullptr || Find(buffer->Object()) != buffer)
        return E_INVALIDARG;
    uint64_t handle = buffer->Handle();
    return Method(kVhdrSubmitPre, &handle, sizeof(handle));
}

PostComposeSharedBufferProvider::PostComposeSharedBufferProvider(IKsControl* control, BufferFactory factory)
    : SharedBufferProvider(control, "VHDR Post Compose Buffer Provider", std::move(factory))
{
}

HRESULT PostComposeSharedBufferProvider::Start()
{
    for (uint32_t i = 0; i < Count(); ++i) {
        Buffer* buffer = AllocateOne();
        if (buffer == nullptr)
            return E_FAIL;
        PostComposeSubmit record = {};
        record.invalid = 1;
        record.word20 = kNoFrame;
        const HRESULT hr = TakeBackBuffer(buffer, record);
        if (FAILED(hr))
            return hr;
    }
    return S_OK;
}

HRESULT PostComposeSharedBufferProvider::Stop()
{
    for (uint32_t i = 0; i < Count(); ++i)
        if (Buffer* buffer = GetBuffer())
            Release(buffer);
    return S_OK;
}

Buffer* PostComposeSharedBufferProvider::GetBuffer()
{
    uint64_t answer[2] = {};
    if (FAILED(Method(kVhdrTakePost, answer, sizeof(answer))) || answer[0] == 0)
        return nullptr;
    Buffer* buffer = Find(answer[0]);
    if (buffer == nullptr)
        Trace::Write(Trace::kError, 0, "%s: the driver named a buffer not of this provider", Name());
    return buffer;
}

HRESULT PostComposeSharedBufferProvider::TakeBackBuffer(Buffer* buffer, const PostComposeSubmit& record)
{
    if (buffer == nullptr || Find(buffer->Object()) != buffer)
        return E_INVALIDARG;
    PostComposeSubmit sent = record;
    sent.handle = buffer->Handle();
    sent.zero = 0;
    const HRESULT hr = Method(kVhdrSubmitPost, &sent, sizeof(sent));
    if (FAILED(hr))
        Release(buffer);
    return hr;
}

}  // namespace vhdr
