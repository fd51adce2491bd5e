#ifndef QV_TUNING_NVM_VENDOR_H
#define QV_TUNING_NVM_VENDOR_H

/* Steps shared by the vendor-layout conversions: bounded reads, the report, and the record
 * handed to the library-layout writer. Every array of the record is the conversion's own
 * copy, so the input is only read and nothing outside the conversion's buffers is written. */

#include <stdint.h>
#include <stdio.h>

#include "common/byte_reader.h"
#include "qv/qv_nvm.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct nvm_conversion {
    qv_byte_reader rd;
    FILE* report;
    uint16_t* focus;           /* caller's four values, or null */
    qv_nvm rec;                /* af_count, vcm_param and vcm_bits are the layout's own */
    uint8_t stored_af_count;   /* as the layout states it, for the report */
    int has_focus;             /* focus values were read */
    uint16_t first[4];         /* near, far, start, end of the first orientation */
} nvm_conversion;

void nvm_conv_init(nvm_conversion* c, const void* data, uint64_t size, FILE* report, uint16_t* focus);
/* Frees every array of the record. */
void nvm_conv_free(nvm_conversion* c);

void nvm_report(const nvm_conversion* c, const char* format, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 2, 3)))
#endif
    ;

/* Pointer to the next n bytes and advances, or null when the input is shorter. */
const uint8_t* nvm_take(nvm_conversion* c, uint64_t n);

/* The character of a serial-alphabet code. */
char nvm_serial_char(uint8_t code);

/* The steps below return 0 or an nvm_convert result. */

/* The layout has no focus values: n = 0, no position sensor, 10 register bits. */
void nvm_no_focus_header(nvm_conversion* c);
/* Focus header {n, position-sensor bits, register bits}. */
int32_t nvm_read_focus_header(nvm_conversion* c);
/* Four arrays of n values: near[n], far[n], start[n], end[n]. */
int32_t nvm_read_focus_arrays(nvm_conversion* c);
/* One value each of near, far, start and end, whatever n says. */
int32_t nvm_read_focus_single(nvm_conversion* c);
/* Reports the focus block, then checks the order of the first values and hands them out. */
int32_t nvm_check_focus(nvm_conversion* c);

int32_t nvm_read_light_count(nvm_conversion* c);
/* The chromaticity arrays for L lights, already in the library code. */
int32_t nvm_alloc_chroma(nvm_conversion* c);
void nvm_report_chroma(const nvm_conversion* c);

int32_t nvm_read_grid_size(nvm_conversion* c);
/* Per light: fraction bits and four one-byte grids; reported as they are read. */
int32_t nvm_read_shading(nvm_conversion* c);
/* Four channels of L sensitivities, each in a slot of slot_bytes bytes (value first). */
int32_t nvm_read_awb(nvm_conversion* c, uint32_t slot_bytes);

/* Writes the record with the library writer into *out; 0, or 1 when the writer fails. */
int32_t nvm_write_out(nvm_conversion* c, qv_binary_data** out);

int32_t nvm_convert_brn(int32_t kind, const qv_binary_data* nvm, qv_binary_data** out, uint16_t* focus,
                        char* module_chars, FILE* report);
int32_t nvm_convert_tal1(int32_t kind, const qv_binary_data* nvm, qv_binary_data** out, uint16_t* focus,
                         FILE* report);
int32_t nvm_convert_samsung(int32_t kind, const qv_binary_data* nvm, qv_binary_data** out, uint16_t* focus,
                            FILE* report);

#ifdef __cplusplus
}
#endif

#endif
