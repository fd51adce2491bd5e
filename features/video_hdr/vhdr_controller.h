// Video HDR: while the video stream runs, the driver captures pairs of exposures into
// pre-compose buffers; the composer fuses each pair through the computational-photography
// library into a post-compose buffer that goes back to the driver. The controller runs the
// start and stop protocol on the engine's video-HDR notices, under the engine's video-HDR lock.
#pragma once

#include <cstdint>
#include <memory>

#include "base/critical_section.h"
#include "engine/video_hdr_services.h"
#include "features/cp/cp_access.h"
#include "features/video_hdr/vhdr_buffers.h"

namespace vhdr {

constexpr uint32_t kPreComposeBuffers = 6;
constexpr uint32_t kPostComposeBuffers = 4;
constexpr size_t kCpConfigSize = 4268;
constexpr uint32_t kConfigSlots = 16;

class Composer {
public:
    Composer(PreComposeSharedBufferProvider* pre, PostComposeSharedBufferProvider* post)
        : pre_(pre), post_(post)
    {
    }
    virtual ~Composer() = default;
    virtual void Config(uint32_t width, uint32_t height)
    {
        width_ = width;
        height_ = height;
    }
    virtual HRESULT Start() = 0;
    virtual HRESULT Stop() = 0;
    virtual void InsertCpConfig(const uint8_t* config, uint32_t tag) = 0;
    // 1 when a composed pair held the run's last frame.
    virtual uint8_t OnPreComposeBufferReady(const uint8_t* payload) = 0;

    const char* Name() const { return "VHDR CP Composer"; }

protected:
    PreComposeSharedBufferProvider* pre_;
    PostComposeSharedBufferProvider* post_;
    uint32_t width_ = 0, height_ = 0;
};

class CpComposer final : public Composer {
public:
    CpComposer(IKsControl* control, PreComposeSharedBufferProvider* pre, PostComposeSharedBufferProvider* post);
    HRESULT Start() override;
    HRESULT Stop() override;
    void InsertCpConfig(const uint8_t* config, uint32_t tag) override;
    uint8_t OnPreComposeBufferReady(const uint8_t* payload) override;

    // The configuration stored under this tag into out; false when no slot holds it.
    bool GetCpConfig(uint8_t* out, uint32_t tag);
    bool Started() const { return started_ != 0; }
    const uint8_t* CurrentConfig() const { return current_; }
    uint32_t Pending() const { return pending_; }
    Features::CAdvCICP& Cp() { return cp_; }

private:
    struct Slot {
        uint8_t config[kCpConfigSize];
        uint32_t tag;
        bool used;  // an empty slot matches no tag, 0 included
    };

    Features::CAdvCICP cp_;
    Sync::CriticalSection composerLock_;
    Sync::CriticalSection configLock_;
    uint8_t busy_ = 0;
    uint32_t started_ = 0;
    Slot ring_[kConfigSlots] = {};
    uint8_t current_[kCpConfigSize] = {};
    uint8_t writeIndex_ = 0;
    uint32_t pending_ = 0;
};

class VhdrController final : public KsControlProxy, public Engine::VideoHdrServices {
public:
    // Buffers come from the factory (the driver's shared buffers in the product).
    VhdrController(IKsControl* control, BufferFactory buffers);
    ~VhdrController() override;

    // Geometry, the providers and the composer, then the driver's start. The first failure ends
    // Start with its HRESULT; a geometry that cannot hold the frames is refused (E_INVALIDARG).
    HRESULT StartRun();

    // Engine::VideoHdrServices
    void Start() override { StartRun(); }
    void Stop() override;
    void OnDriverStopped() override;
    void OnPreComposeBufferReady(const uint8_t* notice, size_t size) override;
    void InsertCpConfig(const uint8_t* config, uint32_t tag) override;

    PreComposeSharedBufferProvider& Pre() { return pre_; }
    PostComposeSharedBufferProvider& Post() { return post_; }
    CpComposer& Composer() { return composer_; }

private:
    PreComposeSharedBufferProvider pre_;
    PostComposeSharedBufferProvider post_;
    CpComposer composer_;
};

}  // namespace vhdr
