#ifndef QV_OXA_OXA_MODULES_H
#define QV_OXA_OXA_MODULES_H

/* The operations the 3A interface calls on its modules (exposure, focus, white balance,
 * brightness-contrast, scene detection, parameter and shading adaptation). Each module fills
 * its own table in its folder and the interface's table list points to it; a module whose table
 * is absent is never created and its runs answer for an absent module. */

#include <stdint.h>

#include "qv/qv_binary_data.h"
#include "qv/qv_mkn.h"
#include "qv/qv_oxa.h"

#ifdef __cplusplus
extern "C" {
#endif

struct oxa_tuning_context;
struct oxa_statistics_store;
struct oxa_statistics_slot;
struct oxad_handler;

/* Exposure: the state's first field points to its qv_oxa_ae_results; persisted records 6 (the
 * 8-byte header) and 5 (the data). */
typedef struct oxa_ae_ops {
    void* (*init)(struct oxa_tuning_context* context, struct oxad_handler* oxad,
                  struct oxa_statistics_store* store, qv_mkn* mkn, const char* key);
    void (*deinit)(void* state);
    /* The input's fields in the order the module takes them; the two words it does not read
     * are not passed. */
    int32_t (*run)(struct oxa_statistics_slot* stats, void* state, uint32_t frame_kind, uint32_t program_mode,
                   uint32_t metering_mode, const int32_t* exposure_point, const qv_oxa_rect* exposure_window,
                   uint32_t priority_mode, uint32_t flicker_mode, int32_t flash_mode, const int32_t* features,
                   const struct qv_exc_sensor_descriptor* sensor_descriptor, float ev_shift,
                   int32_t manual_exposure_time_us, float manual_analog_gain, int16_t manual_iso,
                   const qv_oxa_ae_manual_limits* manual_limits, uint32_t exposure_count, uint32_t drive_command,
                   float damping_time);
    void (*get_oxad_record)(qv_binary_data* out, void* state, uint32_t id);
} oxa_ae_ops;

/* {left, top, width, height} */
typedef struct oxa_af_rect {
    int32_t left;
    int32_t top;
    int32_t width;
    int32_t height;
} oxa_af_rect;

/* Focus: results and bracket_results answer the records the state holds; persisted records 4
 * (header), 2 and 3 (the two blocks). */
typedef struct oxa_af_ops {
    void* (*init)(struct oxa_tuning_context* context, struct oxad_handler* oxad, qv_mkn* mkn, const char* key);
    void (*deinit)(void* state);
    int32_t (*run)(struct oxa_statistics_slot* stats, void* state, uint32_t trigger, uint32_t mode,
                   uint32_t range_word, uint32_t metering_word, uint32_t assist_mode, const oxa_af_rect* focus_region,
                   int32_t lens_position, uint64_t lens_timestamp, const qv_oxa_af_manual* manual, uint8_t reset);
    int32_t (*bracket)(void* state, uint8_t count, int32_t lens_position, uint32_t mode);
    qv_oxa_af_results* (*results)(void* state);
    qv_oxa_af_bracket_results* (*bracket_results)(void* state);
    void (*get_oxad_record)(qv_binary_data* out, void* state, uint32_t id);
} oxa_af_ops;

/* White balance: the state begins with its qv_oxa_awb_results, handed out as the state itself. */
typedef struct oxa_awb_ops {
    void* (*init)(struct oxa_tuning_context* context, struct oxa_statistics_store* store, void* unused,
                  uint32_t max_width, uint32_t max_height, qv_mkn* mkn, const char* key);
    void (*deinit)(void* state);
    int32_t (*run)(struct oxa_statistics_slot* stats, void* state, uint32_t frame_kind, uint32_t mode,
                   const uint32_t* manual_cct_range, const int32_t* manual_white_point, float damping_time);
} oxa_awb_ops;

/* Brightness-contrast: the state begins with its qv_oxa_gbce_results; run's code is not used.
 * The tuned stage answers 0 once it built the curves, which are handed out only then. */
typedef struct oxa_gbce_ops {
    void* (*init)(struct oxa_tuning_context* context, struct oxa_statistics_store* store, qv_mkn* mkn,
                  const char* key);
    void (*deinit)(void* state);
    int32_t (*run)(struct oxa_statistics_slot* stats, const qv_oxa_gbce_input* input, void* state);
    int32_t (*run_tuned_stage)(void* state, const qv_oxa_gbce_input* input);
} oxa_gbce_ops;

/* Scene detection: run answers the detected scene bits. */
typedef struct oxa_dsd_ops {
    void* (*init)(struct oxa_statistics_store* store);
    void (*deinit)(void* state);
    uint32_t (*run)(void* state, struct oxa_statistics_slot* stats, const qv_oxa_af_results* af_results,
                    uint32_t scene_modes_requested);
} oxa_dsd_ops;

/* Parameter adaptor: the state's first field points to its qv_oxa_pa_results (null answers 8);
 * run's code is not used. */
typedef struct oxa_pa_ops {
    void* (*init)(struct oxa_tuning_context* context, qv_mkn* mkn, const char* key);
    void (*deinit)(void* state);
    int32_t (*run)(struct oxa_statistics_store* store, void* state, struct oxa_tuning_context* context,
                   struct oxa_statistics_slot* stats, const qv_oxa_awb_results* awb_results, const void* exposure,
                   const float* gain_factors);
} oxa_pa_ops;

/* Shading adaptor: results answers the record the state holds; persisted records 8 (header) and
 * 7 (the table); run's code is not used. */
typedef struct oxa_sa_ops {
    void* (*init)(struct oxa_tuning_context* context, struct oxad_handler* oxad, uint32_t max_width,
                  uint32_t max_height, qv_mkn* mkn, const char* key);
    void (*deinit)(void* state);
    int32_t (*run)(struct oxa_statistics_store* store, void* state, struct oxa_tuning_context* context,
                   struct oxa_statistics_slot* stats, const qv_oxa_awb_results* awb_results, const void* sensor_crop,
                   uint32_t frame_use);
    qv_oxa_sa_results* (*results)(void* state);
    void (*get_oxad_record)(qv_binary_data* out, void* state, uint32_t id);
} oxa_sa_ops;

typedef struct oxa_modules {
    const oxa_ae_ops* ae;
    const oxa_af_ops* af;
    const oxa_awb_ops* awb;
    const oxa_gbce_ops* gbce;
    const oxa_dsd_ops* dsd;
    const oxa_pa_ops* pa;
    const oxa_sa_ops* sa;
} oxa_modules;

/* The modules built into the library. */
const oxa_modules* oxa_builtin_modules(void);

/* qv_oxa_init over another module list (the tests' doubles); null stands for no module. */
qv_oxa_handle* oxa_init_with_modules(const oxa_modules* modules, const qv_binary_data* tuning,
                                     const qv_binary_data* nvm, const qv_binary_data* oxad, uint32_t max_width,
                                     uint32_t max_height, uint32_t max_inputs, const struct qv_cmc_t* cmc,
                                     qv_mkn* mkn);

#ifdef __cplusplus
}
#endif

#endif
