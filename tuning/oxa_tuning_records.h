#ifndef QV_TUNING_OXA_TUNING_RECORDS_H
#define QV_TUNING_OXA_TUNING_RECORDS_H

/* The 3A library's private tuning records (ids 257 to 264 of the tuning blob): parameters of the
 * modules that the characterisation does not carry. The container starts with built-in defaults;
 * a record in the blob replaces or completes them. It is made, filled and freed by the 3A
 * library's tuning context, and read by its modules; it is not part of the exported interface.
 *
 * Offsets are counted from the record start (the 8-byte record header included) and the values
 * are little-endian. The container owns every array and record copy it points to. */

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

/* One table of record 258, as an image: h[0..13] are the record's 28-byte table header (h[11]
 * values per row V, h[12] trailing words per row T, h[13] rows R); from version 101 h[14..20],
 * from 102 h[22..23], from 103 h[24] and value_52. h[21] and h[25] stay 0. */
typedef struct oxa_table_258 {
    uint16_t h[26];
    uint32_t value_52;
} oxa_table_258;
OXA_LAYOUT(sizeof(oxa_table_258) == 56 && offsetof(oxa_table_258, value_52) == 52, "record 258 table image");

/* A sub-table of record 260: its three leading words (words[2] the item count K) and a copy of
 * its K items of thirteen u16 (a colour temperature, then six red, blue pairs). */
typedef struct oxa_awb_table {
    uint16_t words[3];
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

/* The exposure parameter image of record 261: offsets are those of the record. Fields are named
 * by their offset; the modules give them their meaning. */
typedef struct oxa_exposure_params {
    uint8_t header[8];
    uint32_t u32_8[9];        /* 8 to 40 */
    uint16_t u16_44[12];      /* 44 to 66 */
    uint8_t u8_68[2];
    uint8_t items48_count;    /* 70: N48, the count of the 48-byte and of the 12-byte items */
    uint8_t items4_count;     /* 71: N4 */
    uint32_t u32_72;          /* from version 101 */
    uint16_t u16_76[8];       /* 76 to 90, versions 102 to 105 */
    uint32_t u32_92;          /* version 106 */
    uint16_t u16_96;          /* version 106 */
    uint16_t reserved_98;
    uint16_t u16_100[14];     /* 100 to 126, versions 107 to 111 */
    uint32_t u32_128[2];      /* version 112 */
    uint16_t u16_136[2];      /* version 113 */
    uint8_t reserved_140[4];
    uint16_t grid_count;      /* 144 */
    uint8_t reserved_146[6];
    oxa_weight_grid* grids;   /* 152: descriptor i describes the grid of index i */
    uint16_t u16_160[2];      /* version 115 */
} oxa_exposure_params;
OXA_LAYOUT(offsetof(oxa_exposure_params, items48_count) == 70 && offsetof(oxa_exposure_params, u32_72) == 72 &&
               offsetof(oxa_exposure_params, u32_92) == 92 && offsetof(oxa_exposure_params, u16_96) == 96 &&
               offsetof(oxa_exposure_params, u16_100) == 100 && offsetof(oxa_exposure_params, u32_128) == 128 &&
               offsetof(oxa_exposure_params, u16_136) == 136 && offsetof(oxa_exposure_params, grid_count) == 144 &&
               offsetof(oxa_exposure_params, u16_160) == 160,
           "record 261 image");
OXA_LAYOUT(offsetof(oxa_exposure_params, grids) == 152 || sizeof(void*) != 8, "record 261 grid list");

typedef struct oxa_tuning_records {
    uint8_t* record_257;          /* kept copy */
    uint8_t* record_257_payload;  /* offset 8 */
    oxa_table_258* table_258[2];  /* null: no table */
    uint16_t** table_258_rows[2]; /* R rows of V values each */
    uint8_t* af_record;           /* kept copy of record 259 (at least 40 bytes) */
    uint8_t* af_extra;            /* offset 34, from version 101 */
    uint8_t awb_header[80];       /* record 260's offsets 0 to 79 */
    uint8_t* awb_extra;           /* 46 bytes, from version 101 */
    uint8_t* awb_items8;          /* A items of 8 bytes (A = u16 at header offset 70) */
    oxa_awb_table* awb_tables;    /* B sub-tables (offset 72) */
    uint32_t* awb_words;          /* C words (offset 74) */
    uint8_t* awb_items18;         /* D slots of 20 bytes, each holding an 18-byte item (offset 76) */
    uint16_t* awb_flag;           /* one u16, from version 102 */
    oxa_exposure_params* exposure;
    uint32_t* exposure_items48;   /* items48_count items of twelve u32 */
    uint32_t* exposure_items12;   /* items48_count items of three u32 */
    uint8_t* exposure_items4;     /* items4_count items of 4 bytes */
    uint8_t sa_params[16];        /* record 262's offsets 0 to 15 */
    uint16_t sa_mode;
    uint16_t sa_list_count;
    uint32_t* sa_list;            /* items of a u16 and a u16, little-endian */
    uint8_t* record_263;          /* kept copy */
    uint8_t* record_263_payload;  /* offset 12 */
    uint8_t* pa_record;           /* kept copy of record 264: u16 N at 10, u16 M at 12 */
    uint32_t* pa_words;           /* M words from offset 16 */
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
