// The encode tasks of one JPEG encoder: each owns an output bitstream and the sync point of one
// asynchronous encode. Tasks are handed out free, synchronised in round-robin order (so the
// oldest outstanding encode is always read first) and returned. Also the surface search and the
// frame copy into a surface that the encoder uses. Portable: the session is reached only for
// its sync call.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "encode/jpeg_encoder_types.h"
#include "platform/vmq/vmq_sdk.h"

// What the pool needs of its session: the session wrapper over the dispatcher, or a test's.
class EncTaskSession {
public:
    virtual ~EncTaskSession() = default;
    virtual vmqStatus SyncOperation(vmqSyncPoint syncp, uint32_t wait) = 0;
};

struct EncTask {
    vmqBitstream bitstream;                  // Data, DataOffset, DataLength, MaxLength
    vmqSyncPoint syncPoint;                  // null: free
    std::vector<vmqSyncPoint> dependencies;  // of a preceding VPP step
    uint8_t ready;
};

constexpr uint32_t kTaskSyncWaitMs = 250000;
constexpr uint16_t kNoFreeSurface = 65535;
constexpr uint32_t kSurfaceTries = 25000;
constexpr uint32_t kSurfaceRetryMs = 10;

class CEncTaskPool {
public:
    CEncTaskPool() = default;
    virtual ~CEncTaskPool();
    CEncTaskPool(const CEncTaskPool&) = delete;
    CEncTaskPool& operator=(const CEncTaskPool&) = delete;

    virtual vmqStatus Init(EncTaskSession* session, uint32_t count, uint32_t capacity);
    virtual vmqStatus GetFreeTask(EncTask** task);
    virtual vmqStatus SynchronizeFirstTask(EncTask** task);
    virtual vmqStatus CompleteFirstTask();
    virtual void Close();
    virtual uint32_t GetFreeTaskIndex();

    uint32_t TaskCount() const { return count_; }
    uint32_t Capacity() const { return capacity_; }
    uint32_t CurrentIndex() const { return current_; }

private:
    // Tasks are held by pointer: the pool grows while encodes hold tasks handed out earlier.
    std::vector<std::unique_ptr<EncTask>> tasks_;
    uint32_t count_ = 0;
    uint32_t capacity_ = 0;
    uint32_t current_ = 0;
    EncTaskSession* session_ = nullptr;
};

// Grows the buffer to newCapacity keeping the unread bytes, which move to offset 0.
vmqStatus ExtendBitstreamBuffer(vmqBitstream* bitstream, uint32_t newCapacity);
void FreeBitstreamBuffer(vmqBitstream* bitstream);

uint16_t FindFreeSurface(const vmqFrameSurface* surfaces, uint32_t count);
uint16_t WaitForFreeSurface(const vmqFrameSurface* surfaces, uint32_t count);

// Copy a frame into the surface's crop rectangle, row by row at both pitches. The frame must
// cover the crop rectangle within its size, else -12; null arguments or planes -2.
vmqStatus LoadNv12Frame(vmqFrameSurface* surface, const EncodeFrame* frame);
vmqStatus LoadYv12Frame(vmqFrameSurface* surface, const EncodeFrame* frame);
vmqStatus LoadYuy2Frame(vmqFrameSurface* surface, const EncodeFrame* frame);
