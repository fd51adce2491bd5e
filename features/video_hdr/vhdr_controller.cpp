#include "features/video_hdr/vhdr_controller.h"

#include <cstring>

#include "base/trace.h"
#include "platform/cp/cp_library.h"

namespace vhdr {

using Sync::ScopedLock;

namespace {

// The geometry record of id 3: pre {width, height, bits per pixel}, post {the same}.
struct Geometry {
    uint32_t preWidth, preHeight, preBits;
    uint32_t postWidth, postHeight, postBits;
};
static_assert(sizeof(Geometry) == 24, "driver record");

// Buffers must hold the composer's frames: two bytes a pixel at a stride of twice the width,
// with the size still a 32-bit count.
bool Holds(uint32_t width, uint32_t height, uint32_t bits)
{
    const uint64_t bitsTotal = uint64_t(width) * height * bits;
    return width != 0 && height != 0 && bits >= 16 && bitsTotal <= 0xFFFFFFFFull;
}

CpFrameDescriptor Descriptor(const Buffer& buffer, uint32_t width, uint32_t height, uint32_t format)
{
    CpFrameDescriptor d = {};
    d.address = buffer.Address();
    d.size = buffer.Size();
    d.width = width;
    d.height = height;
    d.format = format;
    d.stride = 2 * width;
    return d;
}

}  // namespace

// ---- composer

CpComposer::CpComposer(IKsControl* control, PreComposeSharedBufferProvider* pre, PostComposeSharedBufferProvider* post)
    : Composer(pre, post), cp_(control)
{
}

HRESULT CpComposer::Start()
{
    ScopedLock guard(composerLock_);
    const HRESULT hr = cp_.VhdrInit(width_, height_);
    if (SUCCEEDED(hr))
        started_ = 1;
    return hr;
}

HRESULT CpComposer::Stop()
{
    ScopedLock guard(composerLock_);
    started_ = 0;
    pending_ = 0;
    return cp_.VhdrDeinit();
}

void CpComposer::InsertCpConfig(const uint8_t* config, uint32_t tag)
{
    if (config == nullptr)
        return;
    ScopedLock guard(configLock_);
    std::memcpy(ring_[writeIndex_].config, config, kCpConfigSize);
    ring_[writeIndex_].tag = tag;
    ring_[writeIndex_].used = true;
    writeIndex_ = static_cast<uint8_t>((writeIndex_ + 1) % kConfigSlots);
}

bool CpComposer::GetCpConfig(uint8_t* out, uint32_t tag)
{
    ScopedLock guard(configLock_);
    for (const Slot& slot : ring_) {
        if (slot.used && slot.tag == tag) {
            std::memcpy(out, slot.config, kCpConfigSize);
            return true;
        }
    }
    return false;
}

uint8_t CpComposer::OnPreComposeBufferReady(const uint8_t*)
{
    ScopedLock guard(composerLock_);
    if (started_ == 0)
        return 0;
    ++pending_;
    if (pending_ <= 1 || busy_ != 0)
        return 0;
    pending_ -= 2;
    busy_ = 1;

    Buffer* out = post_->GetBuffer();
    if (out == nullptr) {
        busy_ = 0;
        return 0;
    }
    CpFrameDescriptor output =
        Descriptor(*out, width_, height_, kCpFormatVhdrOutput);

    PreComposeRecord records[2] = {};
    Buffer* inputs[2] = {};
    uint8_t last = 0;
    bool both = true;
    for (int i = 0; i < 2; ++i) {
        if (FAILED(pre_->GetBuffer(&records[i], &inputs[i]))) {
            both = false;
            break;
        }
        last |= records[i].last;
    }

    PostComposeSubmit submit = {};
    if (both) {
        if (!GetCpConfig(current_, records[1].tag)) {
            // No configuration of this tag: the last one stays, with these frames' numbers.
            std::memcpy(current_, &records[0].frameNumber, sizeof(uint32_t));
            std::memcpy(current_ + 4, &records[1].frameNumber, sizeof(uint32_t));
        }
        const CpFrameDescriptor in[2] = {
            Descriptor(*inputs[0], pre_->Width(), pre_->Height(), kCpFormatVhdrInput),
            Descriptor(*inputs[1], pre_->Width(), pre_->Height(), kCpFormatVhdrInput)};
        const HRESULT composed = cp_.VhdrCompose(&output, in, current_);
        if (FAILED(composed))
            Trace::Write(Trace::kError, 0, "%s: compose 0x%08lx", Name(), static_cast<unsigned long>(composed));
        submit.value = records[1].value;
        submit.invalid = 0;
        submit.word20 = records[1].frameNumber;
        submit.word24 = records[1].tag;
        post_->TakeBackBuffer(out, submit);
        pre_->TakeBackBuffer(inputs[0]);
        pre_->TakeBackBuffer(inputs[1]);
    } else {
        for (Buffer* taken : inputs)
            if (taken != nullptr)
                pre_->TakeBackBuffer(taken);
        submit.invalid = 1;
        post_->TakeBackBuffer(out, submit);
    }
    busy_ = 0;
    return last;
}

// ---- controller

VhdrController::VhdrController(IKsControl* control, BufferFactory buffers)
    : KsControlProxy(control, "VHDR Controller"),
      pre_(control, buffers),
      post_(control, buffers),
      composer_(control, &pre_, &post_)
{
}

VhdrController::~VhdrController() = default;

HRESULT VhdrController::StartRun()
{
    Geometry g = {};
    HRESULT hr = Method(kVhdrGeometry, &g, sizeof(g));
    if (hr != S_OK)
        return FAILED(hr) ? hr : S_FALSE;
    if (!Holds(g.preWidth, g.preHeight, g.preBits) || !Holds(g.postWidth, g.postHeight, g.postBits)) {
        Trace::Write(Trace::kError, 0, "%s: geometry %ux%u/%u, %ux%u/%u refused", Name(), g.preWidth, g.preHeight,
                     g.preBits, g.postWidth, g.postHeight, g.postBits);
        return E_INVALIDARG;
    }
    pre_.Config(g.preWidth, g.preHeight, g.preBits, kPreComposeBuffers);
    hr = pre_.Start();
    if (FAILED(hr))
        return hr;
    post_.Config(g.postWidth, g.postHeight, g.postBits, kPostComposeBuffers);
    hr = post_.Start();
    if (FAILED(hr))
        return hr;
    composer_.Config(g.postWidth, g.postHeight);
    hr = composer_.Start();
    if (FAILED(hr))
        return hr;
    uint32_t zero = 0;
    return Method(kVhdrStart, &zero, sizeof(zero));
}

void VhdrController::Stop()
{
    uint32_t zero = 0;
    Method(kVhdrStopRequest, &zero, sizeof(zero));
}

void VhdrController::OnDriverStopped()
{
    composer_.Stop();
    pre_.Stop();
    post_.Stop();
    uint32_t zero = 0;
    Method(kVhdrStopped, &zero, sizeof(zero));
}

void VhdrController::OnPreComposeBufferReady(const uint8_t* notice, size_t)
{
    if (composer_.OnPreComposeBufferReady(notice) == 1)
        Stop();
}

void VhdrController::InsertCpConfig(const uint8_t* config, uint32_t tag)
{
    composer_.InsertCpConfig(config, tag);
}

}  // namespace vhdr
