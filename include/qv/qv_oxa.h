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

/* The modules' result records; each module defines its own. */
typedef struct qv_oxa_ae_results qv_oxa_ae_results;
typedef struct qv_oxa_af_results qv_oxa_af_results;
typedef struct qv_oxa_af_bracket_results qv_oxa_af_bracket_results;
typedef struct qv_oxa_awb_results qv_oxa_awb_results;
typedef struct qv_oxa_gbce_results qv_oxa_gbce_results;
typedef struct qv_oxa_pa_results qv_oxa_pa_results;
typedef struct qv_oxa_sa_results qv_oxa_sa_results;

/* A rectangle {left, top, right, bottom} in 1/8192 of the frame's width and height. */
typedef struct qv_oxa_rect {
    int32_t left;
    int32_t top;
    int32_t right;
    int32_t bottom;
} qv_oxa_rect;

/* The exposure module's optional limits; a value counts only when it is above 0. */
typedef struct qv_oxa_ae_manual_limits {
    int32_t min_exposure_time_us;
    int32_t max_exposure_time_us;
    int32_t max_frame_time_us;
    int32_t max_exposure_time_by_frame_us;
    int16_t min_iso;
    int16_t max_iso;
} qv_oxa_ae_manual_limits;

typedef struct qv_oxa_ae_input {
    uint32_t exposure_count; /* exposures to plan, 1 to 10 */
    uint32_t frame_kind;     /* 1 a still capture */
    int32_t flash_mode;      /* 0 automatic, 1 forced, 2 never */
    uint32_t program_mode;
    uint32_t metering_mode;  /* id of the tuned weight grid */
    uint32_t priority_mode;
    uint32_t flicker_mode;   /* 1 50 Hz, 2 60 Hz, 3 detected */
    const struct qv_exc_sensor_descriptor* sensor_descriptor; /* or null: no sensor units */
    const qv_oxa_rect* exposure_window;                       /* or null */
    const int32_t* exposure_point;                            /* x, y or null */
    float ev_shift;
    int32_t manual_exposure_time_us; /* used when above 0 */
    float manual_analog_gain;        /* used when 1.0 or more */
    int16_t manual_iso;              /* used when above 0 */
    const int32_t* features;         /* five switches or null */
    const qv_oxa_ae_manual_limits* manual_limits; /* or null */
    float reserved_88;               /* not read */
    uint32_t drive_command;          /* 0 to 3 */
    uint32_t reserved_96;            /* not read */
    float damping_time;              /* seconds; negative keeps the tuned value */
} qv_oxa_ae_input;

/* What the focus module does with the lens when asked for a manual position. */
typedef struct qv_oxa_af_manual {
    int32_t distance;
    int32_t lens_position;
    int32_t value;
    uint8_t kind; /* 0 hold, 1 from distance, 2 lens_position as given, 3 from value */
} qv_oxa_af_manual;

typedef struct qv_oxa_af_input {
    uint32_t trigger;        /* 1 a one-shot search, 3 a capture in progress */
    int32_t lens_position;   /* as the lens driver reports it for this frame */
    uint64_t lens_timestamp; /* of the last lens movement */
    uint32_t mode;           /* 0 or 5 auto, 1 infinity, 2 hyperfocal, 3 manual */
    uint32_t range_word;
    uint32_t metering_word;  /* 1: focus_region is used */
    uint32_t assist_mode;    /* 0 or 1: assist light in low light */
    const qv_oxa_rect* focus_region; /* or null */
    const qv_oxa_af_manual* manual;  /* or null */
    uint8_t reset;           /* non-zero restarts the search */
} qv_oxa_af_input;

/* Only these three fields are read. */
typedef struct qv_oxa_af_bracket_input {
    uint8_t count; /* positions wanted, at most 12 */
    int32_t lens_position;
    uint32_t mode;
} qv_oxa_af_bracket_input;

typedef struct qv_oxa_awb_input {
    uint32_t frame_kind;
    uint32_t mode; /* 0 automatic, 8 manual colour-temperature range, 9 picked white point, ... */
    const uint32_t* manual_cct_range;  /* lower, upper in kelvin; read in mode 8 */
    const int32_t* manual_white_point; /* x, y in 1/8192 of the frame; read in mode 9 */
    float damping_time;                /* seconds; negative keeps the time constants */
} qv_oxa_awb_input;

/* Optional: a null input takes the tuned values. */
typedef struct qv_oxa_gbce_input {
    uint32_t gbce_mode;     /* 0xFFFFFFFF keeps the tuned mode */
    uint32_t tone_map_mode; /* 0xFFFFFFFF keeps the tuned mode */
    uint32_t frame_use;     /* 3 the second parameter set */
    float ev_shift;         /* used from -10 up to below 0 */
} qv_oxa_gbce_input;

/* Tone curves for the ISP: one gamma curve shared by the three channels (values 0..1 over the
 * input codes) and, when tone mapping is on, a gain curve over the input codes. */
struct qv_oxa_gbce_results {
    float* r_gamma_lut;
    float* g_gamma_lut;
    float* b_gamma_lut;
    uint32_t gamma_lut_size;
    float* tone_map_lut; /* null when tone mapping is off */
    uint32_t tone_map_lut_size;
};

/* Every pointer may be null. */
typedef struct qv_oxa_pa_input {
    const qv_oxa_awb_results* awb_results;
    const void* exposure;      /* the frame's exposure record: u32 time in microseconds, f32 analog gain */
    const float* gain_factors; /* four factors of the white-balance gains */
} qv_oxa_pa_input;

typedef struct qv_oxa_sa_input {
    uint32_t frame_use;
    const void* sensor_crop;               /* 12 bytes: u16 x, y, width, height and four more */
    const qv_oxa_awb_results* awb_results; /* or null: 4500 K */
} qv_oxa_sa_input;

typedef struct qv_oxa_dsd_input {
    const qv_oxa_af_results* af_results; /* this frame's focus result, or null */
    uint32_t scene_modes_requested;      /* bit mask of the scenes to test */
} qv_oxa_dsd_input;

#if defined(__cplusplus)
#define QV_OXA_LAYOUT(cond, what) static_assert(cond, what)
#else
#define QV_OXA_LAYOUT(cond, what) _Static_assert(cond, what)
#endif

/* The engine and the modules share these records: their layout is fixed. */
QV_OXA_LAYOUT(sizeof(qv_oxa_rect) == 16, "qv_oxa_rect layout");
QV_OXA_LAYOUT(sizeof(qv_oxa_ae_manual_limits) == 20 && offsetof(qv_oxa_ae_manual_limits, min_iso) == 16,
              "qv_oxa_ae_manual_limits layout");
QV_OXA_LAYOUT(sizeof(qv_oxa_ae_input) == 104 && offsetof(qv_oxa_ae_input, frame_kind) == 4 &&
                  offsetof(qv_oxa_ae_input, flicker_mode) == 24 &&
                  offsetof(qv_oxa_ae_input, sensor_descriptor) == 32 &&
                  offsetof(qv_oxa_ae_input, exposure_window) == 40 && offsetof(qv_oxa_ae_input, exposure_point) == 48 &&
                  offsetof(qv_oxa_ae_input, ev_shift) == 56 && offsetof(qv_oxa_ae_input, manual_exposure_time_us) == 60 &&
                  offsetof(qv_oxa_ae_input, manual_analog_gain) == 64 && offsetof(qv_oxa_ae_input, manual_iso) == 68 &&
                  offsetof(qv_oxa_ae_input, features) == 72 && offsetof(qv_oxa_ae_input, manual_limits) == 80 &&
                  offsetof(qv_oxa_ae_input, reserved_88) == 88 && offsetof(qv_oxa_ae_input, drive_command) == 92 &&
                  offsetof(qv_oxa_ae_input, reserved_96) == 96 && offsetof(qv_oxa_ae_input, damping_time) == 100,
              "qv_oxa_ae_input layout");
QV_OXA_LAYOUT(sizeof(qv_oxa_af_manual) == 16 && offsetof(qv_oxa_af_manual, kind) == 12, "qv_oxa_af_manual layout");
QV_OXA_LAYOUT(sizeof(qv_oxa_af_input) == 56 && offsetof(qv_oxa_af_input, lens_position) == 4 &&
                  offsetof(qv_oxa_af_input, lens_timestamp) == 8 && offsetof(qv_oxa_af_input, mode) == 16 &&
                  offsetof(qv_oxa_af_input, assist_mode) == 28 && offsetof(qv_oxa_af_input, focus_region) == 32 &&
                  offsetof(qv_oxa_af_input, manual) == 40 && offsetof(qv_oxa_af_input, reset) == 48,
              "qv_oxa_af_input layout");
QV_OXA_LAYOUT(sizeof(qv_oxa_af_bracket_input) == 12 && offsetof(qv_oxa_af_bracket_input, lens_position) == 4 &&
                  offsetof(qv_oxa_af_bracket_input, mode) == 8,
              "qv_oxa_af_bracket_input layout");
QV_OXA_LAYOUT(sizeof(qv_oxa_awb_input) == 32 && offsetof(qv_oxa_awb_input, manual_cct_range) == 8 &&
                  offsetof(qv_oxa_awb_input, manual_white_point) == 16 && offsetof(qv_oxa_awb_input, damping_time) == 24,
              "qv_oxa_awb_input layout");
QV_OXA_LAYOUT(sizeof(qv_oxa_gbce_input) == 16 && offsetof(qv_oxa_gbce_input, ev_shift) == 12,
              "qv_oxa_gbce_input layout");
QV_OXA_LAYOUT(sizeof(qv_oxa_gbce_results) == 48 && offsetof(qv_oxa_gbce_results, gamma_lut_size) == 24 &&
                  offsetof(qv_oxa_gbce_results, tone_map_lut) == 32 &&
                  offsetof(qv_oxa_gbce_results, tone_map_lut_size) == 40,
              "qv_oxa_gbce_results layout");
QV_OXA_LAYOUT(sizeof(qv_oxa_pa_input) == 24 && offsetof(qv_oxa_pa_input, exposure) == 8 &&
                  offsetof(qv_oxa_pa_input, gain_factors) == 16,
              "qv_oxa_pa_input layout");
QV_OXA_LAYOUT(sizeof(qv_oxa_sa_input) == 24 && offsetof(qv_oxa_sa_input, sensor_crop) == 8 &&
                  offsetof(qv_oxa_sa_input, awb_results) == 16,
              "qv_oxa_sa_input layout");
QV_OXA_LAYOUT(sizeof(qv_oxa_dsd_input) == 16 && offsetof(qv_oxa_dsd_input, scene_modes_requested) == 8,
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
