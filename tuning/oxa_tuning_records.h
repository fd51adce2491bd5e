#ifndef QV_TUNING_OXA_TUNING_RECORDS_H
#define QV_TUNING_OXA_TUNING_RECORDS_H

/* The 3A library's private tuning records (ids 257 to 264 of the tuning blob): parameters of the
 * modules that the characterisation does not carry. The container starts with built-in defaults;
 * a record in the blob replaces or completes them. It is made, filled and freed by the 3A
 * library's tuning context, and read by its modules; it is not part of the exported interface.
 *
 * Offsets are counted from the record start (the 8-byte record header included) and the values
 * are little-endian. The container owns every array and record copy it points to. Records 257,
 * 259, 263 and 264 stay whole in their copies; the others are copied into arrays of their own. */

#include <stddef.h>
#include <stdint.h>

#include "qv/qv_binary_data.h"
#include "qv/qv_cmc.h"

#ifdef __cplusplus
extern "C" {
#endif

#if defined(__cplusplus)
#define OXA_LAYOUT(cond, what) static_assert(cond, what)
#else
#define OXA_LAYOUT(cond, what) _Static_assert(cond, what)
#endif

/* One table of record 258: an image of its 28-byte table header, then the fields its version
 * adds. The modules that read the table give the words their meaning. */
typedef struct oxa_table_258 {
    uint16_t words[11];      /* 0 to 20: header words 0 to 10 */
    uint16_t values_per_row; /* 22: V */
    uint16_t trailing_words; /* 24: T, words after a row's values, skipped */
    uint16_t row_count;      /* 26: R */
    uint16_t v101_words[7];  /* 28 to 40, from version 101 */
    uint16_t reserved_42;
    uint16_t v102_words[2];  /* 44, 46, from version 102 */
    uint16_t v103_word;      /* 48, from version 103 */
    uint16_t reserved_50;
    uint32_t v103_value;     /* 52, from version 103 */
} oxa_table_258;
OXA_LAYOUT(sizeof(oxa_table_258) == 56 && offsetof(oxa_table_258, values_per_row) == 22 &&
               offsetof(oxa_table_258, row_count) == 26 && offsetof(oxa_table_258, v101_words) == 28 &&
               offsetof(oxa_table_258, v102_words) == 44 && offsetof(oxa_table_258, v103_word) == 48 &&
               offsetof(oxa_table_258, v103_value) == 52,
           "record 258 table image");

/* Record 259, the AF record: its flag word and what the flags mean. The AF grid (from version
 * 101) is four bytes: grid width, grid height, area width % and area height %. */
enum {
    OXA_AF_FLAGS = 8,
    OXA_AF_FLAG_OFF = 0x1,            /* no AF module */
    OXA_AF_FLAG_LENS_FROM_CMC = 0x2,  /* the characterisation may give the lens-position table */
    OXA_AF_FLAG_OWN_TUNING = 0x4,     /* the AF takes its tuning from this record */
    OXA_AF_FLAG_LENS_FROM_NVM = 0x8,  /* the unit's NVM may give the lens-position table */
    OXA_AF_GRID = 34,
    OXA_AF_RECORD_MIN_SIZE = 40
};

/* Record 260, the AWB record: offsets of its 80-byte header image. */
enum {
    OXA_AWB_MODE = 8,               /* 3 enables the per-unit adjustment */
    OXA_AWB_ITEMS8_COUNT = 70,      /* A */
    OXA_AWB_TABLE_COUNT = 72,       /* B, at most 10 */
    OXA_AWB_WORD_COUNT = 74,        /* C */
    OXA_AWB_ITEMS18_COUNT = 76,     /* D */
    OXA_AWB_MODE_UNIT_CORRECTION = 3,
    OXA_AWB_HEADER_SIZE = 80
};

/* A sub-table of record 260: its two leading words, its item count and a copy of its items of
 * thirteen u16 (a colour temperature in kelvin, then six red, blue pairs). */
typedef struct oxa_awb_table {
    uint16_t words[2];
    uint16_t item_count;
    uint16_t* items;
} oxa_awb_table;

/* A weight grid of record 261; weights null for a descriptor that no grid filled. */
typedef struct oxa_weight_grid {
    uint16_t index;
    uint16_t width;
    uint16_t height;
    uint8_t* weights; /* width x height */
} oxa_weight_grid;
OXA_LAYOUT(sizeof(oxa_weight_grid) == 16 || sizeof(void*) != 8, "weight grid descriptor");

/* An exposure program of record 261: exposure times in microseconds and gains in unsigned Q16
 * (65536 = 1.0) that the AE walks from the shortest time up to the largest gain. */
typedef struct oxa_exposure_program {
    uint32_t min_exposure_time_us;
    uint32_t knee1_exposure_time_us; /* time reached before the gain rises */
    uint32_t knee2_exposure_time_us; /* time reached after the first gain knee */
    uint32_t max_exposure_time_us;
    uint32_t frame_time_us;          /* the frame is never shorter */
    uint32_t max_frame_time_us;
    uint32_t min_analog_gain;
    uint32_t max_analog_gain;
    uint32_t knee1_gain;             /* gain reached at the first knee time */
    uint32_t knee2_gain;             /* gain reached at the second knee time */
    uint32_t min_digital_gain;
    uint32_t max_digital_gain;
} oxa_exposure_program;
OXA_LAYOUT(sizeof(oxa_exposure_program) == 48, "exposure program");

/* The flash thresholds that go with an exposure program, as total exposures. */
typedef struct oxa_flash_threshold {
    uint32_t auto_flash_exposure; /* above it automatic flash is a candidate */
    uint32_t status_exposure;     /* the total exposure for status bit 0 */
    uint32_t word_2;
} oxa_flash_threshold;
OXA_LAYOUT(sizeof(oxa_flash_threshold) == 12, "flash threshold");

/* Chooses a program and its thresholds by frame kind and program mode; index 0 never matches. */
typedef struct oxa_program_selector {
    uint8_t frame_kind;
    uint8_t program_mode;
    uint16_t program_index; /* 1-based, into the programs and the thresholds */
} oxa_program_selector;
OXA_LAYOUT(sizeof(oxa_program_selector) == 4, "program selector");

/* The exposure parameter image of record 261 (the AE tuning record): offsets are those of the
 * record. Fields are named for what the AE does with them; the rest by their offset. Q15 words
 * are fractions of 32768, Q16 of 65536, levels are fractions of the top histogram bin. */
typedef struct oxa_exposure_params {
    uint8_t header[8];
    uint32_t enable;                 /* 8: 0 leaves the AE out */
    uint32_t feature_bits;           /* 12 */
    uint32_t u32_16[3];              /* 16 to 24 */
    uint32_t percentile_q16;         /* 28: percentile of the percentile positions */
    uint32_t target_level_q16;       /* 32 */
    uint32_t u32_36;                 /* 36 */
    uint32_t top_bin_weight_q16;     /* 40 */
    uint16_t dark_brightness_high;   /* 44 */
    uint16_t dark_brightness_low;    /* 46 */
    uint16_t dark_factor_q15;        /* 48 */
    uint16_t level_low_q15;          /* 50 */
    uint16_t level_high_q15;         /* 52 */
    uint16_t convergence_threshold;  /* 54: in 1/1000 */
    uint16_t u16_56[4];              /* 56 to 62 */
    uint16_t damping;                /* 64: seconds in 1/256 */
    uint16_t u16_66;                 /* 66 */
    uint8_t u8_68[2];                /* 68, 69 */
    uint8_t program_count;           /* 70: exposure programs, and flash thresholds */
    uint8_t selector_count;          /* 71: program selectors */
    int32_t ev_compensation_q16;     /* 72: base exposure compensation in EV, from version 101 */
    uint16_t shadow_level_q15;       /* 76, from version 102 */
    uint16_t u16_78;                 /* 78 */
    uint16_t u16_80;                 /* 80, version 103 */
    uint16_t roi_lower_level_q15;    /* 82, version 104 */
    uint16_t u16_84[2];              /* 84, 86 */
    uint16_t roi_upper_level_q15;    /* 88 */
    uint16_t grid_level_q15;         /* 90, version 105: grid-analysis level */
    uint32_t u32_92;                 /* 92, version 106 */
    uint16_t roi_weight_normaliser_q15; /* 96 */
    uint16_t reserved_98;
    uint16_t u16_100[3];             /* 100 to 104, version 107 */
    uint16_t spot_lower_level_q15;   /* 106, version 108 */
    uint16_t spot_upper_level_q15;   /* 108 */
    uint16_t shadow_cap_q15;         /* 110, version 109; never below level_high_q15 */
    uint16_t bright_brightness_high; /* 112, version 110 */
    uint16_t bright_brightness_low;  /* 114 */
    uint16_t bright_factor_q15;      /* 116 */
    uint16_t u16_118[5];             /* 118 to 126, version 111 */
    uint32_t u32_128[2];             /* 128, 132, version 112 */
    uint16_t shadow_lift_brightness_low;  /* 136, version 113 */
    uint16_t shadow_lift_brightness_high; /* 138 */
    uint8_t reserved_140[4];
    uint16_t grid_count;             /* 144 */
    uint8_t reserved_146[6];
    oxa_weight_grid* grids;          /* 152: descriptor i describes the grid of index i */
    uint16_t spot_size_q15;          /* 160, version 115 */
    uint16_t region_weighting;       /* 162: non-zero weights region histograms by the grid */
} oxa_exposure_params;
OXA_LAYOUT(offsetof(oxa_exposure_params, enable) == 8 && offsetof(oxa_exposure_params, feature_bits) == 12 &&
               offsetof(oxa_exposure_params, percentile_q16) == 28 &&
               offsetof(oxa_exposure_params, target_level_q16) == 32 &&
               offsetof(oxa_exposure_params, top_bin_weight_q16) == 40 &&
               offsetof(oxa_exposure_params, dark_brightness_high) == 44 &&
               offsetof(oxa_exposure_params, dark_factor_q15) == 48 &&
               offsetof(oxa_exposure_params, level_high_q15) == 52 &&
               offsetof(oxa_exposure_params, convergence_threshold) == 54 &&
               offsetof(oxa_exposure_params, damping) == 64 && offsetof(oxa_exposure_params, u8_68) == 68 &&
               offsetof(oxa_exposure_params, program_count) == 70 &&
               offsetof(oxa_exposure_params, selector_count) == 71 &&
               offsetof(oxa_exposure_params, ev_compensation_q16) == 72 &&
               offsetof(oxa_exposure_params, shadow_level_q15) == 76 &&
               offsetof(oxa_exposure_params, roi_lower_level_q15) == 82 &&
               offsetof(oxa_exposure_params, roi_upper_level_q15) == 88 &&
               offsetof(oxa_exposure_params, grid_level_q15) == 90 && offsetof(oxa_exposure_params, u32_92) == 92 &&
               offsetof(oxa_exposure_params, roi_weight_normaliser_q15) == 96 &&
               offsetof(oxa_exposure_params, u16_100) == 100 &&
               offsetof(oxa_exposure_params, spot_lower_level_q15) == 106 &&
               offsetof(oxa_exposure_params, shadow_cap_q15) == 110 &&
               offsetof(oxa_exposure_params, bright_brightness_high) == 112 &&
               offsetof(oxa_exposure_params, bright_factor_q15) == 116 &&
               offsetof(oxa_exposure_params, u16_118) == 118 && offsetof(oxa_exposure_params, u32_128) == 128 &&
               offsetof(oxa_exposure_params, shadow_lift_brightness_low) == 136 &&
               offsetof(oxa_exposure_params, grid_count) == 144 &&
               offsetof(oxa_exposure_params, spot_size_q15) == 160 &&
               offsetof(oxa_exposure_params, region_weighting) == 162,
           "record 261 image");
OXA_LAYOUT(offsetof(oxa_exposure_params, grids) == 152 || sizeof(void*) != 8, "record 261 grid list");

/* Record 262, the shading adaptor's record: its offsets 0 to 15. */
typedef struct oxa_sa_params {
    uint8_t header[8];
    uint16_t mode;             /* 0 no shading adaptor, 1 interpolation only, 2 and up more */
    uint16_t cct_tolerance;    /* colour-temperature tolerance in 1/65536 */
    uint16_t update_period_ms;
    uint16_t second_time_ms;
} oxa_sa_params;
OXA_LAYOUT(sizeof(oxa_sa_params) == 16, "record 262 head");

/* A fall-off pair of record 262 (from version 103). */
typedef struct oxa_sa_falloff {
    uint16_t brightness;
    uint16_t falloff_x100;
} oxa_sa_falloff;

/* Records 263 and 264, the parameter adaptor's: a u16 enable word at 8, then the counts. Record
 * 263 holds pairs {u16 brightness, u16 factor x 100} from offset 12; record 264 its matrix keys
 * from offset 16, then its entries. */
enum {
    OXA_PA_ENABLE = 8,
    OXA_PA_FACTOR_COUNT = 10,  /* record 263 */
    OXA_PA_ENTRY_COUNT = 10,   /* record 264: N */
    OXA_PA_MATRIX_COUNT = 12,  /* record 264: M */
    OXA_PA_KEYS = 16
};

typedef struct oxa_tuning_records {
    uint8_t* record_257;          /* kept copy */
    uint8_t* record_257_payload;  /* offset 8 */
    oxa_table_258* table_258[2];  /* null: no table */
    uint16_t** table_258_rows[2]; /* R rows of V values each */
    uint8_t* af_record;           /* kept copy of record 259 (at least 40 bytes) */
    uint8_t* af_grid;             /* offset 34, from version 101 */
    uint8_t awb_header[OXA_AWB_HEADER_SIZE]; /* record 260's offsets 0 to 79 */
    uint8_t* awb_extra;           /* 46 bytes, from version 101 */
    uint8_t* awb_items8;          /* A items of 8 bytes */
    oxa_awb_table* awb_tables;    /* B sub-tables */
    uint32_t* awb_words;          /* C words */
    uint8_t* awb_items18;         /* D slots of 20 bytes, each holding an 18-byte item */
    uint16_t* awb_flag;           /* one u16, from version 102 */
    oxa_exposure_params* exposure;
    oxa_exposure_program* exposure_programs;  /* program_count */
    oxa_flash_threshold* flash_thresholds;    /* program_count */
    oxa_program_selector* program_selectors;  /* selector_count */
    oxa_sa_params sa_params;
    uint16_t sa_mode;             /* record 262's u16 at 16: 1 chooses the bicubic shading */
    uint16_t sa_list_count;
    oxa_sa_falloff* sa_list;
    uint8_t* record_263;          /* kept copy */
    uint8_t* pa_factor_pairs;     /* offset 12 of record 263 */
    uint8_t* pa_record;           /* kept copy of record 264 */
    uint32_t* pa_keys;            /* M keys from offset 16 */
    qv_cmc_matrix_set_entry* pa_entries; /* N entries of 56 + 36 M bytes each */
} oxa_tuning_records;

/* A new container holding the defaults, or null when an allocation fails. */
oxa_tuning_records* oxa_tuning_records_create(void);

/* Reads the private records of a tuning blob into the container. 32 for a null container; 8 when
 * the blob is not a valid "OXAB" container, a record is malformed (size below 8, not a multiple
 * of 4 or past the end) or a copy cannot be allocated, leaving what was parsed so far; else 0.
 * A record that fails to parse leaves what it would have replaced as it was. */
int32_t oxa_tuning_records_parse(const qv_binary_data* tuning, oxa_tuning_records* records);

/* Parses one record copy (its size word gives its length) and takes it over: 0 when the copy
 * was kept or freed, non-zero when the caller must free it (-1 for an id outside 257 to 264 or
 * a record 259 shorter than 40 bytes, 8 for a size check that fails, 4 for a failed
 * allocation, 32 for a null argument). */
int32_t oxa_tuning_record_parse(uint8_t* copy, oxa_tuning_records* records);

/* Frees everything the container owns, then the container; null does nothing. */
void oxa_tuning_records_free(oxa_tuning_records* records);

#ifdef __cplusplus
}
#endif

#endif
