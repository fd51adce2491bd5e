/*
 * Builds and tears down the library instances together with the pipes and parameter buffers they
 * depend on. Each buffer is allocated first, a pipe is made on its memory, and an instance is then
 * made on one or two pipes; release runs the other way. Create begins with Release, which also
 * drops the infrared set, so CreateInfrared has to come after Create.
 */
#include "engine/isp/wex_instances.h"

#include <new>

#include "base/trace.h"
#include "engine/isp/library_factory.h"

namespace Engine {

namespace {

bool MakeBuffer(std::vector<uint8_t>* buffer)
{
    try {
        // Zero filling also leaves every block's valid flag clear.
        buffer->assign(qv::IspBuffer::kBytes, 0);
        return true;
    } catch (const std::bad_alloc&) {
        return false;
    }
}

}  // namespace

// Takes ownership of what the factory returns; a null result becomes an empty pointer, which the
// callers test.
std::unique_ptr<TRN_WEX> WexInstances::Make(ISPPipe** pipes, int32_t count, const qv_cmc_t* cmc,
                                            const qv_binary_data* tuning, const NPX3WEXRuntimeParams& params,
                                            unsigned dumpCount)
{
    return std::unique_ptr<TRN_WEX>(CurrentLibraryFactory().makeWex(pipes, count, cmc, tuning, params, dumpCount));
}

HRESULT WexInstances::Create(IKsControl* control, const qv_cmc_t* cmc, const qv_binary_data* tuning,
                             const NPX3WEXRuntimeParams& mainParams, const NPX3WEXRuntimeParams& secondParams,
                             unsigned dumpCount)
{
    Release();
    for (int p = 0; p < kPipes; ++p) {
        if (!MakeBuffer(&buffers_[p])) {
            Release();
            return E_OUTOFMEMORY;
        }
        // The pipe gets the vector's raw memory, so the buffer must not be resized while the pipe
        // exists.
        pipes_[p].reset(new (std::nothrow) ConfigurationPipe(control, buffers_[p].data()));
        if (!pipes_[p]) {
            Release();
            return E_OUTOFMEMORY;
        }
    }
    ISPPipe* mainPipe[1] = {pipes_[kMain].get()};
    // kMulti2 gets a buffer and a pipe in the loop above but is handed to no instance here.
    ISPPipe* multiPipes[2] = {pipes_[kMulti0].get(), pipes_[kMulti1].get()};
    ISPPipe* secondPipe[1] = {pipes_[kSecond].get()};
    main_ = Make(mainPipe, 1, cmc, tuning, mainParams, dumpCount);
    multi_ = Make(multiPipes, 2, cmc, tuning, mainParams, dumpCount);
    second_ = Make(secondPipe, 1, cmc, tuning, secondParams, dumpCount);
    // All three are tried before the test, so one missing instance undoes the other two as well.
    if (!main_ || !multi_ || !second_) {
        Trace::Write(Trace::kError, 0, "ISP configuration: no library instance");
        Release();
        return E_FAIL;
    }
    return S_OK;
}

HRESULT WexInstances::CreateInfrared(IKsControl* control, const qv_cmc_t* cmc, const qv_binary_data* tuning,
                                     const NPX3WEXRuntimeParams& mainParams, unsigned dumpCount)
{
    ReleaseInfrared();
    if (!MakeBuffer(&infraredBuffer_))
        return E_OUTOFMEMORY;
    infraredPipe_.reset(new (std::nothrow) ConfigurationPipe(control, infraredBuffer_.data()));
    if (!infraredPipe_) {
        // Only the infrared members are undone; the primary set stays usable.
        ReleaseInfrared();
        return E_OUTOFMEMORY;
    }
    ISPPipe* pipe[1] = {infraredPipe_.get()};
    infrared_ = Make(pipe, 1, cmc, tuning, mainParams, dumpCount);
    if (!infrared_) {
        Trace::Write(Trace::kError, 0, "ISP configuration: no infrared library instance");
        ReleaseInfrared();
        return E_FAIL;
    }
    return S_OK;
}

void WexInstances::ReleaseInfrared()
{
    infrared_.reset();
    infraredPipe_.reset();
    // Swapping with an empty vector gives the memory back, whereas clear() would keep the
    // capacity.
    std::vector<uint8_t>().swap(infraredBuffer_);
}

void WexInstances::Release()
{
    // The library may still hold its pipes: it goes first.
    main_.reset();
    multi_.reset();
    second_.reset();
    ReleaseInfrared();
    for (auto& pipe : pipes_)
        pipe.reset();
    for (auto& buffer : buffers_)
        std::vector<uint8_t>().swap(buffer);
}

}  // namespace Engine
