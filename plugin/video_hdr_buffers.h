// The video-HDR providers' buffers as the driver's shared buffers: the driver names each back
// by the shared buffer's own address, which it was given at allocation.
#pragma once

#include <cstdint>
#include <memory>
#include <new>

#include "features/video_hdr/vhdr_buffers.h"
#include "plugin/shared_buffer.h"

namespace Plugin {

class SharedVideoHdrBuffer final : public vhdr::Buffer {
public:
    HRESULT Allocate(IKsControl* control, uint32_t size) override { return buffer_.Allocate(control, size); }
    HRESULT Free() override { return buffer_.Free(); }
    uint32_t Size() const override { return buffer_.Size(); }
    uint64_t Address() const override { return buffer_.Address(); }
    uint64_t Handle() const override { return buffer_.Handle(); }
    uint64_t Object() const override { return reinterpret_cast<uintptr_t>(&buffer_); }

private:
    util::SharedBuffer buffer_;
};

inline vhdr::BufferFactory SharedVideoHdrBuffers()
{
    return [] { return std::unique_ptr<vhdr::Buffer>(new (std::nothrow) SharedVideoHdrBuffer()); };
}

}  // namespace Plugin
