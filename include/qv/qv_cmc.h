#ifndef QV_CMC_H
#define QV_CMC_H

/* Camera-module characterisation: the records with ids below 64 of a camera's tuning blob (an
 * "OXAB" container), copied out of the blob and split into a table of pointers, so that every
 * consumer reaches a record's parts without walking the blob again.
 *
 * qv_cmc_t owns every record copy and table it points to; nothing points into the caller's blob.
 * A member is null when its record is absent or failed its check, and an array member is null
 * when it would hold no element. Records are the blob's little-endian bytes as they stand; the
 * structs below describe their fixed parts, offsets counted from the record start (the 8-byte
 * record header included). The member order of qv_cmc_t is also read by the ISP-configuration
 * library: it is fixed, 53 pointers. */

#include <stddef.h>
#include <stdint.h>

#include "qv_api.h"
#include "qv_binary_data.h"

QV_EXTERN_C_BEGIN

#if defined(__cplusplus)
#define QV_CMC_LAYOUT(cond, what) static_assert(cond, what)
#else
#define QV_CMC_LAYOUT(cond, what) _Static_assert(cond, what)
#endif

typedef struct qv_cmc_record_header {
    uint32_t size; /* bytes of the record, header included */
    uint8_t version;
    uint8_t tag;
    uint16_t id;
} qv_cmc_record_header;

/* Record 1: 16 bytes of module identification, then the zero-terminated name at offset 24. */
typedef struct qv_cmc_general {
    qv_cmc_record_header header;
    uint8_t data[16];
} qv_cmc_general;

/* Record 2. */
typedef struct qv_cmc_sensor {
    qv_cmc_record_header header;
    uint8_t reserved[6];
    uint16_t bayer_order; /* of the black levels and the shading targets */
} qv_cmc_sensor;

/* Record 3, followed by entry_count entries. */
typedef struct qv_cmc_black_level {
    qv_cmc_record_header header;
    uint32_t entry_count;
} qv_cmc_black_level;

typedef struct qv_cmc_black_level_entry {
    uint8_t reserved[8];
    uint16_t levels[4]; /* 8 fraction bits, in the sensor's Bayer order */
} qv_cmc_black_level_entry;

/* Record 6, followed by counts[0] + counts[1] + counts[2] + counts[3] u16 values. */
typedef struct qv_cmc_record_6 {
    qv_cmc_record_header header;
    uint8_t reserved[4];
    uint8_t counts[4];
} qv_cmc_record_6;

/* Record 7. */
typedef struct qv_cmc_sensitivity {
    qv_cmc_record_header header;
    uint16_t base_iso; /* the ISO at unit gain */
    uint8_t reserved[6];
} qv_cmc_sensitivity;

/* Record 10, followed by table_count tables of an 8-byte table header and width x height cells
 * of four u16 gains, then (version 101 and later) table_count u32 values. */
typedef struct qv_cmc_active_shading {
    qv_cmc_record_header header;
    uint16_t type;
    uint16_t table_count;
    uint16_t width;
    uint16_t height;
} qv_cmc_active_shading;

/* Record 11, followed at offset 14 by table_count tables of a 10-byte table header and width x
 * height cells of four u16 gains. */
typedef struct qv_cmc_reference_shading {
    qv_cmc_record_header header;
    uint16_t table_count;
    uint16_t width;
    uint16_t height;
} qv_cmc_reference_shading;

/* Record 13: optics and lens calibration, followed by f_number_count u16 f-numbers x 100. */
typedef struct qv_cmc_optics {
    qv_cmc_record_header header;
    uint8_t reserved[62];
    uint16_t f_number_count;
} qv_cmc_optics;

/* Record 14, followed at offset 14 by (last - first) / step + 1 entries of 8 bytes. */
typedef struct qv_cmc_record_14 {
    qv_cmc_record_header header;
    uint16_t first;
    uint16_t last;
    uint16_t step;
} qv_cmc_record_14;

/* Record 15: three arrays of item_count 8-byte items, light_count points, then optionally a
 * curve table. */
typedef struct qv_cmc_light_sources {
    qv_cmc_record_header header;
    uint16_t item_count;
    uint16_t light_count;
} qv_cmc_light_sources;

typedef struct qv_cmc_light_source_point {
    uint16_t cie_x;     /* 16 fraction bits */
    uint16_t cie_y;
    uint16_t red_gain;  /* 10 fraction bits */
    uint16_t blue_gain;
} qv_cmc_light_source_point;

typedef struct qv_cmc_light_source_curve {
    uint8_t header[12]; /* as in the record; u16 value count at offset 10 */
    uint16_t* values_1;
    uint16_t* values_2;
} qv_cmc_light_source_curve;

typedef struct qv_cmc_light_source_curves {
    uint16_t count;
    qv_cmc_light_source_curve* curves;
} qv_cmc_light_source_curves;

/* Record 16, followed by pair_count pairs. */
typedef struct qv_cmc_white_point {
    qv_cmc_record_header header;
    uint16_t red;
    uint16_t blue;
    uint16_t pair_count;
} qv_cmc_white_point;

typedef struct qv_cmc_white_point_pair {
    uint16_t red;
    uint16_t blue;
} qv_cmc_white_point_pair;

/* Record 17; from version 101 the shading option follows at offset 14. */
typedef struct qv_cmc_module {
    qv_cmc_record_header header;
    uint8_t reserved[2];
    uint16_t bayer_order; /* of the NVM planes */
    uint16_t flip;
} qv_cmc_module;

/* Record 18, followed at offset 10 by light_count entries of 84 bytes. */
typedef struct qv_cmc_colour_matrices {
    qv_cmc_record_header header;
    uint16_t light_count;
} qv_cmc_colour_matrices;

/* Record 19: analog gain conversion, item_count 28-byte segments from offset 16, then
 * pair_count 8-byte table pairs. */
typedef struct qv_cmc_record_19 {
    qv_cmc_record_header header;
    uint16_t kind;
    uint16_t reserved;
    uint16_t item_count;
    uint16_t pair_count;
} qv_cmc_record_19;

/* Record 20: digital gain conversion; from version 102 a u16 kind and a u16 pair count at
 * offset 14 and the 8-byte pairs from offset 20. */
typedef struct qv_cmc_record_20 {
    qv_cmc_record_header header;
    uint16_t code_min;
    uint16_t code_max;
    uint8_t code_step;
    uint8_t fraction_bits; /* 8 for records of version 100 or lower */
} qv_cmc_record_20;

/* Record 22, followed at offset 22 by entry_count entries of a u16 value and two grids of
 * width x height u32 values each. */
typedef struct qv_cmc_record_22 {
    qv_cmc_record_header header;
    uint8_t reserved[4];
    int16_t width;
    int16_t height;
    uint8_t reserved_16[4];
    uint16_t entry_count;
} qv_cmc_record_22;

/* The grids lie in the record copy as little-endian u32 values, not always 4-byte aligned. */
typedef struct qv_cmc_record_22_entry {
    uint16_t value;
    uint8_t* grid_1;
    uint8_t* grid_2;
} qv_cmc_record_22_entry;

/* Record 24, kept as a table: the record's first 16 bytes, then light_count entries. */
typedef struct qv_cmc_light_source_list_header {
    qv_cmc_record_header header;
    uint8_t reserved[6];
    uint16_t light_count;
} qv_cmc_light_source_list_header;

typedef struct qv_cmc_light_source_list_entry_header {
    uint16_t reserved;
    uint16_t value_count;
    uint16_t cie_x; /* 1/1024 units */
    uint16_t cie_y;
    uint8_t reserved_8[8];
} qv_cmc_light_source_list_entry_header;

typedef struct qv_cmc_light_source_list_entry {
    qv_cmc_light_source_list_entry_header header;
    uint32_t* values; /* header.value_count values */
} qv_cmc_light_source_list_entry;

typedef struct qv_cmc_light_source_list {
    qv_cmc_light_source_list_header header;
    qv_cmc_light_source_list_entry* entries; /* header.light_count entries */
} qv_cmc_light_source_list;

/* Record 25: matrix_count u32 values from offset 12, then set_count sets of a 20-byte
 * chromaticity item, the set's own 3x3 float matrix and matrix_count further 3x3 matrices. */
typedef struct qv_cmc_colour_matrix_sets {
    qv_cmc_record_header header;
    uint16_t set_count;
    uint16_t matrix_count;
} qv_cmc_colour_matrix_sets;

/* One colour-matrix set (record 25; the private tuning record 264 uses the same form). */
typedef struct qv_cmc_matrix_set_entry {
    float* chromaticity; /* five floats in the record */
    float matrix[9];     /* copy of the set's own 3x3 matrix */
    float* matrices;     /* the further 3x3 matrices in the record; null when there are none */
} qv_cmc_matrix_set_entry;

/* Record 27, followed at offset 32 by entry_count entries of a 20-byte item and plane_count x
 * width x height u16 values. A deep copy keeps only these 32 bytes besides the entries. */
typedef struct qv_cmc_record_27 {
    qv_cmc_record_header header;
    uint8_t reserved[16];
    uint16_t entry_count;
    uint16_t plane_count;
    uint16_t width;
    uint16_t height;
} qv_cmc_record_27;

typedef struct qv_cmc_record_27_entry {
    uint8_t* item;  /* copy of the 20-byte item */
    uint16_t* grid; /* copy of the plane_count x width x height values */
} qv_cmc_record_27_entry;

typedef struct qv_cmc_t {
    qv_cmc_general* general;                           /* 1 */
    char* general_name;
    qv_cmc_sensor* sensor;                             /* 2 */
    qv_cmc_black_level* black_level;                   /* 3 */
    qv_cmc_black_level_entry* black_level_entries;
    qv_cmc_record_header* record_5;                    /* 5 */
    qv_cmc_record_6* record_6;                         /* 6 */
    uint16_t* record_6_values;
    qv_cmc_sensitivity* sensitivity;                   /* 7 */
    qv_cmc_record_header* record_8;                    /* 8 */
    qv_cmc_record_header* record_9;                    /* 9 */
    qv_cmc_active_shading* active_shading;             /* 10 */
    uint8_t* active_shading_tables;
    uint16_t* active_shading_grid;
    uint32_t* active_shading_extra;
    qv_cmc_reference_shading* reference_shading;       /* 11 */
    uint8_t* reference_shading_tables;
    uint16_t* reference_shading_grid;
    qv_cmc_record_header* record_12;                   /* 12 */
    qv_cmc_optics* optics;                             /* 13 */
    uint16_t* optics_f_numbers;
    qv_cmc_record_14* record_14;                       /* 14 */
    uint8_t* record_14_entries;
    qv_cmc_light_sources* light_sources;               /* 15 */
    qv_cmc_light_source_curves* light_source_curves;
    uint8_t* light_source_items_1;
    uint8_t* light_source_items_2;
    uint8_t* light_source_items_3;
    qv_cmc_light_source_point* light_source_points;
    qv_cmc_white_point* white_point;                   /* 16 */
    qv_cmc_white_point_pair* white_point_pairs;
    qv_cmc_module* module;                             /* 17 */
    uint16_t* shading_option;
    qv_cmc_colour_matrices* colour_matrices;           /* 18 */
    uint8_t* colour_matrix_entries;
    uint8_t* colour_matrix_extra;
    qv_cmc_record_19* record_19;                       /* 19 */
    uint8_t* record_19_items;
    uint8_t* record_19_pairs;
    qv_cmc_record_20* record_20;                       /* 20 */
    uint16_t* record_20_extra;
    uint8_t* record_20_items;
    qv_cmc_record_22* record_22;                       /* 22 */
    qv_cmc_record_22_entry* record_22_entries;
    qv_cmc_record_header* record_23;                   /* 23 */
    qv_cmc_light_source_list* light_source_list;       /* 24 */
    qv_cmc_record_header* embedded_data;               /* 21 */
    qv_cmc_colour_matrix_sets* colour_matrix_sets;     /* 25 */
    uint32_t* colour_matrix_set_values;
    qv_cmc_matrix_set_entry* colour_matrix_set_entries;
    qv_cmc_record_header* record_26;                   /* 26 */
    qv_cmc_record_27* record_27;                       /* 27 */
    qv_cmc_record_27_entry* record_27_entries;
} qv_cmc_t;

/* Parses the characterisation out of a tuning blob. Null when the blob is absent, is not an
 * "OXAB" container of exactly its size with the word checksum, or the table cannot be allocated.
 * The blob may be freed once this returns. */
QV_API qv_cmc_t* qv_cmc_parser_init(const qv_binary_data* tuning);
/* Frees the table with every record copy and owned table; null does nothing. */
QV_API void qv_cmc_parser_deinit(qv_cmc_t* cmc);
/* An independent copy (own record copies and tables), freed with qv_cmc_parser_deinit. Null for a
 * null source or when the table cannot be allocated; a member whose copy cannot be allocated
 * stays null. */
QV_API qv_cmc_t* qv_cmc_deep_copy(const qv_cmc_t* cmc);

/* Fixed layouts: the record offsets of the fields named above, and the member order of the
 * table, which other libraries read by position. */
QV_CMC_LAYOUT(sizeof(qv_cmc_record_header) == 8 && offsetof(qv_cmc_record_header, version) == 4 &&
                  offsetof(qv_cmc_record_header, id) == 6, "record header");
QV_CMC_LAYOUT(sizeof(qv_cmc_general) == 24, "record 1");
QV_CMC_LAYOUT(offsetof(qv_cmc_sensor, bayer_order) == 14 && sizeof(qv_cmc_sensor) == 16, "record 2");
QV_CMC_LAYOUT(offsetof(qv_cmc_black_level, entry_count) == 8, "record 3");
QV_CMC_LAYOUT(sizeof(qv_cmc_black_level_entry) == 16 && offsetof(qv_cmc_black_level_entry, levels) == 8,
              "record 3 entry");
QV_CMC_LAYOUT(offsetof(qv_cmc_record_6, counts) == 12 && sizeof(qv_cmc_record_6) == 16, "record 6");
QV_CMC_LAYOUT(offsetof(qv_cmc_sensitivity, base_iso) == 8 && sizeof(qv_cmc_sensitivity) == 16, "record 7");
QV_CMC_LAYOUT(offsetof(qv_cmc_active_shading, type) == 8 && offsetof(qv_cmc_active_shading, table_count) == 10 &&
                  offsetof(qv_cmc_active_shading, width) == 12 && offsetof(qv_cmc_active_shading, height) == 14 &&
                  sizeof(qv_cmc_active_shading) == 16, "record 10");
QV_CMC_LAYOUT(offsetof(qv_cmc_reference_shading, table_count) == 8 &&
                  offsetof(qv_cmc_reference_shading, width) == 10 && offsetof(qv_cmc_reference_shading, height) == 12,
              "record 11");
QV_CMC_LAYOUT(offsetof(qv_cmc_optics, f_number_count) == 70 && sizeof(qv_cmc_optics) == 72, "record 13");
QV_CMC_LAYOUT(offsetof(qv_cmc_record_14, first) == 8 && offsetof(qv_cmc_record_14, last) == 10 &&
                  offsetof(qv_cmc_record_14, step) == 12, "record 14");
QV_CMC_LAYOUT(offsetof(qv_cmc_light_sources, item_count) == 8 && offsetof(qv_cmc_light_sources, light_count) == 10 &&
                  sizeof(qv_cmc_light_sources) == 12, "record 15");
QV_CMC_LAYOUT(sizeof(qv_cmc_light_source_point) == 8 && offsetof(qv_cmc_light_source_point, blue_gain) == 6,
              "record 15 point");
QV_CMC_LAYOUT(offsetof(qv_cmc_white_point, red) == 8 && offsetof(qv_cmc_white_point, blue) == 10 &&
                  offsetof(qv_cmc_white_point, pair_count) == 12, "record 16");
QV_CMC_LAYOUT(sizeof(qv_cmc_white_point_pair) == 4, "record 16 pair");
QV_CMC_LAYOUT(offsetof(qv_cmc_module, bayer_order) == 10 && offsetof(qv_cmc_module, flip) == 12, "record 17");
QV_CMC_LAYOUT(offsetof(qv_cmc_colour_matrices, light_count) == 8, "record 18");
QV_CMC_LAYOUT(offsetof(qv_cmc_record_19, item_count) == 12 && offsetof(qv_cmc_record_19, pair_count) == 14 &&
                  sizeof(qv_cmc_record_19) == 16, "record 19");
QV_CMC_LAYOUT(offsetof(qv_cmc_record_20, code_step) == 12 && offsetof(qv_cmc_record_20, fraction_bits) == 13,
              "record 20");
QV_CMC_LAYOUT(offsetof(qv_cmc_record_22, width) == 12 && offsetof(qv_cmc_record_22, height) == 14 &&
                  offsetof(qv_cmc_record_22, entry_count) == 20, "record 22");
QV_CMC_LAYOUT(sizeof(qv_cmc_light_source_list_header) == 16 &&
                  offsetof(qv_cmc_light_source_list_header, light_count) == 14, "record 24");
QV_CMC_LAYOUT(sizeof(qv_cmc_light_source_list_entry_header) == 16 &&
                  offsetof(qv_cmc_light_source_list_entry_header, value_count) == 2 &&
                  offsetof(qv_cmc_light_source_list_entry_header, cie_x) == 4 &&
                  offsetof(qv_cmc_light_source_list_entry_header, cie_y) == 6, "record 24 entry");
QV_CMC_LAYOUT(offsetof(qv_cmc_colour_matrix_sets, set_count) == 8 &&
                  offsetof(qv_cmc_colour_matrix_sets, matrix_count) == 10 && sizeof(qv_cmc_colour_matrix_sets) == 12,
              "record 25");
QV_CMC_LAYOUT(offsetof(qv_cmc_record_27, entry_count) == 24 && offsetof(qv_cmc_record_27, plane_count) == 26 &&
                  offsetof(qv_cmc_record_27, width) == 28 && offsetof(qv_cmc_record_27, height) == 30 &&
                  sizeof(qv_cmc_record_27) == 32, "record 27");

#define QV_CMC_SLOT(member, index) \
    QV_CMC_LAYOUT(offsetof(qv_cmc_t, member) == (index) * sizeof(void*), "qv_cmc_t member " #index)
QV_CMC_LAYOUT(sizeof(qv_cmc_t) == 53 * sizeof(void*), "qv_cmc_t holds 53 pointers");
QV_CMC_SLOT(general, 0);
QV_CMC_SLOT(general_name, 1);
QV_CMC_SLOT(sensor, 2);
QV_CMC_SLOT(black_level, 3);
QV_CMC_SLOT(black_level_entries, 4);
QV_CMC_SLOT(record_5, 5);
QV_CMC_SLOT(record_6, 6);
QV_CMC_SLOT(record_6_values, 7);
QV_CMC_SLOT(sensitivity, 8);
QV_CMC_SLOT(record_8, 9);
QV_CMC_SLOT(record_9, 10);
QV_CMC_SLOT(active_shading, 11);
QV_CMC_SLOT(active_shading_tables, 12);
QV_CMC_SLOT(active_shading_grid, 13);
QV_CMC_SLOT(active_shading_extra, 14);
QV_CMC_SLOT(reference_shading, 15);
QV_CMC_SLOT(reference_shading_tables, 16);
QV_CMC_SLOT(reference_shading_grid, 17);
QV_CMC_SLOT(record_12, 18);
QV_CMC_SLOT(optics, 19);
QV_CMC_SLOT(optics_f_numbers, 20);
QV_CMC_SLOT(record_14, 21);
QV_CMC_SLOT(record_14_entries, 22);
QV_CMC_SLOT(light_sources, 23);
QV_CMC_SLOT(light_source_curves, 24);
QV_CMC_SLOT(light_source_items_1, 25);
QV_CMC_SLOT(light_source_items_2, 26);
QV_CMC_SLOT(light_source_items_3, 27);
QV_CMC_SLOT(light_source_points, 28);
QV_CMC_SLOT(white_point, 29);
QV_CMC_SLOT(white_point_pairs, 30);
QV_CMC_SLOT(module, 31);
QV_CMC_SLOT(shading_option, 32);
QV_CMC_SLOT(colour_matrices, 33);
QV_CMC_SLOT(colour_matrix_entries, 34);
QV_CMC_SLOT(colour_matrix_extra, 35);
QV_CMC_SLOT(record_19, 36);
QV_CMC_SLOT(record_19_items, 37);
QV_CMC_SLOT(record_19_pairs, 38);
QV_CMC_SLOT(record_20, 39);
QV_CMC_SLOT(record_20_extra, 40);
QV_CMC_SLOT(record_20_items, 41);
QV_CMC_SLOT(record_22, 42);
QV_CMC_SLOT(record_22_entries, 43);
QV_CMC_SLOT(record_23, 44);
QV_CMC_SLOT(light_source_list, 45);
QV_CMC_SLOT(embedded_data, 46);
QV_CMC_SLOT(colour_matrix_sets, 47);
QV_CMC_SLOT(colour_matrix_set_values, 48);
QV_CMC_SLOT(colour_matrix_set_entries, 49);
QV_CMC_SLOT(record_26, 50);
QV_CMC_SLOT(record_27, 51);
QV_CMC_SLOT(record_27_entries, 52);
#undef QV_CMC_SLOT

QV_EXTERN_C_END

#endif
