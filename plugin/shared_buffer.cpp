#include "plugin/shared_buffer.h"

#include <objbase.h>
#include <ks.h>
#include <ksproxy.h>

#include "base/trace.h"

namespace util {

const GUID KSMETHODSETID_SharedBuffer = {0x213fb900, 0xa83c, 0x4c7b, {0x92, 0xdd, 0x57, 0xaa, 0xe5, 0x1d, 0x56, 0x82}};

namespace {

HRESULT Send(IKsControl* control, ULONG id, SharedBufferRequest& request)
{
    KSMETHOD method = {};
    method.Set = KSMETHODSETID_SharedBuffer;
    method.Id = id;
    method.Flags = KSMETHOD_TYPE_SEND;
    ULONG returned = 0;
    return control->KsMethod(&method, sizeof(method), &request, sizeof(request), &returned);
}

}  // namespace

SharedBuffer::SharedBuffer() { Trace::Write(Trace::kVerbose, 0, "SharedBuffer %p: made", static_cast<void*>(this)); }

SharedBuffer::~SharedBuffer() { Trace::Write(Trace::kVerbose, 0, "SharedBuffer %p: gone", static_cast<void*>(this)); }

HRESULT SharedBuffer::Allocate(IKsControl* control, uint32_t size)
{
    control_ = control;
    SharedBufferRequest request = {};
    request.allocate = 1;
    request.map = 1;
    request.size = size;
    request.owner = reinterpret_cast<uintptr_t>(this);
    HRESULT hr = SendAllocate(request);
    if (SUCCEEDED(hr)) {
        size_ = size;
        address_ = request.address;
        handle_ = request.handle;
    } else {
        Trace::Write(Trace::kError, 0, "SharedBuffer %p: allocation of %u bytes 0x%08lx", static_cast<void*>(this),
                     size, static_cast<unsigned long>(hr));
        address_ = 0;
        handle_ = 0;
    }
    return hr;
}

HRESULT SharedBuffer::SendAllocate(SharedBufferRequest& request)
{
    if (!control_) {
        Trace::Write(Trace::kError, 0, "SharedBuffer %p: no control", static_cast<void*>(this));
        return E_FAIL;
    }
    return Send(control_, kSharedBufferAllocate, request);
}

HRESULT SharedBuffer::SendFree()
{
    if (!control_)
        return E_FAIL;
    SharedBufferRequest request = {};
    request.handle = handle_;
    return Send(control_, kSharedBufferFree, request);
}

HRESULT SharedBuffer::Free()
{
    HRESULT hr = SendFree();
    if (FAILED(hr))
        Trace::Write(Trace::kError, 0, "SharedBuffer %p: free 0x%08lx", static_cast<void*>(this),
                     static_cast<unsigned long>(hr));
    control_ = nullptr;
    size_ = 0;
    address_ = 0;
    handle_ = 0;
    reserved_ = 0;
    return hr;
}

}  // namespace util
