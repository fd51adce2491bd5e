#include "sim/isp_settings_from_buffer.h"

#include <cstring>

#include "engine/isp/parameter_buffer.h"
#include "platform/wex/wex_blocks.h"

namespace Sim {

namespace {

// The blocks carry per-channel values in the statistics' order Gr, R, B, Gb; the model's black
// levels are in its RGGB sensor's plane order R, Gr, Gb, B. Plane k takes channel kChannel[k].
constexpr int kChannelOfPlane[4] = {1, 0, 3, 2};

}  // namespace

bool IspSettingsFromBuffer(const uint8_t* buffer, size_t size, qvsim::IspSettings* settings, AppliedBlocks* applied)
{
    if (applied)
        *applied = {};
    if (!buffer || !settings || size < qv::IspBuffer::kBytes)
        return false;
    const WexBlocks::Settings blocks =
        WexBlocks::Decode([&](int block) { return qv::IspBuffer::FindBlock(buffer, size, block); });
    if (blocks.hasWb)
        std::memcpy(settings->wb_gains, blocks.wbGains, sizeof settings->wb_gains);
    if (blocks.hasMatrix)
        std::memcpy(settings->color_matrix, blocks.colorMatrix, sizeof settings->color_matrix);
    if (blocks.hasBlack)
        for (int k = 0; k < 4; ++k)
            settings->black_level[k] = blocks.blackLevel[kChannelOfPlane[k]];
    // The planes come in the sensor's Bayer order, which for the model's RGGB sensor is its own
    // plane order R, Gr, Gb, B.
    if (blocks.hasShading) {
        const size_t n = size_t{blocks.shadingWidth} * blocks.shadingHeight;
        settings->shading_width = blocks.shadingWidth;
        settings->shading_height = blocks.shadingHeight;
        for (int p = 0; p < 4; ++p) {
            settings->shading[p].resize(n);
            for (size_t i = 0; i < n; ++i)
                settings->shading[p][i] = WexBlocks::ShadingGain(blocks, p, i);
        }
    }
    if (blocks.hasTone) {
        settings->tone.resize(blocks.toneCount);
        for (size_t i = 0; i < blocks.toneCount; ++i)
            settings->tone[i] = WexBlocks::TonePoint(blocks, i);
    }
    if (applied) {
        applied->shading = blocks.hasShading;
        applied->tone = blocks.hasTone;
        applied->wbGains = blocks.hasWb;
        applied->colorMatrix = blocks.hasMatrix;
        applied->blackLevel = blocks.hasBlack;
    }
    return true;
}

}  // namespace Sim
