#ifndef QV_OXA_H
#define QV_OXA_H

/* The 3A library: one opaque handle per camera, fed every frame's statistics and sensor events;
 * the runs hand out pointers to their modules' result records, valid until the module's next run
 * or qv_oxa_deinit. All calls for one handle come from one thread at a time. */

#include <stddef.h>
#include <stdint.h>

#include "qv_api.h"
#include "qv_binary_data.h"
#include "qv_err.h"
#include "qv_mkn.h"

QV_EXTERN_C_BEGIN

typedef struct qv_oxa_handle qv_oxa_handle;

/* Defined by the statistics (qv_oxa_statistics.h), the characterisation (qv_cmc.h) and the
 * exposure conversion (qv_exc.h); only pointers to them cross this header. */
struct qv_oxa_statistics_input;
struct qv_oxa_sensor_events;
struct qv_cmc_t;
struct qv_exc_sensor_descriptor;

/* The modules' result records; each module's header defines its own. */
typedef struct qv_oxa_ae_results qv_oxa_ae_results;
typedef struct qv_oxa_af_results qv_oxa_af_results;
typedef struct qv_oxa_af_bracket_results qv_oxa_af_bracket_results;
typedef struct qv_oxa_awb_results qv_oxa_awb_results;
typedef struct qv_oxa_gbce_results qv_oxa_gbce_results;
typedef struct qv_oxa_pa_results qv_oxa_pa_results;
typedef struct qv_oxa_sa_results qv_oxa_sa_results;

/* Handed on unchanged to the brightness-contrast module, which defines it. */
typedef struct qv_oxa_gbce_input qv_oxa_gbce_input;

typedef struct qv_oxa_ae_input {
    uint32_t exposure_count; /* exposures to plan, 1 to 10 */
    uint32_t request[6];
    const struct qv_exc_sensor_descriptor* sensor;
    const void* pointer2;
    const void* pointer3;
    float float1;
    uint32_t word8;
    float float2;
    uint16_t word16;
    const void* pointer4;
    const void* pointer5;
    float float3;
    uint32_t word9;
    uint32_t word10;
    float float4;
} qv_oxa_ae_input;

/* left, top, right, bottom */
typedef struct qv_oxa_rect {
    int32_t left;
    int32_t top;
    int32_t right;
    int32_t bottom;
} qv_oxa_rect;

typedef struct qv_oxa_af_input {
    uint32_t word1;
    uint32_t word2;
    const void* pointer1;
    uint32_t mode[4];
    const qv_oxa_rect* focus_rect; /* or null */
    const void* pointer2;
    uint8_t flag;
} qv_oxa_af_input;

typedef struct qv_oxa_af_bracket_input {
    uint8_t count; /* the bracket run handles at most 12 */
    int32_t lens_position;
    int32_t mode;
} qv_oxa_af_bracket_input;

typedef struct qv_oxa_awb_input {
    uint32_t word1;
    uint32_t word2;
    const void* pointer1;
    const void* pointer2;
    float value;
} qv_oxa_awb_input;

typedef struct qv_oxa_pa_input {
    const float* array1; /* each optional */
    const float* array2;
    const float* array3;
} qv_oxa_pa_input;

typedef struct qv_oxa_sa_input {
    uint32_t word;
    uint64_t value;
    const void* pointer;
} qv_oxa_sa_input;

typedef struct qv_oxa_dsd_input {
    const void* detectors; /* handed to the detectors */
    uint32_t requested;    /* requested-scene bit mask */
} qv_oxa_dsd_input;

#if defined(__cplusplus)
#define QV_OXA_LAYOUT(cond, what) static_assert(cond, what)
#else
#define QV_OXA_LAYOUT(cond, what) _Static_assert(cond, what)
#endif

/* The engine and the modules share these records: their layout is fixed. */
QV_OXA_LAYOUT(sizeof(qv_oxa_ae_input) == 104 && offsetof(qv_oxa_ae_input, sensor) == 32 &&
                  offsetof(qv_oxa_ae_input, float1) == 56 && offsetof(qv_oxa_ae_input, word16) == 68 &&
                  offsetof(qv_oxa_ae_input, pointer4) == 72 && offsetof(qv_oxa_ae_input, float3) == 88 &&
                  offsetof(qv_oxa_ae_input, float4) == 100,
              "qv_oxa_ae_input layout");
QV_OXA_LAYOUT(sizeof(qv_oxa_rect) == 16, "qv_oxa_rect layout");
QV_OXA_LAYOUT(sizeof(qv_oxa_af_input) == 56 && offsetof(qv_oxa_af_input, pointer1) == 8 &&
                  offsetof(qv_oxa_af_input, mode) == 16 && offsetof(qv_oxa_af_input, focus_rect) == 32 &&
                  offsetof(qv_oxa_af_input, pointer2) == 40 && offsetof(qv_oxa_af_input, flag) == 48,
              "qv_oxa_af_input layout");
QV_OXA_LAYOUT(sizeof(qv_oxa_af_bracket_input) == 12 && offsetof(qv_oxa_af_bracket_input, lens_position) == 4 &&
                  offsetof(qv_oxa_af_bracket_input, mode) == 8,
              "qv_oxa_af_bracket_input layout");
QV_OXA_LAYOUT(sizeof(qv_oxa_awb_input) == 32 && offsetof(qv_oxa_awb_input, pointer1) == 8 &&
                  offsetof(qv_oxa_awb_input, value) == 24,
              "qv_oxa_awb_input layout");
QV_OXA_LAYOUT(sizeof(qv_oxa_pa_input) == 24, "qv_oxa_pa_input layout");
QV_OXA_LAYOUT(sizeof(qv_oxa_sa_input) == 24 && offsetof(qv_oxa_sa_input, value) == 8 &&
                  offsetof(qv_oxa_sa_input, pointer) == 16,
              "qv_oxa_sa_input layout");
QV_OXA_LAYOUT(sizeof(qv_oxa_dsd_input) == 16 && offsetof(qv_oxa_dsd_input, requested) == 8,
              "qv_oxa_dsd_input layout");

/* Null when a maximum is 0 or the handle cannot be allocated; every blob, cmc and mkn may be
 * null. A module whose init fails is left out and its run answers for an absent module. */
QV_API qv_oxa_handle* qv_oxa_init(const qv_binary_data* tuning, const qv_binary_data* nvm,
                                  const qv_binary_data* oxad, uint32_t max_width, uint32_t max_height,
                                  uint32_t max_inputs, const struct qv_cmc_t* cmc, qv_mkn* mkn);
QV_API void qv_oxa_deinit(qv_oxa_handle* handle);

QV_API int32_t qv_oxa_statistics_set(qv_oxa_handle* handle, const struct qv_oxa_statistics_input* input);
QV_API int32_t qv_oxa_sensor_events_set(qv_oxa_handle* handle, const struct qv_oxa_sensor_events* events);

QV_API int32_t qv_oxa_ae_run(qv_oxa_handle* handle, const qv_oxa_ae_input* input, qv_oxa_ae_results** out);
QV_API int32_t qv_oxa_af_run(qv_oxa_handle* handle, const qv_oxa_af_input* input, qv_oxa_af_results** out);
QV_API int32_t qv_oxa_af_bracket(qv_oxa_handle* handle, const qv_oxa_af_bracket_input* input,
                                 qv_oxa_af_bracket_results** out);
QV_API int32_t qv_oxa_awb_run(qv_oxa_handle* handle, const qv_oxa_awb_input* input, qv_oxa_awb_results** out);
QV_API int32_t qv_oxa_gbce_run(qv_oxa_handle* handle, const qv_oxa_gbce_input* input,
                               qv_oxa_gbce_results** out);
QV_API int32_t qv_oxa_pa_run(qv_oxa_handle* handle, const qv_oxa_pa_input* input, qv_oxa_pa_results** out);
QV_API int32_t qv_oxa_sa_run(qv_oxa_handle* handle, const qv_oxa_sa_input* input, qv_oxa_sa_results** out);
QV_API int32_t qv_oxa_dsd_run(qv_oxa_handle* handle, const qv_oxa_dsd_input* input, uint32_t* detected);

/* The persisted 3A data to store for the next start; valid until the next call or deinit. */
QV_API int32_t qv_oxa_get_oxad_data(qv_oxa_handle* handle, qv_binary_data* out);

QV_API const char* qv_oxa_get_version(void);

QV_EXTERN_C_END

#endif
