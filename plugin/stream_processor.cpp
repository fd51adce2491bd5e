#include "plugin/stream_processor.h"

#include <atomic>
#include <new>

namespace {

std::atomic<StreamProcessorFactory> g_factory{nullptr};

}  // namespace

void SetStreamProcessorFactory(StreamProcessorFactory factory)
{
    g_factory = factory;
}

std::unique_ptr<StreamProcessor> MakeStreamProcessor(StreamProcessorKind kind)
{
    StreamProcessorFactory factory = g_factory.load();
    if (factory == nullptr)
        return nullptr;
    try {
        return factory(kind);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}
