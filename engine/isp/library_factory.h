// How the engine's library set makes the instances whose code it does not own: the makernote
// container, the characterisation, the TRN_WEX instances, the log hook and the 3A handle. The
// default entries are the libraries' own calls; tests replace one to make that step fail or to
// see what it was given.
#pragma once

#include <cstdint>

#include "platform/wex/trn_wex.h"
#include "qv/qv_binary_data.h"
#include "qv/qv_cmc.h"
#include "qv/qv_log.h"
#include "qv/qv_mkn.h"
#include "qv/qv_oxa.h"

namespace Engine {

struct LibraryFactory {
    qv_mkn* (*makeMakernote)(uint32_t type, uint32_t section1, uint32_t section2End);
    qv_cmc_t* (*parseCharacterisation)(const qv_binary_data* tuning);
    TRN_WEX* (*makeWex)(ISPPipe** pipes, int32_t pipeCount, const qv_cmc_t* cmc, const qv_binary_data* tuning,
                        const NPX3WEXRuntimeParams& params, unsigned dumpCount);
    int32_t (*initLog)(const qv_log_env* env);
    qv_oxa_handle* (*make3A)(const qv_binary_data* tuning, const qv_binary_data* nvm, const qv_binary_data* oxad,
                             uint32_t maxWidth, uint32_t maxHeight, uint32_t maxInputs, const qv_cmc_t* cmc,
                             qv_mkn* makernote);
};
LibraryFactory DefaultLibraryFactory();
void SetLibraryFactory(const LibraryFactory& factory);
LibraryFactory CurrentLibraryFactory();

}  // namespace Engine
