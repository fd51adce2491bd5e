#include "sim/sim_cp_session.h"

#include <cstring>
#include <new>

#include "engine/driver_protocol.h"

namespace Sim {

namespace {

// Wire records, as the driver reads and writes them.
struct BufferRecord {
    uint64_t host;
    uint32_t device;
    uint32_t size;
    uint32_t flag;
    uint32_t reserved;
};
static_assert(sizeof(BufferRecord) == 24, "driver record");

struct InputsRecord {
    uint32_t frameBytes, width, height, stride, count, reserved;
    BufferRecord buffers[3];
};
static_assert(sizeof(InputsRecord) == 96, "driver record");

struct ResultRecord {
    uint32_t copyFlag, reserved;
    BufferRecord buffer;
};
static_assert(sizeof(ResultRecord) == 32, "driver record");

constexpr uint64_t kApiHandle = 0x5A000001;
// Largest ISP buffer the simulated ISP maps.
constexpr uint32_t kMaxBuffer = 64u << 20;

}  // namespace

void PackYuy2(const uint8_t* nv12, uint32_t width, uint32_t height, uint8_t* yuy2, uint32_t stride)
{
    const uint8_t* uv = nv12 + size_t(width) * height;
    for (uint32_t y = 0; y < height; ++y) {
        const uint8_t* luma = nv12 + size_t(y) * width;
        const uint8_t* chroma = uv + size_t(y / 2) * width;
        uint8_t* out = yuy2 + size_t(y) * stride;
        for (uint32_t x = 0; x + 1 < width; x += 2) {
            out[2 * x] = luma[x];
            out[2 * x + 1] = chroma[x];
            out[2 * x + 2] = luma[x + 1];
            out[2 * x + 3] = chroma[x + 1];
        }
    }
}

uint8_t* SimCpSession::Known(uint64_t address, uint64_t bytes)
{
    auto it = buffers_.find(address);
    if (it == buffers_.end() || it->second->size() < bytes)
        return nullptr;
    return it->second->data();
}

HRESULT SimCpSession::Alloc(void* data, ULONG length, ULONG* bytes)
{
    if (data == nullptr || length < sizeof(BufferRecord))
        return E_INVALIDARG;
    BufferRecord r;
    std::memcpy(&r, data, sizeof(r));
    if (r.size == 0 || r.size > kMaxBuffer)
        return E_INVALIDARG;
    std::unique_ptr<std::vector<uint8_t>> memory(new (std::nothrow) std::vector<uint8_t>());
    if (!memory)
        return E_OUTOFMEMORY;
    memory->assign(r.size, 0);
    r.host = reinterpret_cast<uintptr_t>(memory->data());
    r.device = nextDevice_;
    nextDevice_ += (r.size + 0xFFF) & ~0xFFFu;
    buffers_[r.host] = std::move(memory);
    std::memcpy(data, &r, sizeof(r));
    *bytes = sizeof(r);
    return S_OK;
}

HRESULT SimCpSession::Free(const void* data, ULONG length)
{
    if (data == nullptr || length < sizeof(BufferRecord))
        return E_INVALIDARG;
    BufferRecord r;
    std::memcpy(&r, data, sizeof(r));
    return buffers_.erase(r.host) != 0 ? S_OK : E_INVALIDARG;
}

bool SimCpSession::Method(const GUID& set, ULONG id, void* data, ULONG length, ULONG* bytes, HRESULT* result)
{
    if (IsEqualGUID(set, Driver::KSMETHODSETID_AccApi)) {
        switch (id) {
        case 0:
            *result = Alloc(data, length, bytes);
            return true;
        case 1:
            *result = Free(data, length);
            return true;
        case 3:
            if (data == nullptr || length < sizeof(uint64_t)) {
                *result = E_INVALIDARG;
                return true;
            }
            apiHandle_ = kApiHandle;
            std::memcpy(data, &apiHandle_, sizeof(apiHandle_));
            *bytes = sizeof(apiHandle_);
            *result = S_OK;
            return true;
        case 4: {
            uint64_t h = 0;
            if (data != nullptr && length >= sizeof(h))
                std::memcpy(&h, data, sizeof(h));
            *result = h != 0 && h == apiHandle_ ? S_OK : E_INVALIDARG;
            if (SUCCEEDED(*result))
                apiHandle_ = 0;
            return true;
        }
        default:
            // Programs and their calls: the simulated ISP runs none and accepts them all.
            *result = data != nullptr && length >= sizeof(uint64_t) ? S_OK : E_INVALIDARG;
            return true;
        }
    }
    if (!IsEqualGUID(set, Driver::KSMETHODSETID_CpSession))
        return false;
    switch (id) {
    case 0: {
        if (data == nullptr || length < 16) {
            *result = E_INVALIDARG;
            return true;
        }
        uint32_t words[4];
        std::memcpy(words, data, sizeof(words));
        enabled_ = words[0];
        restartPending_ = words[1];
        if (enabled_ == 0)
            inputs_ = {};
        *result = S_OK;
        return true;
    }
    case 3: {
        if (data == nullptr || length < sizeof(InputsRecord)) {
            *result = E_INVALIDARG;
            return true;
        }
        InputsRecord r;
        std::memcpy(&r, data, sizeof(r));
        // Packed YUY2 rows or NV12 planes: at least the rows must fit.
        const uint64_t need = uint64_t(r.stride) * r.height;
        InputInfo info = {r.frameBytes, r.width, r.height, r.stride, r.count, {}};
        bool ok = r.count == 3 && r.width != 0 && r.height != 0 && r.stride >= r.width && need <= r.frameBytes;
        for (uint32_t i = 0; ok && i < 3; ++i) {
            ok = Known(r.buffers[i].host, r.frameBytes) != nullptr;
            info.addresses[i] = r.buffers[i].host;
        }
        if (ok)
            inputs_ = info;
        *result = ok ? S_OK : E_INVALIDARG;
        return true;
    }
    case 1: {
        // The still is due: the driver has the brackets in the inputs and an output buffer ready.
        if (data == nullptr || length < sizeof(BufferRecord) || inputs_.count == 0) {
            *result = E_FAIL;
            return true;
        }
        const bool nv12 = uint64_t(inputs_.stride) * inputs_.height * 3 / 2 <= inputs_.frameBytes;
        // YUY2 captures: the same frames, packed two bytes a pixel.
        const bool yuy2 = !nv12 && inputs_.stride >= uint64_t(inputs_.width) * 2 &&
                          uint64_t(inputs_.stride) * inputs_.height <= inputs_.frameBytes;
        std::vector<uint8_t> planar;
        if (yuy2 && source_)
            planar.resize(size_t(inputs_.width) * inputs_.height * 3 / 2);
        for (uint32_t i = 0; (nv12 || yuy2) && i < 3; ++i) {
            uint8_t* p = Known(inputs_.addresses[i], inputs_.frameBytes);
            if (p == nullptr || !source_)
                continue;
            if (nv12) {
                source_(i, p, inputs_.width, inputs_.height, inputs_.stride);
            } else {
                source_(i, planar.data(), inputs_.width, inputs_.height, inputs_.width);
                PackYuy2(planar.data(), inputs_.width, inputs_.height, p, inputs_.stride);
            }
        }
        if (output_ != 0)
            buffers_.erase(output_);
        BufferRecord r = {0, 0, uint32_t(uint64_t(inputs_.stride) * inputs_.height * 3 / 2), 1, 0};
        ULONG n = 0;
        *result = Alloc(&r, sizeof(r), &n);
        if (SUCCEEDED(*result)) {
            output_ = r.host;
            std::memcpy(data, &r, sizeof(r));
            *bytes = sizeof(r);
        }
        return true;
    }
    case 2: {
        if (data == nullptr || length < sizeof(ResultRecord)) {
            *result = E_INVALIDARG;
            return true;
        }
        ResultRecord r;
        std::memcpy(&r, data, sizeof(r));
        // The driver's buffers carry its stride; a host buffer a YUY2 merge went to holds NV12
        // rows of the width.
        uint32_t stride = inputs_.stride;
        uint64_t frame = uint64_t(stride) * inputs_.height * 3 / 2;
        const uint8_t* p = Known(r.buffer.host, frame);
        if (p == nullptr && r.buffer.host != output_) {
            stride = inputs_.width;
            frame = uint64_t(stride) * inputs_.height * 3 / 2;
            p = Known(r.buffer.host, frame);
        }
        if (p == nullptr) {
            *result = E_INVALIDARG;
            return true;
        }
        result_.copyFlag = r.copyFlag;
        result_.fromOutput = true;
        for (uint64_t input : inputs_.addresses)
            if (input == r.buffer.host)
                result_.fromOutput = false;
        result_.width = inputs_.width;
        result_.height = inputs_.height;
        result_.stride = stride;
        result_.nv12.assign(p, p + frame);
        hasResult_ = true;
        *result = S_OK;
        return true;
    }
    case 4:
        ++ended_;
        if (output_ != 0)
            buffers_.erase(output_);
        output_ = 0;
        *result = data != nullptr && length >= sizeof(uint32_t) ? S_OK : E_INVALIDARG;
        return true;
    default:
        *result = E_INVALIDARG;
        return true;
    }
}

bool SimCpSession::LastResult(Result* out) const
{
    if (!hasResult_ || out == nullptr)
        return false;
    *out = result_;
    return true;
}

}  // namespace Sim
