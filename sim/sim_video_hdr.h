// The simulated driver's side of video HDR and of the shared buffers it maps into the
// process: it keeps the pre-compose buffers it is handed, captures pairs of exposures into them
// when told, hands them out as ready frames and keeps every composed frame it gets back. It
// checks what it receives as a driver would: known handles only, records of their full size.
#pragma once

#include <windows.h>

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <vector>

namespace Sim {

class SimVideoHdr {
public:
    struct Geometry {
        uint32_t preWidth = 64, preHeight = 32, preBits = 16;
        uint32_t postWidth = 64, postHeight = 32, postBits = 16;
    };
    // A frame the composer returned (id 6), with the buffer's bytes when it holds one.
    struct PostFrame {
        uint64_t value = 0;
        uint32_t invalid = 0;
        uint32_t frameNumber = 0;
        uint32_t tag = 0;
        std::vector<uint8_t> bytes;
    };
    // Fills a pre-compose buffer: packed 4:2:2 rows at the stride.
    using Fill = std::function<void(uint8_t* bytes, uint32_t width, uint32_t height, uint32_t stride)>;

    // True for the shared-buffer and video-HDR sets; *result holds the answer.
    bool Method(const GUID& set, ULONG id, void* data, ULONG length, ULONG* bytes, HRESULT* result);

    void SetGeometry(const Geometry& geometry) { geometry_ = geometry; }
    // The next ready-frame answer names this object instead of the buffer's (a driver fault).
    void ForgeNextObject(uint64_t object) { forged_ = object; }

    // One exposure captured into a free pre-compose buffer and queued as ready; false when the
    // run is not started or no buffer is free.
    bool Capture(uint64_t value, uint32_t tag, uint32_t frameNumber, bool last, const Fill& fill);

    bool Running() const { return running_; }
    bool StopRequested() const { return stopRequested_; }
    // The video-HDR method ids in the order they came.
    const std::vector<ULONG>& Calls() const { return calls_; }
    const std::vector<PostFrame>& PostFrames() const { return posts_; }
    size_t LiveBuffers() const { return shared_.size(); }
    size_t FreePre() const { return freePre_.size(); }
    size_t ReadyPre() const { return ready_.size(); }
    size_t FreePost() const { return freePost_.size(); }

private:
    struct Shared {
        uint64_t owner = 0;
        std::vector<uint8_t> bytes;
    };
    struct Ready {
        uint64_t handle;
        uint64_t value;
        uint32_t tag, frameNumber;
        bool last;
    };

    HRESULT SharedBufferMethod(ULONG id, void* data, ULONG length, ULONG* bytes);
    HRESULT VideoHdrMethod(ULONG id, void* data, ULONG length, ULONG* bytes);
    Shared* Known(uint64_t handle);

    Geometry geometry_;
    std::map<uint64_t, std::unique_ptr<Shared>> shared_;  // by handle
    uint64_t nextHandle_ = 0x7D000001;
    std::deque<uint64_t> freePre_;
    std::deque<Ready> ready_;
    std::deque<uint64_t> freePost_;
    std::vector<PostFrame> posts_;
    std::vector<ULONG> calls_;
    uint64_t forged_ = 0;
    bool running_ = false;
    bool stopRequested_ = false;
};

}  // namespace Sim
