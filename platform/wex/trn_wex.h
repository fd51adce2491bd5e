// The ISP-configuration library: TRN_WEX turns the per-frame 3A results that the runtime
// records point to into per-block ISP settings, and hands them to each pipe stage it was
// constructed with. The engine's pipe stages derive from ISPPipe.
#pragma once

#include <cstddef>
#include <cstdint>

#include "qv/qv_binary_data.h"
#include "qv/qv_cmc.h"

#if defined(_WIN32)
#if defined(TRN_WEX_BUILD)
#define TRN_WEX_API __declspec(dllexport)
#else
#define TRN_WEX_API __declspec(dllimport)
#endif
#else
#define TRN_WEX_API __attribute__((visibility("default")))
#endif

// Blocks of the library's result array, one pointer each (null: nothing this frame).
constexpr int kWexBlockCount = 18;

// A pipe stage: the library calls Apply with its result array after each run.
class ISPPipe {
public:
    virtual ~ISPPipe() = default;
    virtual void StoreConfiguration(const void* record) { (void)record; }
    virtual int32_t Apply(const void* const* results) = 0;
    virtual int32_t GetPipeType() = 0;
    virtual int32_t Query0() = 0;
    virtual int32_t Query1() = 0;
    virtual int32_t Query2() = 0;
};

// The per-frame inputs, passed by value to the constructor and by pointer to Run.
struct NPX3WEXRuntimeParams {
    const void* sensor_frame;
    uint32_t frame_kind;
    uint32_t reserved_12;
    const void* dvs_output;        // qv_dvs_morph_table of the stabiliser, or null
    const void* dvs_table;
    const void* dvs_grid;
    const void* exposure;          // qv_oxa_exposure_parameters
    const void* weight_grid;       // qv_oxa_weight_grid
    const void* characterisation;
    const void* gbce_results;      // qv_oxa_gbce_results or null
    const void* pa_results;        // qv_oxa_pa_results or null
    const void* sa_results;        // qv_oxa_sa_results or null
    uint32_t sensor_mode_word;
    uint8_t procamp_bytes[3];      // brightness, contrast, hue
    uint8_t reserved_95;
    uint32_t reserved_96;
    uint32_t reserved_100;
    uint32_t notify_word;
    uint32_t flash_stage;          // 0 no flash, 1 pre-flash, 2 main flash (the still states)
    uint64_t reserved_112;
    uint16_t exposure_valid;
    uint8_t reserved_122[6];
};
static_assert(sizeof(NPX3WEXRuntimeParams) == 128, "runtime record");
static_assert(offsetof(NPX3WEXRuntimeParams, frame_kind) == 8, "runtime record");
static_assert(offsetof(NPX3WEXRuntimeParams, dvs_output) == 16, "runtime record");
static_assert(offsetof(NPX3WEXRuntimeParams, dvs_table) == 24, "runtime record");
static_assert(offsetof(NPX3WEXRuntimeParams, dvs_grid) == 32, "runtime record");
static_assert(offsetof(NPX3WEXRuntimeParams, exposure) == 40, "runtime record");
static_assert(offsetof(NPX3WEXRuntimeParams, weight_grid) == 48, "runtime record");
static_assert(offsetof(NPX3WEXRuntimeParams, characterisation) == 56, "runtime record");
static_assert(offsetof(NPX3WEXRuntimeParams, gbce_results) == 64, "runtime record");
static_assert(offsetof(NPX3WEXRuntimeParams, pa_results) == 72, "runtime record");
static_assert(offsetof(NPX3WEXRuntimeParams, sa_results) == 80, "runtime record");
static_assert(offsetof(NPX3WEXRuntimeParams, sensor_mode_word) == 88, "runtime record");
static_assert(offsetof(NPX3WEXRuntimeParams, procamp_bytes) == 92, "runtime record");
static_assert(offsetof(NPX3WEXRuntimeParams, reserved_95) == 95, "runtime record");
static_assert(offsetof(NPX3WEXRuntimeParams, reserved_100) == 100, "runtime record");
static_assert(offsetof(NPX3WEXRuntimeParams, notify_word) == 104, "runtime record");
static_assert(offsetof(NPX3WEXRuntimeParams, reserved_112) == 112, "runtime record");
static_assert(offsetof(NPX3WEXRuntimeParams, exposure_valid) == 120, "runtime record");

// Constructed by the engine into a 16-byte allocation. A library that could not set itself up
// leaves an object whose Run fails.
class TRN_WEX_API TRN_WEX {
public:
    TRN_WEX(ISPPipe** pipes, int32_t pipeCount, const qv_cmc_t* cmc, const qv_binary_data* tuning,
            NPX3WEXRuntimeParams params, unsigned dumpCount, int32_t reserved);
    ~TRN_WEX();
    TRN_WEX(const TRN_WEX&) = delete;
    TRN_WEX& operator=(const TRN_WEX&) = delete;

    // count records (1, or 2 for the multi-exposure instance); 0 once every pipe has had its
    // Apply, else non-zero and no pipe was called.
    int32_t Run(NPX3WEXRuntimeParams* params, int32_t count);

    static const char* GetWEXVersion();

private:
    struct State;
    State* state_;
    uint64_t reserved_;
};
static_assert(sizeof(TRN_WEX) == 16, "the engine allocates 16 bytes");
