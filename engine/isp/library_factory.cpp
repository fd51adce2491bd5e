/*
 * Keeps one process-wide table of the functions that make library instances; the lock covers
 * replacing and copying the table as a whole.
 */
#include "engine/isp/library_factory.h"

#include <mutex>
#include <new>

namespace Engine {

namespace {

// Yields null when the allocation fails instead of throwing, so the caller has to test the result.
TRN_WEX* MakeWex(ISPPipe** pipes, int32_t pipeCount, const qv_cmc_t* cmc, const qv_binary_data* tuning,
                 const NPX3WEXRuntimeParams& params, unsigned dumpCount)
{
    // The library's object is 16 bytes, allocated here.
    return new (std::nothrow) TRN_WEX(pipes, pipeCount, cmc, tuning, params, dumpCount, 0);
}

std::mutex g_factoryLock;
LibraryFactory g_factory = DefaultLibraryFactory();

}  // namespace

LibraryFactory DefaultLibraryFactory()
{
    LibraryFactory factory;
    factory.makeMakernote = &qv_mkn_init;
    factory.parseCharacterisation = &qv_cmc_parser_init;
    factory.makeWex = &MakeWex;
    factory.initLog = &qv_log_init;
    factory.make3A = &qv_oxa_init;
    return factory;
}

void SetLibraryFactory(const LibraryFactory& factory)
{
    std::lock_guard<std::mutex> guard(g_factoryLock);
    g_factory = factory;
}

// Returns a copy, so a creation already under way keeps its functions when the table is replaced.
LibraryFactory CurrentLibraryFactory()
{
    std::lock_guard<std::mutex> guard(g_factoryLock);
    return g_factory;
}

}  // namespace Engine
