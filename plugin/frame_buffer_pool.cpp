#include "plugin/frame_buffer_pool.h"

#include <new>

#include "plugin/kx_device.h"
#include "plugin/kx_loader.h"
#include "base/trace.h"

namespace {

constexpr uint32_t kKxCreationOption = 1;
// Oldest runtime whose copies the pool uses.
constexpr uint32_t kMinimumKxVersion = 100;

uint8_t* AlignUp16(uint8_t* block)
{
    return reinterpret_cast<uint8_t*>((reinterpret_cast<uintptr_t>(block) + 15) & ~uintptr_t{15});
}

}  // namespace

FrameBufferPool::FrameBufferPool(ID3D11Device* device) : device_(device)
{
    if (device_) {
        cache_.reset(new GpuSurfaceCache());
        if (cache_->Device() == nullptr) {
            uint32_t version = 0;
            const int32_t made = CreateKxDeviceWrapper(cache_->DeviceSlot(), version, device_.Get(), kKxCreationOption);
            // A device of too old a runtime stays in the cache and goes with it.
            if (made == 0 && version >= kMinimumKxVersion && cache_->Device() != nullptr &&
                cache_->Device()->CreateQueue(cache_->QueueSlot()) == 0 && cache_->Queue() != nullptr)
                gpuCopyUsable_ = 1;
        }
    }
    Trace::Write(Trace::kInfo, 0, "FrameBufferPool: GPU copy usable %u", gpuCopyUsable_);
}

FrameBufferPool::~FrameBufferPool()
{
    cache_.reset();
    device_.Reset();
    for (PoolBufferEntry& entry : entries_)
        delete[] entry.block;
}

uint8_t* FrameBufferPool::AcquirePoolBuffer(uint32_t size, int32_t& index)
{
    if (size == 0)
        return nullptr;
    std::lock_guard<std::mutex> hold(lock_);
    int32_t freeEntry = -1;
    for (size_t i = 0; i < entries_.size(); ++i) {
        PoolBufferEntry& entry = entries_[i];
        if (entry.inUse != 0)
            continue;
        if (entry.size >= size) {
            entry.inUse = 1;
            index = static_cast<int32_t>(i);
            return entry.aligned;
        }
        if (freeEntry < 0)
            freeEntry = static_cast<int32_t>(i);
    }
    if (freeEntry < 0) {
        entries_.push_back(PoolBufferEntry{nullptr, nullptr, 0, 0});
        freeEntry = static_cast<int32_t>(entries_.size() - 1);
    }
    PoolBufferEntry& entry = entries_[freeEntry];
    delete[] entry.block;
    entry = PoolBufferEntry{nullptr, nullptr, 0, 0};
    // A failed allocation leaves the caller's index as it was: it holds no entry.
    entry.block = new uint8_t[size];
    entry.aligned = AlignUp16(entry.block);
    entry.size = size;
    entry.inUse = 1;
    index = freeEntry;
    return entry.aligned;
}

void FrameBufferPool::ReleasePoolBuffer(int32_t& index)
{
    std::lock_guard<std::mutex> hold(lock_);
    if (index >= 0 && static_cast<size_t>(index) < entries_.size())
        entries_[index].inUse = 0;
    index = -1;
}

size_t FrameBufferPool::EntryCount()
{
    std::lock_guard<std::mutex> hold(lock_);
    return entries_.size();
}
