// The still enhancements of one camera: one library gateway shared by the HDR and the
// low-light still, behind the engine's services interface. The module installs
// CreateStillEnhancements as the engine's factory.
#pragma once

#include <memory>

#include "engine/still_enhancement_services.h"

namespace Features {

class CAdvCICP;
class CAdvCIHDR;
class CAdvCIULL;

HRESULT CreateStillEnhancements(IKsControl* driver, std::unique_ptr<Engine::StillEnhancementServices>* out);

// The objects behind the interface (tests).
struct StillEnhancementParts {
    CAdvCICP* cp;
    CAdvCIHDR* hdr;
    CAdvCIULL* ull;
};
StillEnhancementParts PartsOf(Engine::StillEnhancementServices* services);

}  // namespace Features
