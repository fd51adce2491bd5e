// The simulated ISP's side of the parameter buffer: what a buffer the engine sent
// (KSMETHODSETID_3AData id 1) sets in the model's ISP settings. Portable.
#pragma once

#include <cstddef>
#include <cstdint>

#include "sim/model/camera_model.h"

namespace Sim {

// What one buffer changed: each block present in it replaces those settings, and the settings
// of an absent block stay as they were, as the ISP keeps them.
struct AppliedBlocks {
    bool wbGains = false;
    bool colorMatrix = false;
    bool blackLevel = false;
    bool shading = false;
    bool tone = false;
};

// Reads the buffer's blocks (WexBlocks::Decode) into `settings`. False, and nothing changed,
// for a null buffer or settings, or a buffer shorter than the parameter buffer.
bool IspSettingsFromBuffer(const uint8_t* buffer, size_t size, qvsim::IspSettings* settings,
                           AppliedBlocks* applied = nullptr);

}  // namespace Sim
