#ifndef QV_OXA_DSD_DSD_H
#define QV_OXA_DSD_DSD_H

/* Discrete scene detection: which of a fixed set of scenes the camera looks at, from the current
 * statistics and the frame's focus result. The folder's one header: the module's operations
 * table, the state and the detectors (the tests call them one by one). */

#include <stdint.h>

#include "oxa/oxa_modules.h"
#include "oxa/statistics_store.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Scene bits: the engine's request and the module's answer. */
enum {
    DSD_SCENE_NONE = 0,
    DSD_SCENE_CLOSE_UP_PORTRAIT = 1,
    DSD_SCENE_PORTRAIT = 2,
    DSD_SCENE_LOWLIGHT_PORTRAIT = 4,
    DSD_SCENE_LOW_LIGHT = 8,
    DSD_SCENE_ACTION = 16,
    DSD_SCENE_BACKLIGHT = 32,
    DSD_SCENE_LANDSCAPE = 64,
    DSD_SCENE_DOCUMENT = 128,
    DSD_SCENE_FIREWORK = 256,
    DSD_SCENE_LOWLIGHT_ACTION = 512,
    DSD_SCENE_BABY = 1024,
    DSD_SCENE_BARCODE = 2048
};

/* The engine's request when it names none. */
#define DSD_DEFAULT_REQUEST 2223u
/* Raw answers that must agree before a scene is reported. */
#define DSD_HISTORY 8u
/* Frames of firework marks. */
#define DSD_FIREWORK_HISTORY 25u
/* Smallest focus grid the document and barcode tests accept. */
#define DSD_DOCUMENT_GRID_MIN 20u

/* Makernote record (u32): request, raw answer, reported scene. */
#define DSD_MKN_RUN 177u

/* Face fields of a ROI entry (32-bit words of qv_oxa_roi counted from its start), where the
 * engine's face hand-over puts them: a non-zero landmark word says the landmarks below were
 * found; the landmarks are the two eyes and the mouth, in the ROI coordinate space. */
#define DSD_FACE_WORD_LANDMARKS 4u
#define DSD_FACE_WORD_LANDMARK_1 16u /* x, then y at the next word */
#define DSD_FACE_WORD_LANDMARK_2 19u
#define DSD_FACE_WORD_LANDMARK_3 12u

/* The seven work planes of the document and barcode tests, each width x height cells. */
typedef struct dsd_planes {
    uint8_t* bytes[4];  /* 0 normalised focus, 1 thresholded, 2 and 3 work */
    uint32_t* words[3]; /* 0 labels, 1 label equivalences, 2 label cell counts */
    uint32_t width;
    uint32_t height;
} dsd_planes;

typedef struct dsd_state {
    uint32_t action_frames;
    uint32_t stable_scene;
    uint32_t history[DSD_HISTORY];
    uint32_t history_index;
    uint8_t motion;
    uint32_t firework_history[DSD_FIREWORK_HISTORY]; /* 0 ordinary, 1 dark, 2 burst */
    uint32_t firework_index;
    uint8_t* document_planes; /* the block behind planes; null disables document and barcode */
    dsd_planes planes;
    oxa_statistics_store* store; /* borrowed: its makernote container */
} dsd_state;

/* Null on a failed allocation; a store without grid size leaves the work planes out. */
dsd_state* dsd_init(oxa_statistics_store* store);
void dsd_deinit(dsd_state* state);
uint32_t dsd_run_internal(dsd_state* state, oxa_statistics_slot* slot, const qv_oxa_af_results* af_results,
                          uint32_t scene_modes_requested);
/* The scene's name; "error" for a value that is not one scene bit or 0. */
const char* dsd_scene_name(uint32_t scene);

/* The detectors; each answers its scene bit or 0. */
uint32_t dsd_portrait_group(oxa_statistics_slot* slot, const qv_oxa_af_results* af, uint32_t request);
uint32_t dsd_baby_test(oxa_statistics_slot* slot, const qv_oxa_af_results* af);
uint32_t dsd_lowlight_action_test(oxa_statistics_slot* slot);
uint32_t dsd_firework(dsd_state* state, oxa_statistics_slot* slot, const qv_oxa_af_results* af);
uint32_t dsd_low_light(oxa_statistics_slot* slot);
uint32_t dsd_landscape(oxa_statistics_slot* slot, const qv_oxa_af_results* af);
uint32_t dsd_backlight(oxa_statistics_slot* slot);
uint32_t dsd_action(dsd_state* state, oxa_statistics_slot* slot);
uint32_t dsd_document_barcode(dsd_state* state, oxa_statistics_slot* slot, const qv_oxa_af_results* af,
                              uint32_t request);

/* The focus result's object distance (u16 at byte 4); 0 without a result. */
uint16_t dsd_object_distance(const qv_oxa_af_results* af);

/* Line analyses over a thresholded plane t and its normalised plane n of w x h cells; each
 * answers 1 for the pattern it looks for. The RGBS grid may be null (no evenness test passes). */
int dsd_document_analyze(const uint8_t* t, const uint8_t* n, uint32_t w, uint32_t h, const qv_oxa_rgbs_grid* rgbs);
int dsd_barcode_analyze(const dsd_planes* planes, uint32_t w, uint32_t h);

/* Building blocks over byte planes of w x h cells (0 or 1 per cell). A cell within k / 2 of an
 * edge becomes 0. temp (w x h bytes, or null) lets a kernel of ones take the separable road. */
void dsd_kernel_match(const uint8_t* in, uint8_t* out, uint8_t* temp, uint32_t w, uint32_t h, const uint8_t* kernel,
                      uint32_t k);
void dsd_kernel_dilate(const uint8_t* in, uint8_t* out, uint8_t* temp, uint32_t w, uint32_t h, const uint8_t* kernel,
                       uint32_t k);
void dsd_plane_and_not(const uint8_t* a, const uint8_t* b, uint8_t* out, uint32_t cells);
/* 4-connected components of the set cells: labels 1..n in `labels` (0 elsewhere), cell counts
 * in counts[1..n]; `parents` is work room of w x h words. Answers n, or 0 when more than
 * `limit` components were found. */
uint32_t dsd_label_components(const uint8_t* plane, uint32_t w, uint32_t h, uint32_t* labels, uint32_t* parents,
                              uint32_t* counts, uint32_t limit);
/* Orientation in degrees of a blob with the given central second moments. */
float dsd_blob_angle(double sxx, double syy, double sxy);

extern const oxa_dsd_ops oxa_dsd_module;

#ifdef __cplusplus
}
#endif

#endif
