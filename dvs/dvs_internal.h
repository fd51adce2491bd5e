#ifndef QV_DVS_INTERNAL_H
#define QV_DVS_INTERNAL_H

/* The stabiliser's handle and the stages of qv_dvs_execute and qv_dvs_get_morph_table. */

#include <stdint.h>

#include "dvs/dvs_maths.h"
#include "qv/qv_dvs.h"

#ifdef __cplusplus
extern "C" {
#endif

enum {
    DVS_RING_EVENTS = 20,
    DVS_CLASSES = 9, /* eight sectors or lengths, and 8 = still */
    DVS_STILL = 8,
    DVS_BANDS = 10, /* row and column bands of the band statistics */
    DVS_STILL_RING = 5,
    DVS_WARM_UP = 15,
    DVS_TUNING_BYTES = 26,
    DVS_TUNING_RECORD = 706,
    DVS_MODEL_RESET_PERIOD = 30
};

#define DVS_EPS 1.1920929e-7f
#define DVS_NOT_COMPUTED 1000.0f

/* The tuned values (record 706) with their defaults. */
typedef struct dvs_tuning {
    float ramp_upper[2]; /* direction and length histogram limits at full non-uniformity */
    float motion_min_px; /* shorter vectors are still */
    float motion_max_px; /* longer vectors are outliers */
    uint32_t model;
    uint32_t iterations;
    float strength_upper; /* degrees */
    float cutoff_hz;      /* as tuned; the sections clamp it */
    float frame_value_low, frame_value_high;
    float gain_full, gain_none;
    uint32_t reserved_11;
    float still_spread;
} dvs_tuning;

typedef struct dvs_ring {
    uint8_t* events;
    uint32_t event_bytes;
    uint32_t count;  /* running count; the write slot is count % 20 */
    uint32_t stored; /* at most 20 */
} dvs_ring;

/* Characterisation distortion grids keyed by lens position (16.16 values). */
typedef struct dvs_lens_grid {
    uint16_t position;
    int32_t* x;
    int32_t* y;
} dvs_lens_grid;

typedef struct dvs_distortion {
    uint16_t header[6]; /* x offset, y offset, width, height, cell width, cell height */
    float* x;           /* QV_DVS_MAX_DISTORTION_POINTS each */
    float* y;
    int valid;         /* a grid is loaded and its header usable */
    int frozen;        /* set by the caller's grid: lens updates stop */
    int32_t last_lens; /* position the grid was interpolated for; -1 none */
} dvs_distortion;

typedef struct dvs_axis_follower {
    float position, velocity;
    float damping, stiffness;
    float limit; /* normalised; 0 when the margin leaves no room */
    float last_offset;
} dvs_axis_follower;

typedef struct dvs_grids {
    int ok;          /* a configuration set them up */
    uint32_t cx, cy; /* chroma cells */
    uint32_t luma_per_x, luma_per_y;
    uint32_t chroma_w, chroma_h, luma_w, luma_h; /* points */
    float* base_x;                               /* chroma points */
    float* base_y;
    float* chroma_fx; /* placed positions, pixels */
    float* chroma_fy;
    int32_t* chroma_x; /* 24.8 */
    int32_t* chroma_y;
    int32_t* luma_x;
    int32_t* luma_y;
    int32_t* held_chroma_x; /* the last grid the fetch check accepted */
    int32_t* held_chroma_y;
    int32_t* held_luma_x;
    int32_t* held_luma_y;
    int held_valid;
} dvs_grids;

typedef struct dvs_path {
    float previous_rotation[3];
    float small_angle[9];
    dvs_quat q, p, s, c;
    float smoothing[9];
    dvs_biquad filter;    /* four channels: the quaternion components */
    uint32_t filter_rate; /* frame rate the section was set up for */
    uint32_t filter_mode; /* 0xFFFFFFFF: S stays identity */
} dvs_path;

typedef struct dvs_bands {
    float e[8];
    float confidence; /* C_b */
    float inlier_a, inlier_b;
    /* merged row bands for the axis line fits */
    uint32_t count[DVS_BANDS];
    float mean_x[DVS_BANDS], mean_y[DVS_BANDS], centre[DVS_BANDS];
} dvs_bands;

typedef struct dvs_motion {
    float tx, ty, s;
    float rx, ry; /* row terms: rolling-shutter skew */
    float rx_state, ry_state;
    float q, previous_q;
    float cx, cy; /* axis confidences */
    uint32_t candidates;
    float mean_length;     /* of the candidates' displacements */
    float share, strength; /* correction share in percent, limit angle in degrees */
    float consensus_confidence;
    float path_x, path_y; /* raw accumulated translation */
    float zoom_product;
    float motion_limit[2], scale_limit;
    float share_m[9];
    float final_m[9];
    float sensor_mean[4], previous_sensor_mean[4];
    int have_previous_mean;
    uint32_t model_counter;
    uint8_t still_ring[DVS_STILL_RING];
    uint32_t still_frame; /* frame counter value of the last vote */
    uint32_t still_index;
    float scale_ref, previous_scale_ref;
} dvs_motion;

struct qv_dvs_handle {
    uint32_t frame;
    qv_dvs_configuration config;
    uint32_t mode;  /* the configured mode */
    uint32_t model; /* internal model */
    int configured;
    float unit; /* U, half the input diagonal in pixels */
    float non_blank_ratio, derived_ratio;
    uint32_t frame_rate;
    float lens_values[2];
    float lens_start, lens_travel;

    uint32_t vector_count;
    qv_dvs_motion_vector vectors[QV_DVS_MAX_VECTORS];
    float length[QV_DVS_MAX_VECTORS];
    uint8_t dir_class[QV_DVS_MAX_VECTORS];
    uint8_t len_class[QV_DVS_MAX_VECTORS];
    uint8_t outlier[QV_DVS_MAX_VECTORS];
    uint32_t candidate[QV_DVS_MAX_VECTORS];
    /* the candidates' points, contiguous for the consensus score */
    float cand_x0[QV_DVS_MAX_VECTORS], cand_y0[QV_DVS_MAX_VECTORS];
    float cand_x1[QV_DVS_MAX_VECTORS], cand_y1[QV_DVS_MAX_VECTORS];
    uint32_t dir_hist[DVS_CLASSES], len_hist[DVS_CLASSES];
    float dir_limit, len_limit;
    float weight_threshold;

    dvs_tuning tuning;
    float weight_scale;
    float decay;
    float motion_limit_pct[2];
    float follower_hz[2], follower_damping[2];
    float zoom_cutoff_hz;

    dvs_motion motion;
    dvs_path path;
    dvs_bands bands;
    dvs_biquad path_x_filter, path_y_filter, zoom_filter;
    dvs_axis_follower follower[2];
    float consensus_r[3];

    /* grid sub-block */
    dvs_grids grids;
    dvs_distortion distortion;
    dvs_lens_grid* lens_grids;
    uint32_t lens_grid_count;
    uint16_t lens_grid_header[6];
    float distortion_max[2]; /* mx, my: largest displacement at the output border, pixels */
    float zoom, zoom_inverse;
    uint32_t zoom_mode;
    qv_dvs_zoom_region zoom_region;
    qv_dvs_zoom_coordinate zoom_point, zoom_point_clamped;
    float sx, sy;
    qv_dvs_rect placement, reference;
    int distortion_on;
    uint8_t new_table;

    dvs_ring rings[4];
    int rings_ok;
    uint8_t new_kind0, new_kind2;
    float analogue_gain, digital_gain;
    uint32_t frame_value;
    uint8_t block20[20];
    uint8_t* tuning_copy;
};

/* dvs_tuning.c */
void dvs_tuning_defaults(qv_dvs_handle* h);
int32_t dvs_tuning_read(qv_dvs_handle* h, const qv_binary_data* tuning);
void dvs_copy_lens_grids(qv_dvs_handle* h, const qv_cmc_t* cmc);
void dvs_free_lens_grids(qv_dvs_handle* h);
void dvs_read_lens_values(qv_dvs_handle* h, const qv_cmc_t* cmc);
float dvs_scale_reference(const qv_dvs_handle* h, uint16_t lens_position);
/* Interpolates the characterisation grids for a lens position into the distortion grid. */
void dvs_distortion_for_lens(qv_dvs_handle* h, uint16_t lens_position);

/* dvs_grid.c */
int32_t dvs_grids_setup(qv_dvs_handle* h);
void dvs_grids_free(dvs_grids* g);
int32_t dvs_build_table(qv_dvs_handle* h);
/* The distortion displacement (normalised) at a normalised point; 0 without a grid. */
void dvs_distortion_lookup(const qv_dvs_handle* h, const float* gx, const float* gy, const uint16_t header[6], float x,
                           float y, float* dx, float* dy);
void dvs_output_window(const qv_dvs_handle* h, float* left, float* top, float* right, float* bottom);

/* dvs_motion.c */
void dvs_motion_reset(qv_dvs_handle* h);
void dvs_state_reset(qv_dvs_handle* h);
void dvs_filters_setup(qv_dvs_handle* h);
int32_t dvs_execute(qv_dvs_handle* h, uint16_t lens_position);
void dvs_model100_reset(qv_dvs_handle* h);

/* dvs_path.c */
void dvs_path_reset(qv_dvs_handle* h);
void dvs_consensus(qv_dvs_handle* h);
void dvs_path_smoothing(qv_dvs_handle* h);
void dvs_band_statistics(qv_dvs_handle* h);
void dvs_select_candidates(qv_dvs_handle* h);
void dvs_motion_limits(qv_dvs_handle* h);
/* Two rows of the rotation model for one vector: coefficients a[6] (row-major 2x3), rhs y[2]. */
void dvs_rotation_rows(const qv_dvs_motion_vector* v, float a, float b, float rows[6], float rhs[2]);
/* Fit of k vectors; 0 when singular. */
int dvs_rotation_fit(const qv_dvs_motion_vector* const* v, uint32_t k, float a, float b, float r[3]);
/* Mean squared error of the candidates under r, or the bound when none maps. */
float dvs_rotation_score(const qv_dvs_handle* h, const float r[3], float a, float b);

#ifdef __cplusplus
}
#endif

#endif
