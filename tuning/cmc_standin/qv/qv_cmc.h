#ifndef QV_CMC_H
#define QV_CMC_H

/* Stand-in for the characterisation interface while its parser is built elsewhere: the
 * 53-member table in its fixed order, typed for the groups the tuning context and the lens
 * shading read (sensor, black levels, both shading sets, optics, light sources, white point,
 * module), the rest as plain pointers. The build uses it only while tuning/cmc.cmake is absent.
 * Offsets count from the record start, the 8-byte record header included. */

#include <stddef.h>
#include <stdint.h>

#include "qv/qv_api.h"
#include "qv/qv_binary_data.h"

QV_EXTERN_C_BEGIN

typedef struct qv_cmc_record_header {
    uint32_t size;
    uint8_t version;
    uint8_t tag;
    uint16_t id;
} qv_cmc_record_header;

typedef struct qv_cmc_sensor { /* record 2 */
    qv_cmc_record_header header;
    uint8_t reserved[6];
    uint16_t bayer_order; /* 14 */
} qv_cmc_sensor;

typedef struct qv_cmc_black_level { /* record 3 */
    qv_cmc_record_header header;
    uint32_t entry_count; /* 8 */
} qv_cmc_black_level;

typedef struct qv_cmc_black_level_entry {
    uint8_t reserved[8];
    uint16_t levels[4]; /* 8 fraction bits, sensor order */
} qv_cmc_black_level_entry;

typedef struct qv_cmc_active_shading { /* record 10 */
    qv_cmc_record_header header;
    uint16_t type;        /* 8 */
    uint16_t table_count; /* 10 */
    uint16_t width;       /* 12 */
    uint16_t height;      /* 14 */
} qv_cmc_active_shading;

typedef struct qv_cmc_reference_shading { /* record 11 */
    qv_cmc_record_header header;
    uint16_t table_count; /* 8 */
    uint16_t width;       /* 10 */
    uint16_t height;      /* 12 */
} qv_cmc_reference_shading;

typedef struct qv_cmc_optics { /* record 13 */
    qv_cmc_record_header header;
    uint8_t reserved[62];
    uint16_t f_number_count; /* 70 */
} qv_cmc_optics;

typedef struct qv_cmc_light_sources { /* record 15 */
    qv_cmc_record_header header;
    uint16_t item_count;  /* 8 */
    uint16_t light_count; /* 10 */
} qv_cmc_light_sources;

typedef struct qv_cmc_light_source_point {
    uint16_t cie_x; /* 16 fraction bits */
    uint16_t cie_y;
    uint16_t red_gain; /* 10 fraction bits */
    uint16_t blue_gain;
} qv_cmc_light_source_point;

typedef struct qv_cmc_white_point { /* record 16 */
    qv_cmc_record_header header;
    uint16_t red;        /* 8 */
    uint16_t blue;       /* 10 */
    uint16_t pair_count; /* 12 */
} qv_cmc_white_point;

typedef struct qv_cmc_white_point_pair {
    uint16_t red;
    uint16_t blue;
} qv_cmc_white_point_pair;

typedef struct qv_cmc_module { /* record 17 */
    qv_cmc_record_header header;
    uint8_t reserved[2];
    uint16_t bayer_order; /* 10, of the NVM planes */
    uint16_t flip;        /* 12 */
} qv_cmc_module;

typedef struct qv_cmc_t {
    void* general;
    char* general_name;
    qv_cmc_sensor* sensor;
    qv_cmc_black_level* black_level;
    qv_cmc_black_level_entry* black_level_entries;
    void* record_5;
    void* record_6;
    uint16_t* record_6_values;
    void* sensitivity;
    void* record_8;
    void* record_9;
    qv_cmc_active_shading* active_shading;
    uint8_t* active_shading_tables;
    uint16_t* active_shading_grid;
    uint32_t* active_shading_extra;
    qv_cmc_reference_shading* reference_shading;
    uint8_t* reference_shading_tables;
    uint16_t* reference_shading_grid;
    void* record_12;
    qv_cmc_optics* optics;
    uint16_t* optics_f_numbers;
    void* record_14;
    uint8_t* record_14_entries;
    qv_cmc_light_sources* light_sources;
    void* light_source_curves;
    uint8_t* light_source_items_1;
    uint8_t* light_source_items_2;
    uint8_t* light_source_items_3;
    qv_cmc_light_source_point* light_source_points;
    qv_cmc_white_point* white_point;
    qv_cmc_white_point_pair* white_point_pairs;
    qv_cmc_module* module;
    uint16_t* shading_option;
    void* colour_matrices;
    uint8_t* colour_matrix_entries;
    uint8_t* colour_matrix_extra;
    void* record_19;
    uint8_t* record_19_items;
    uint8_t* record_19_pairs;
    void* record_20;
    uint16_t* record_20_extra;
    uint8_t* record_20_items;
    void* record_22;
    void* record_22_entries;
    void* record_23;
    void* light_source_list;
    void* embedded_data;
    void* colour_matrix_sets;
    uint32_t* colour_matrix_set_values;
    void* colour_matrix_set_entries;
    void* record_26;
    void* record_27;
    void* record_27_entries;
} qv_cmc_t;

/* The stand-in keeps records 2, 3, 10, 11, 13, 15, 16 and 17 with the size checks of the
 * full parser; every other member stays null. */
QV_API qv_cmc_t* qv_cmc_parser_init(const qv_binary_data* tuning);
QV_API void qv_cmc_parser_deinit(qv_cmc_t* cmc);
QV_API qv_cmc_t* qv_cmc_deep_copy(const qv_cmc_t* cmc);

#if defined(__cplusplus)
static_assert(sizeof(qv_cmc_t) == 53 * sizeof(void*) && offsetof(qv_cmc_t, optics) == 19 * sizeof(void*) &&
                  offsetof(qv_cmc_t, module) == 31 * sizeof(void*) &&
                  offsetof(qv_cmc_t, record_27_entries) == 52 * sizeof(void*),
              "qv_cmc_t order");
#else
_Static_assert(sizeof(qv_cmc_t) == 53 * sizeof(void*) && offsetof(qv_cmc_t, optics) == 19 * sizeof(void*) &&
                   offsetof(qv_cmc_t, module) == 31 * sizeof(void*) &&
                   offsetof(qv_cmc_t, record_27_entries) == 52 * sizeof(void*),
               "qv_cmc_t order");
#endif

QV_EXTERN_C_END

#endif
