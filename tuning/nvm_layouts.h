#ifndef QV_TUNING_NVM_LAYOUTS_H
#define QV_TUNING_NVM_LAYOUTS_H

/* Recognition of the EEPROM layouts that camera modules ship with, and their conversion into
 * the library NVM layout. The engine's NVM holder calls nvm_layout_detect, then nvm_convert
 * with the kind found. */

#include <stdint.h>
#include <stdio.h>

#include "qv/qv_binary_data.h"

#ifdef __cplusplus
extern "C" {
#endif

/* A sensor identity GUID in its Windows memory layout; a GUID* can be passed as it is. */
typedef struct nvm_guid {
    uint32_t data1;
    uint16_t data2;
    uint16_t data3;
    uint8_t data4[8];
} nvm_guid;

#ifdef __cplusplus
static_assert(sizeof(nvm_guid) == 16, "GUID layout");
#else
_Static_assert(sizeof(nvm_guid) == 16, "GUID layout");
#endif

/* Layout kinds. */
enum {
    NVM_LAYOUT_UNKNOWN = 0,
    NVM_LAYOUT_OTP = 1,            /* one-time-programmable data, exactly 432 bytes */
    NVM_LAYOUT_LIBRARY = 2,        /* already the library layout */
    NVM_LAYOUT_BRN_A = 3,          /* BRN-type, focus header and manufacturer block */
    NVM_LAYOUT_BRN_B = 4,          /* same layout as 3, another sensor */
    NVM_LAYOUT_BRN_CAL = 5,        /* BRN-type, no focus header, calibration block */
    NVM_LAYOUT_TAL1_PREFIXED = 6,  /* TAL1-type behind a 16-byte prefix, focus header ignored */
    NVM_LAYOUT_TAL1 = 7,
    NVM_LAYOUT_SAMSUNG_AF = 8,     /* SAMSUNG-type with focus header */
    NVM_LAYOUT_SAMSUNG = 9         /* SAMSUNG-type without focus header */
};

/* Results of nvm_convert. */
enum {
    NVM_CONVERT_OK = 0,
    NVM_CONVERT_NO_MEMORY = 1,
    NVM_CONVERT_BAD_INPUT = 2,
    NVM_CONVERT_FOCUS_ORDER = 3,
    NVM_CONVERT_CHECKSUM = 6,
    NVM_CONVERT_NOT_NEEDED = 7,
    NVM_CONVERT_OTP = 8,
    NVM_CONVERT_UNKNOWN = 9
};

/* The module id (hardware or part id, NUL-terminated, case ignored) wins over the sensor id,
 * which wins over the size. Either id may be null. */
int32_t nvm_layout_detect(const qv_binary_data* nvm, const nvm_guid* sensor_id, const char* module_id);

/* Converts a blob of the given kind. On 0, *out is a new library-layout blob, freed with
 * qv_nvm_binary_delete. focus (or null) receives {near, far, start, end}; module_chars (or
 * null) receives three characters for kinds 3 and 4; report (or null) receives a readable
 * account of everything read. */
int32_t nvm_convert(int32_t kind, const qv_binary_data* nvm, qv_binary_data** out, uint16_t* focus,
                    char* module_chars, FILE* report);

#ifdef __cplusplus
}
#endif

#endif
