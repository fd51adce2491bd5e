// The driver-shared buffers of video HDR: the pre-compose provider hands the driver the buffers
// it captures the two exposures into, the post-compose provider those it takes composed frames
// in. Both talk to the driver over KSMETHODSETID_Vhdr.
//
// The driver names a buffer back by the object value it was given at allocation; a provider
// accepts only values of buffers it handed out itself.
#pragma once

#include <windows.h>
#include <mfapi.h>
#include <mfidl.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "base/camera_defs.h"

namespace vhdr {

// KSMETHODSETID_Vhdr ids.
enum VhdrMethod : ULONG {
    kVhdrStart = 0,
    kVhdrStopRequest = 1,
    kVhdrStopped = 2,
    kVhdrGeometry = 3,
    kVhdrSubmitPre = 4,
    kVhdrTakePre = 5,
    kVhdrSubmitPost = 6,
    kVhdrTakePost = 7,
};

// A ready pre-compose frame as the driver hands it (id 5 answers 40 bytes; the record is 32).
struct PreComposeRecord {
    uint64_t object;
    uint64_t value;  // passed on to the composed frame
    uint8_t last;    // the last frame of the run
    uint8_t reserved17[3];
    uint32_t word20;
    uint32_t tag;  // the configuration tag
    uint32_t frameNumber;
};
static_assert(sizeof(PreComposeRecord) == 32 && offsetof(PreComposeRecord, tag) == 24, "driver record");
constexpr ULONG kPreComposeAnswerSize = 40;

// A composed frame as it goes to the driver (id 6).
struct PostComposeSubmit {
    uint64_t handle;
    uint64_t value;
    uint32_t invalid;  // 1: the buffer holds no frame
    uint32_t word20;   // the frame number
    uint32_t word24;   // the tag
    uint32_t zero;
};
static_assert(sizeof(PostComposeSubmit) == 32, "driver record");

// One driver-shared buffer; the plugin's shared buffer behind it in the product.
class Buffer {
public:
    virtual ~Buffer() = default;
    virtual HRESULT Allocate(IKsControl* control, uint32_t size) = 0;
    virtual HRESULT Free() = 0;
    virtual uint32_t Size() const = 0;
    virtual uint64_t Address() const = 0;
    virtual uint64_t Handle() const = 0;
    // The value the driver names this buffer back by.
    virtual uint64_t Object() const = 0;
};
using BufferFactory = std::function<std::unique_ptr<Buffer>()>;

// A KsMethod sender on the camera's control, with a name for the traces.
class KsControlProxy {
public:
    KsControlProxy(IKsControl* control, const char* name) : control_(control), name_(name) {}
    virtual ~KsControlProxy() = default;
    IKsControl* Control() const { return control_; }
    const char* Name() const { return name_; }

protected:
    // S_FALSE without a control.
    HRESULT Method(ULONG id, void* data, ULONG size, ULONG* returned = nullptr) const;

private:
    IKsControl* control_;
    const char* name_;
};

class SharedBufferProvider : public KsControlProxy {
public:
    SharedBufferProvider(IKsControl* control, const char* name, BufferFactory factory);
    ~SharedBufferProvider() override;

    // size = (width x height x bits per pixel, 32-bit) >> 3; the bits per pixel are kept.
    virtual void Config(uint32_t width, uint32_t height, uint32_t bitsPerPixel, uint32_t count);
    virtual HRESULT Start() = 0;
    virtual HRESULT Stop() = 0;

    uint32_t Width() const { return width_; }
    uint32_t Height() const { return height_; }
    uint32_t Count() const { return count_; }
    uint32_t BitsPerPixel() const { return bitsPerPixel_; }
    uint32_t BufferSize() const { return size_; }
    size_t Live() const { return buffers_.size(); }
    // The buffer of this object value, when this provider handed it out; else null.
    Buffer* Find(uint64_t object) const;

protected:
    // Allocates one buffer of the provider's size; null on failure.
    Buffer* AllocateOne();
    // Frees and forgets a buffer of this provider.
    void Release(Buffer* buffer);

private:
    BufferFactory factory_;
    uint32_t width_ = 0, height_ = 0, count_ = 0;
    uint32_t bitsPerPixel_ = 16;
    uint32_t size_ = 0;
    std::vector<std::unique_ptr<Buffer>> buffers_;
};

class PreComposeSharedBufferProvider final : public SharedBufferProvider {
public:
    PreComposeSharedBufferProvider(IKsControl* control, BufferFactory factory);
    // Allocates `count` buffers and submits each (id 4).
    HRESULT Start() override;
    // Takes `count` buffers back (id 5) and frees each one returned.
    HRESULT Stop() override;
    // A ready frame (id 5); E_FAIL when the driver has none or names a buffer not of this
    // provider. *buffer is the provider's buffer of the record.
    HRESULT GetBuffer(PreComposeRecord* record, Buffer** buffer);
    // Resubmits a buffer of this provider (id 4).
    HRESULT TakeBackBuffer(Buffer* buffer);
};

class PostComposeSharedBufferProvider final : public SharedBufferProvider {
public:
    PostComposeSharedBufferProvider(IKsControl* control, BufferFactory factory);
    // Allocates and submits `count` buffers marked invalid (id 6).
    HRESULT Start() override;
    // Takes `count` buffers back (id 7) and frees them.
    HRESULT Stop() override;
    // A free buffer (id 7); null when the driver has none, or names one not of this provider.
    Buffer* GetBuffer();
    // Submits the buffer with its record (id 6); a failed submit frees the buffer.
    HRESULT TakeBackBuffer(Buffer* buffer, const PostComposeSubmit& record);
};

}  // namespace vhdr
