// A long run of the transform road, taken the pipeline's way (BeginGetEvent, one frame in per
// need-input, one out per have-output): after the first frames, the road keeps no memory per
// frame. The count is of the heaps' small blocks (the objects: samples, attributes, events,
// work items), which frame buffers do not blur.
#include "tests/plugin/transform_fixture.h"

#include <deque>
#include <mutex>

namespace TransformTest {
namespace {

struct HeapCount {
    int64_t blocks = 0;
    int64_t bytes = 0;
};

// Busy blocks under 64 KB of every heap of the process.
HeapCount SmallHeapBlocks()
{
    HeapCount count;
    HANDLE heaps[256];
    const DWORD n = GetProcessHeaps(256, heaps);
    for (DWORD i = 0; i < n && i < 256; ++i) {
        if (!HeapLock(heaps[i]))
            continue;
        PROCESS_HEAP_ENTRY entry = {};
        while (HeapWalk(heaps[i], &entry)) {
            if ((entry.wFlags & PROCESS_HEAP_ENTRY_BUSY) != 0 && entry.cbData < 65536) {
                ++count.blocks;
                count.bytes += entry.cbData;
            }
        }
        HeapUnlock(heaps[i]);
    }
    return count;
}

// Each event is handed to the test's thread; the next request is made at once.
class EventPump final : public StackAsyncCallback {
public:
    explicit EventPump(IMFMediaEventGenerator* generator) : generator_(generator)
    {
        signal_ = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    }
    ~EventPump() { CloseHandle(signal_); }
    STDMETHODIMP Invoke(IMFAsyncResult* result) override
    {
        ComPtr<IMFMediaEvent> event;
        MediaEventType type = MEUnknown;
        if (SUCCEEDED(generator_->EndGetEvent(result, &event)))
            event->GetType(&type);
        {
            std::lock_guard<std::mutex> guard(lock_);
            types_.push_back(type);
        }
        SetEvent(signal_);
        if (type != METransformDrainComplete && type != MEUnknown)
            generator_->BeginGetEvent(this, nullptr);
        return S_OK;
    }
    MediaEventType Next()
    {
        for (;;) {
            {
                std::lock_guard<std::mutex> guard(lock_);
                if (!types_.empty()) {
                    const MediaEventType type = types_.front();
                    types_.pop_front();
                    return type;
                }
            }
            if (WaitForSingleObject(signal_, 3000) != WAIT_OBJECT_0)
                return MEUnknown;
        }
    }

private:
    IMFMediaEventGenerator* generator_;
    HANDLE signal_;
    std::mutex lock_;
    std::deque<MediaEventType> types_;
};

TEST_F(TransformFixture, LongRunKeepsNoMemoryPerFrame)
{
    MakeCamera(nullptr);
    ComPtr<IMFTransform> transform = StreamingTransform(kPinPreview);
    ComPtr<IMFMediaEventGenerator> generator;
    ASSERT_EQ(transform.As(&generator), S_OK);
    Sim::FrameSource source({kFourCCNV12, 640, 480}, Sim::FrameBufferKind::Memory);
    EventPump pump(generator.Get());
    ASSERT_EQ(generator->BeginGetEvent(&pump, nullptr), S_OK);

    uint64_t out = 0;
    auto run = [&](uint64_t frames) {
        const uint64_t until = out + frames;
        while (out < until) {
            const MediaEventType type = pump.Next();
            ASSERT_NE(type, MEUnknown) << "no event after " << out << " frames";
            if (type == METransformNeedInput) {
                ASSERT_EQ(transform->ProcessInput(0, NextFrame(source).Get(), 0), S_OK);
            } else if (type == METransformHaveOutput) {
                ComPtr<IMFSample> sample;
                ASSERT_EQ(Output(transform.Get(), &sample), S_OK);
                if (sample)
                    ++out;
            }
        }
    };
    // The first frames fill the pools, the queues' threads and the heaps' caches.
    run(500);
    Sleep(200);
    const HeapCount before = SmallHeapBlocks();
    constexpr uint64_t kFrames = 4000;
    run(kFrames);
    Sleep(200);
    const HeapCount after = SmallHeapBlocks();
    // A frame that left one small object behind would add 4000 blocks; a loaded machine keeps a
    // few hundred more in flight at the second count.
    EXPECT_LT(after.blocks - before.blocks, 1000) << (after.bytes - before.bytes) << " bytes more";
    EXPECT_LT(after.bytes - before.bytes, 64 * 1024) << (after.blocks - before.blocks) << " blocks more";

    ASSERT_EQ(transform->ProcessMessage(MFT_MESSAGE_COMMAND_DRAIN, 0), S_OK);
    for (MediaEventType type = MEUnknown; type != METransformDrainComplete;) {
        type = pump.Next();
        ASSERT_NE(type, MEUnknown);
        if (type == METransformHaveOutput)
            Output(transform.Get(), nullptr);
    }
    ComPtr<IMFShutdown> shutdown;
    ASSERT_EQ(transform.As(&shutdown), S_OK);
    EXPECT_EQ(shutdown->Shutdown(), S_OK);
}

}  // namespace
}  // namespace TransformTest
