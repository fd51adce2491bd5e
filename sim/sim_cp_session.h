// The simulated driver's side of the acceleration API (ISP buffers in host memory with
// device addresses of its own, the API session, programs) and of the still-capture sessions:
// it keeps the three input buffers a capture hands over, fills them from a frame source when the
// still is due (the output buffer is asked for; a YUY2 capture gets the
// same frames packed), and keeps the result handed back. It checks
// what it receives as a driver would: known buffers only, sizes that hold the frames.
#pragma once

#include <windows.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <vector>

namespace Sim {

// Packs an NV12 frame (pitch = width) into YUY2 rows of the given stride: Y0 U Y1 V.
void PackYuy2(const uint8_t* nv12, uint32_t width, uint32_t height, uint8_t* yuy2, uint32_t stride);

class SimCpSession {
public:
    // Fills input buffer `index` (0 .. 2) of a capture: NV12 at the given stride.
    using FrameSource =
        std::function<void(uint32_t index, uint8_t* nv12, uint32_t width, uint32_t height, uint32_t stride)>;

    struct Result {
        uint32_t copyFlag = 0;
        bool fromOutput = false;  // the merge (the output or a host buffer), not an input: the fallback
        uint32_t width = 0, height = 0, stride = 0;
        std::vector<uint8_t> nv12;
    };

    // True for the acceleration API and capture-session sets; *result holds the answer.
    bool Method(const GUID& set, ULONG id, void* data, ULONG length, ULONG* bytes, HRESULT* result);

    void SetFrameSource(FrameSource source) { source_ = std::move(source); }
    size_t LiveBuffers() const { return buffers_.size(); }
    bool ApiSessionOpen() const { return apiHandle_ != 0; }
    uint32_t CapturesEnded() const { return ended_; }
    bool SessionEnabled() const { return enabled_ != 0; }
    uint32_t LastRestartPending() const { return restartPending_; }
    bool HasInputs() const { return inputs_.count != 0; }
    // The last result handed back; false before any.
    bool LastResult(Result* out) const;

private:
    struct InputInfo {
        uint32_t frameBytes = 0, width = 0, height = 0, stride = 0, count = 0;
        uint64_t addresses[3] = {};
    };

    HRESULT Alloc(void* data, ULONG length, ULONG* bytes);
    HRESULT Free(const void* data, ULONG length);
    uint8_t* Known(uint64_t address, uint64_t bytes);

    std::map<uint64_t, std::unique_ptr<std::vector<uint8_t>>> buffers_;  // by host address
    uint32_t nextDevice_ = 0x10000000;
    uint64_t apiHandle_ = 0;
    uint32_t enabled_ = 0;
    uint32_t restartPending_ = 0;
    InputInfo inputs_;
    uint64_t output_ = 0;
    uint32_t ended_ = 0;
    bool hasResult_ = false;
    Result result_;
    FrameSource source_;
};

}  // namespace Sim
