#ifndef QV_OXA_STATISTICS_CALIBRATION_H
#define QV_OXA_STATISTICS_CALIBRATION_H

/* What the statistics store and its colour helpers read of the camera module's characterisation
 * and of the private tuning records, as plain values and borrowed arrays. The 3A instance fills
 * it from its tuning and calibration context, which outlives the store; the store keeps a copy of
 * this record, not of the arrays. A zero count or a null array stands for an absent record. */

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Colour-matrix record of the characterisation: light sources of 84 bytes each (chromaticity x,
 * y as u16 in 1/256 units, the same in 1/65536 units, then two 3x3 matrices of i32 in 1/65536
 * units), little-endian as in the tuning blob. */
typedef struct oxa_ccm_light_table {
    uint32_t count;
    const uint8_t* entries;
} oxa_ccm_light_table;

/* One colour-matrix set: the light source's chromaticities (floats; x, y at positions 1 and 2,
 * an alternative x, y at 3 and 4), its own 3x3 matrix and the set's further 3x3 matrices. The
 * characterisation's set entries have this layout. */
typedef struct oxa_ccm_set_entry {
    const float* chromaticity;
    float matrix[9];
    const float* matrices; /* matrix_count x 9 floats; null when there are none */
} oxa_ccm_set_entry;

typedef struct oxa_ccm_sets {
    uint32_t count;        /* light sources */
    uint32_t matrix_count; /* further matrices per set */
    const oxa_ccm_set_entry* entries;
} oxa_ccm_sets;

/* The parameter adaptor's lookup planes: per entry its chromaticities (as above) and three u16
 * planes of width x height values, one after the other. */
typedef struct oxa_ccm_plane_entry {
    const float* chromaticity;
    const uint16_t* planes;
} oxa_ccm_plane_entry;

typedef struct oxa_ccm_plane_table {
    uint32_t count;
    uint16_t width;
    uint16_t height;
    const oxa_ccm_plane_entry* entries;
} oxa_ccm_plane_table;

typedef struct oxa_statistics_calibration {
    /* Sensitivity: the ISO at unit gain; 0 when absent. */
    uint16_t base_iso;
    /* Optics: present flag, the ND filter's attenuation (1/256 units, 0 for none) and the
     * f-numbers (x 100). */
    uint8_t has_optics;
    uint16_t nd_factor;
    uint32_t f_number_count;
    const uint16_t* f_numbers;
    /* Active shading grid (the shading copy's capacity). */
    uint16_t shading_width;
    uint16_t shading_height;
    /* Colour matrices per light source. */
    oxa_ccm_light_table colour_matrices;
    /* Light-source list: chromaticity x, y per light source (u16 pairs, 1/1024 units). */
    uint32_t light_source_count;
    const uint16_t* light_source_chromaticities;
    /* Colour-matrix sets of the characterisation and of the private tuning. */
    oxa_ccm_sets colour_matrix_sets;
    oxa_ccm_sets tuned_matrix_sets;
    /* Locus from the private white-balance record's first sub-table: items of thirteen u16, a
     * colour temperature followed by (x, y) pairs in 1/1024 units, of which the first two make
     * the isotemperature segment. */
    uint32_t locus_item_count;
    const uint16_t* locus_items;
    /* Locus from the characterisation's light sources: chromaticity x, y (u16, 1/65536) and
     * the segment's two points (four u16, 1/1024) per light source. */
    uint32_t locus_light_count;
    const uint16_t* locus_light_chromaticities;
    const uint16_t* locus_light_points;
    /* The second of the exposure tuning's version-115 fields: non-zero weights the rectangle
     * statistics by the weight grid. */
    uint16_t rect_weighting;
} oxa_statistics_calibration;

#ifdef __cplusplus
}
#endif

#endif
