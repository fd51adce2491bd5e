#ifndef QV_NVM_H
#define QV_NVM_H

/* The library layout of a camera unit's calibration memory (NVM): focus-actuator positions per
 * orientation, light-source chromaticities, lens-shading grids per light and white-balance
 * sensitivities, closed by a CRC-16/ARC. */

#include <stdint.h>

#include "qv_api.h"
#include "qv_binary_data.h"

QV_EXTERN_C_BEGIN

/* Result codes of qv_nvm_parse. */
enum {
    QV_NVM_OK = 0,
    QV_NVM_ERR_MEMORY = 1,
    QV_NVM_ERR_INPUT = 2,    /* null or short input */
    QV_NVM_ERR_AF = 3,       /* orientation count, VCM bit depth, focus values */
    QV_NVM_ERR_LSC = 4,      /* grid width, height, gain bit depth, gains */
    QV_NVM_ERR_AWB = 5,      /* white-balance sensitivities */
    QV_NVM_ERR_CRC = 6,
    QV_NVM_ERR_VERSION = 9
};

#define QV_NVM_AF_ARRAYS 4
#define QV_NVM_CHANNELS 4
/* Gains carry at most this many fraction bits: they are stored in 16 bits at most, and
 * consumers divide by 2^bits. */
#define QV_NVM_MAX_GAIN_BITS 16

/* One light's lens shading: four row-major channel grids of width x height gains, each gain
 * a uint8_t when bit_depth is at most 8, else a uint16_t. */
typedef struct qv_nvm_lsc {
    uint8_t bit_depth;
    void* grid[QV_NVM_CHANNELS];
} qv_nvm_lsc;

/* The parse result; owns every array it points to. */
typedef struct qv_nvm {
    uint8_t major;
    uint8_t minor;
    uint8_t af_count;                  /* AF orientation count n, at most 3 */
    uint8_t vcm_param;                 /* kept and written back as stored */
    uint8_t vcm_bits;                  /* VCM register bit depth, 8 to 16 */
    uint16_t* af[QV_NVM_AF_ARRAYS];    /* n values each; compared as signed 16-bit */
    uint8_t light_count;               /* L */
    uint8_t* cie_x;                    /* L chromaticity codes */
    uint8_t* cie_y;
    uint8_t lsc_width;
    uint8_t lsc_height;
    qv_nvm_lsc* lsc;                   /* L entries, or null without grids */
    uint16_t* awb[QV_NVM_CHANNELS];    /* L sensitivities each */
    uint16_t crc;                      /* as stored */
} qv_nvm;

/* Sets *out to null, then parses. 0 with *out a new result, or one of the codes above; on
 * error nothing stays allocated. Errors are described on standard error. */
QV_API int32_t qv_nvm_parse(const qv_binary_data* nvm, qv_nvm** out);
/* Frees the result and its arrays; null is ignored. */
QV_API void qv_nvm_deinit(qv_nvm* nvm);

/* Writes the record in the library layout, version 1.1. The buffer has room for 16-bit gains
 * whatever the bit depths, zero-filled behind the CRC. Null when an allocation fails or when
 * the record lacks an array that its counts call for. */
QV_API qv_binary_data* qv_nvm_binary_create(const qv_nvm* nvm);
/* Frees the bytes and the qv_binary_data; null is ignored. */
QV_API void qv_nvm_binary_delete(qv_binary_data* blob);

QV_EXTERN_C_END

#endif
