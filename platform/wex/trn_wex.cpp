// The ISP-configuration library stand-in: each run turns the 3A results of the first runtime
// record into the blocks of wex_blocks.h and hands them to every pipe.
#include "platform/wex/trn_wex.h"

#include <atomic>
#include <new>
#include <vector>

#include "platform/wex/wex_blocks.h"
#include "platform/wex/wex_standin.h"
#include "qv/qv_dvs.h"
#include "qv/qv_oxa_ae.h"
#include "qv/qv_oxa.h"
#include "qv/qv_oxa_pa.h"
#include "qv/qv_oxa_sa.h"
#include "qv/qv_oxa_statistics.h"

namespace {
// Counts objects that obtained their state; one whose constructor gave up is not included.
std::atomic<uint32_t> g_live{0};
}

extern "C" uint32_t WexStandInLiveInstances()
{
    return g_live.load();
}

// Kept behind a pointer so that TRN_WEX stays at 16 bytes whatever the buffers need. The result
// array points into these buffers, so the blocks a pipe receives hold their contents until the
// next Run rewrites them or the object is destroyed.
struct TRN_WEX::State {
    std::vector<ISPPipe*> pipes;
    uint8_t frame[WexBlocks::kFrameBytes] = {};
    uint8_t wb[WexBlocks::kWbBytes] = {};
    uint8_t matrix[WexBlocks::kMatrixBytes] = {};
    uint8_t black[WexBlocks::kBlackBytes] = {};
    std::vector<uint8_t> weights = std::vector<uint8_t>(WexBlocks::kWeightBytes);
    std::vector<uint8_t> shading = std::vector<uint8_t>(WexBlocks::kShadingBytes);
    uint8_t tone[WexBlocks::kToneBytes] = {};
    uint8_t stabilisation[WexBlocks::kStabilisationBytes] = {};
};

TRN_WEX::TRN_WEX(ISPPipe** pipes, int32_t pipeCount, const qv_cmc_t*, const qv_binary_data*, NPX3WEXRuntimeParams,
                 unsigned, int32_t)
    : state_(nullptr), reserved_(0)
{
    // Leaving state_ null marks the object as unusable, and Run then returns -1.
    if (!pipes || pipeCount < 1)
        return;
    State* state = new (std::nothrow) State;
    if (!state)
        return;
    // Null entries are dropped here, so Run can call each stored pipe without a check. The pipes
    // are borrowed: the destructor does not delete them.
    for (int32_t i = 0; i < pipeCount; ++i)
        if (pipes[i])
            state->pipes.push_back(pipes[i]);
    state_ = state;
    ++g_live;
}

TRN_WEX::~TRN_WEX()
{
    // Mirrors the constructor, which raises the count only after state_ is set.
    if (state_)
        --g_live;
    delete state_;
    state_ = nullptr;
}

int32_t TRN_WEX::Run(NPX3WEXRuntimeParams* params, int32_t count)
{
    if (!state_ || !params || count < 1)
        return -1;
    State& s = *state_;
    const NPX3WEXRuntimeParams& p = params[0];
    // Every entry starts null, meaning absent, and is set only once its block has been encoded in
    // this run. Old bytes left in a buffer are therefore not passed on as new.
    const void* results[kWexBlockCount] = {};

    WexBlocks::FrameRecord frame;
    frame.frameKind = p.frame_kind;
    frame.sensorModeWord = p.sensor_mode_word;
    for (int i = 0; i < 3; ++i)
        frame.procamp[i] = p.procamp_bytes[i];
    // Without an exposure record the defaults stay: both gains 1, times and ISO 0. The frame block
    // is still sent, so it is present in every successful run.
    if (const auto* e = static_cast<const qv_oxa_exposure_parameters*>(p.exposure)) {
        frame.exposureTimeUs = e->exposure_time_us;
        frame.analogGain = e->analog_gain;
        frame.digitalGain = e->digital_gain;
        frame.totalExposure = e->total_target_exposure;
        frame.iso = e->iso;
    }
    WexBlocks::EncodeFrame(s.frame, frame);
    results[WexBlocks::kFrameBlock] = s.frame;

    if (const auto* pa = static_cast<const qv_oxa_pa_results*>(p.pa_results)) {
        // The encoders take references to float arrays of exact length, hence the local copies.
        // White balance, matrix and black level come from one record and are present or absent
        // together.
        const float gains[4] = {pa->wb_gains[0], pa->wb_gains[1], pa->wb_gains[2], pa->wb_gains[3]};
        const float black[4] = {pa->black_level[0], pa->black_level[1], pa->black_level[2], pa->black_level[3]};
        float matrix[9];
        for (int i = 0; i < 9; ++i)
            matrix[i] = pa->color_matrix[i];
        WexBlocks::EncodeWb(s.wb, gains);
        WexBlocks::EncodeMatrix(s.matrix, matrix, pa->saturation_factor);
        WexBlocks::EncodeBlack(s.black, black);
        results[WexBlocks::kWbBlock] = s.wb;
        results[WexBlocks::kMatrixBlock] = s.matrix;
        results[WexBlocks::kBlackBlock] = s.black;
    }
    // A grid too large for the block, or one with cells but no weights, leaves the entry null. An
    // empty grid is accepted and sent with a zero cell count.
    if (const auto* g = static_cast<const qv_oxa_weight_grid*>(p.weight_grid))
        if (WexBlocks::EncodeWeights(s.weights.data(), g->width, g->height, g->weights))
            results[WexBlocks::kWeightBlock] = s.weights.data();
    if (const auto* sa = static_cast<const qv_oxa_sa_results*>(p.sa_results))
        if (WexBlocks::EncodeShading(s.shading.data(), sa->width, sa->height, sa->planes))
            results[WexBlocks::kShadingBlock] = s.shading.data();
    // The gamma curve is shared by the three channels.
    if (const auto* g = static_cast<const qv_oxa_gbce_results*>(p.gbce_results))
        if (WexBlocks::EncodeTone(s.tone, g->g_gamma_lut, g->gamma_lut_size))
            results[WexBlocks::kToneBlock] = s.tone;

    // Only the first and last luma points are encoded, not the whole table; a table without luma
    // points leaves the block absent.
    if (const auto* t = static_cast<const qv_dvs_morph_table*>(p.dvs_output))
        if (WexBlocks::EncodeStabilisation(s.stabilisation, t->luma_width, t->luma_height, t->chroma_width,
                                           t->chroma_height, t->luma_x, t->luma_y, t->new_table != 0))
            results[WexBlocks::kStabilisationBlock] = s.stabilisation;

    // Pipes are called in constructor order, after all encoding is done, and share one array.
    // Their return values do not change the result of Run.
    for (ISPPipe* pipe : s.pipes)
        pipe->Apply(results);
    return 0;
}

const char* TRN_WEX::GetWEXVersion()
{
    return "v2.0_015.005";
}
