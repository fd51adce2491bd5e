/*
 * Passes exposure buffers back and forth with a composer through numbered driver methods.
 * Shared-buffer calls create and remove entries in shared_, which owns the memory; the queues hold
 * only handles. A pre-compose buffer enters freePre_ by id 4, Capture moves it to ready_, and id 5
 * hands it back. A composed frame arrives by id 6, is copied into posts_, and its buffer goes back
 * by id 7. The class takes no lock of its own; CaptureVideoHdrFrame calls it under the driver's
 * lock_.
 */
#include "sim/sim_video_hdr.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "engine/driver_protocol.h"

namespace Sim {

namespace {

// Wire records, as the driver reads and writes them.
struct SharedBufferRecord {
    // A caller gives allocate, size and owner; the answer fills in address and handle in the same
    // record.
    uint8_t allocate, map, reserved0[2];
    uint32_t size;
    uint64_t reserved8;
    uint64_t address;
    uint64_t reserved24;
    uint64_t handle;
    uint64_t owner;
    uint64_t reserved48;
};
static_assert(sizeof(SharedBufferRecord) == 56, "driver record");

struct PreRecord {
    uint64_t object, value;
    uint8_t last, reserved17[3];
    uint32_t word20, tag, frameNumber;
    uint64_t reserved32;
};
// Records are copied as raw bytes, so a shifted field would be misread without any error; the
// asserts stop the build instead.
static_assert(sizeof(PreRecord) == 40 && offsetof(PreRecord, tag) == 24, "driver record");

struct PostRecord {
    uint64_t handle, value;
    // On arrival word20 is taken as the frame number and word24 as the tag, the reverse of their
    // order in PreRecord.
    uint32_t invalid, word20, word24, zero;
};
static_assert(sizeof(PostRecord) == 32, "driver record");

// Largest buffer the simulated driver maps.
constexpr uint32_t kMaxShared = 64u << 20;

}  // namespace

// False means the set is not handled here and *result is untouched; a handled call that fails
// still returns true.
bool SimVideoHdr::Method(const GUID& set, ULONG id, void* data, ULONG length, ULONG* bytes, HRESULT* result)
{
    if (IsEqualGUID(set, Driver::KSMETHODSETID_SharedBuffer)) {
        *result = SharedBufferMethod(id, data, length, bytes);
        return true;
    }
    if (IsEqualGUID(set, Driver::KSMETHODSETID_Vhdr)) {
        // Logged before the call is judged, so rejected and unknown ids appear in Calls() too.
        calls_.push_back(id);
        *result = VideoHdrMethod(id, data, length, bytes);
        return true;
    }
    return false;
}

SimVideoHdr::Shared* SimVideoHdr::Known(uint64_t handle)
{
    auto it = shared_.find(handle);
    return it == shared_.end() ? nullptr : it->second.get();
}

HRESULT SimVideoHdr::SharedBufferMethod(ULONG id, void* data, ULONG length, ULONG* bytes)
{
    if (data == nullptr || length < sizeof(SharedBufferRecord))
        return E_INVALIDARG;
    SharedBufferRecord r;
    std::memcpy(&r, data, sizeof(r));
    if (id == 0) {
        if (r.allocate != 1 || r.size == 0 || r.size > kMaxShared)
            return E_INVALIDARG;
        std::unique_ptr<Shared> buffer(new (std::nothrow) Shared());
        if (!buffer)
            return E_OUTOFMEMORY;
        buffer->owner = r.owner;
        buffer->bytes.assign(r.size, 0);
        // The caller works directly on this vector's memory, so it must never be resized while
        // mapped. Moving the unique_ptr into the map leaves the bytes where they are.
        r.address = reinterpret_cast<uintptr_t>(buffer->bytes.data());
        // Handles count up from 0x7D000001 and are not reused after removal, so a stale one fails
        // in Known().
        r.handle = nextHandle_++;
        shared_[r.handle] = std::move(buffer);
        std::memcpy(data, &r, sizeof(r));
        *bytes = sizeof(r);
        return S_OK;
    }
    if (id == 1) {
        if (Known(r.handle) == nullptr)
            return E_INVALIDARG;
        shared_.erase(r.handle);
        // The handle must leave every queue along with the map entry: Capture and ids 5 and 7 use
        // the result of Known() on queued handles without a null test.
        auto drop = [&](std::deque<uint64_t>& q) { q.erase(std::remove(q.begin(), q.end(), r.handle), q.end()); };
        drop(freePre_);
        drop(freePost_);
        ready_.erase(std::remove_if(ready_.begin(), ready_.end(), [&](const Ready& x) { return x.handle == r.handle; }),
                     ready_.end());
        return S_OK;
    }
    return HRESULT_FROM_WIN32(ERROR_NOT_FOUND);
}

HRESULT SimVideoHdr::VideoHdrMethod(ULONG id, void* data, ULONG length, ULONG* bytes)
{
    switch (id) {
    case 0:
    case 1:
    case 2:
        if (data == nullptr || length < 4)
            return E_INVALIDARG;
        if (id == 0) {
            running_ = true;
            stopRequested_ = false;
        } else if (id == 1) {
            // A stop request does not end the run: Capture keeps working until id 2 clears
            // running_. The request itself stays set until the next start, so id 5 can still
            // return free buffers after the stop.
            stopRequested_ = true;
        } else {
            running_ = false;
        }
        return S_OK;
    case 3: {
        if (data == nullptr || length < 24)
            return E_INVALIDARG;
        const uint32_t g[6] = {geometry_.preWidth,  geometry_.preHeight,  geometry_.preBits,
                               geometry_.postWidth, geometry_.postHeight, geometry_.postBits};
        std::memcpy(data, g, sizeof(g));
        *bytes = sizeof(g);
        return S_OK;
    }
    case 4: {
        if (data == nullptr || length < 8)
            return E_INVALIDARG;
        uint64_t handle = 0;
        std::memcpy(&handle, data, sizeof(handle));
        if (Known(handle) == nullptr)
            return E_INVALIDARG;
        freePre_.push_back(handle);
        return S_OK;
    }
    case 5: {
        // Ready frames first; once the run is being stopped, the free buffers go back too.
        if (data == nullptr || length < sizeof(PreRecord))
            return E_INVALIDARG;
        // With nothing to hand out the record stays zero and the call still succeeds; object 0
        // means no buffer.
        PreRecord r = {};
        if (!ready_.empty()) {
            const Ready x = ready_.front();
            ready_.pop_front();
            // Answers name the buffer by the owner value given at allocation, not by its handle.
            r.object = Known(x.handle)->owner;
            r.value = x.value;
            r.last = x.last ? 1 : 0;
            r.tag = x.tag;
            r.frameNumber = x.frameNumber;
        } else if (stopRequested_ && !freePre_.empty()) {
            r.object = Known(freePre_.front())->owner;
            freePre_.pop_front();
        }
        // Replaces the object after the normal choice, so a buffer taken from a queue above is
        // still used up. It works for one answer; zero means none is pending.
        if (forged_ != 0) {
            r.object = forged_;
            forged_ = 0;
        }
        std::memcpy(data, &r, sizeof(r));
        *bytes = sizeof(r);
        return S_OK;
    }
    case 6: {
        if (data == nullptr || length < sizeof(PostRecord))
            return E_INVALIDARG;
        PostRecord r;
        std::memcpy(&r, data, sizeof(r));
        Shared* buffer = Known(r.handle);
        if (buffer == nullptr || r.invalid > 1)
            return E_INVALIDARG;
        PostFrame frame;
        frame.value = r.value;
        frame.invalid = r.invalid;
        frame.frameNumber = r.word20;
        frame.tag = r.word24;
        // A copy, so the stored picture survives reuse or removal of the buffer. An invalid frame
        // is recorded without bytes, but its buffer still goes back through freePost_.
        if (r.invalid == 0)
            frame.bytes = buffer->bytes;
        posts_.push_back(std::move(frame));
        freePost_.push_back(r.handle);
        return S_OK;
    }
    case 7: {
        if (data == nullptr || length < 16)
            return E_INVALIDARG;
        uint64_t answer[2] = {};
        if (!freePost_.empty()) {
            answer[0] = Known(freePost_.front())->owner;
            freePost_.pop_front();
        }
        std::memcpy(data, answer, sizeof(answer));
        *bytes = sizeof(answer);
        return S_OK;
    }
    default:
        return HRESULT_FROM_WIN32(ERROR_NOT_FOUND);
    }
}

bool SimVideoHdr::Capture(uint64_t value, uint32_t tag, uint32_t frameNumber, bool last, const Fill& fill)
{
    if (!running_ || freePre_.empty())
        return false;
    const uint64_t handle = freePre_.front();
    freePre_.pop_front();
    Shared* buffer = Known(handle);
    const uint32_t w = geometry_.preWidth, h = geometry_.preHeight;
    // Two bytes per pixel: 64 by 32 needs 4096 bytes, at a stride of 128. A smaller buffer, or an
    // empty fill, is still queued as ready with its contents unchanged.
    if (fill && buffer->bytes.size() >= size_t(w) * 2 * h)
        fill(buffer->bytes.data(), w, h, 2 * w);
    ready_.push_back({handle, value, tag, frameNumber, last});
    return true;
}

}  // namespace Sim
