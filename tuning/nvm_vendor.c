/*
 * Walks a camera module's calibration data step by step and gathers it in one conversion state,
 * from which a library blob is written. The state holds the read cursor, the optional report and
 * the record being filled. Each read step takes its bytes at the cursor and reports failure by its
 * result, so callers must run the steps in layout order and stop at the first error. The light
 * count and grid size have to be read before the steps that size their arrays from them.
 * Initialisation comes first, and freeing comes last, even after a failed step.
 */
#include "tuning/nvm_vendor.h"

#include <stdarg.h>
#include <stdlib.h>
#include <string.h>

#include "tuning/nvm_layouts.h"

/* Zeroing the state makes every array pointer null, so nvm_conv_free works after a failure at any
   step. The caller's focus values start as zeros and stay so unless nvm_check_focus accepts a set. */
void nvm_conv_init(nvm_conversion* c, const void* data, uint64_t size, FILE* report, uint16_t* focus)
{
    memset(c, 0, sizeof(*c));
    qv_byte_reader_init(&c->rd, data, size);
    c->report = report;
    c->focus = focus;
    if (focus != NULL)
        memset(focus, 0, 4 * sizeof(uint16_t));
}

void nvm_conv_free(nvm_conversion* c)
{
    qv_nvm* r = &c->rec;
    for (int a = 0; a < QV_NVM_AF_ARRAYS; ++a)
        free(r->af[a]);
    free(r->cie_x);
    free(r->cie_y);
    if (r->lsc != NULL) {
        /* Uses light_count as the length of lsc, so the count must not change once
           nvm_read_shading has allocated it. Grids not yet reached are null, which free accepts. */
        for (uint32_t l = 0; l < r->light_count; ++l)
            for (int ch = 0; ch < QV_NVM_CHANNELS; ++ch)
                free(r->lsc[l].grid[ch]);
        free(r->lsc);
    }
    for (int ch = 0; ch < QV_NVM_CHANNELS; ++ch)
        free(r->awb[ch]);
    /* Clears the freed pointers, so a second call frees nothing twice. */
    memset(r, 0, sizeof(*r));
}

void nvm_report(const nvm_conversion* c, const char* format, ...)
{
    if (c->report == NULL)
        return;
    va_list args;
    va_start(args, format);
    vfprintf(c->report, format, args);
    va_end(args);
}

const uint8_t* nvm_take(nvm_conversion* c, uint64_t n)
{
    return qv_byte_reader_take(&c->rd, n);
}

char nvm_serial_char(uint8_t code)
{
    static const char alphabet[] = "0123456789ABCDEFGHJKLMNPQRSTUVWXYZ0";
    return code >= 1 && code <= 34 ? alphabet[code] : '0';
}

/* Leaves has_focus at 0, which makes nvm_check_focus print zeros and skip the order test. */
void nvm_no_focus_header(nvm_conversion* c)
{
    c->stored_af_count = 0;
    c->rec.af_count = 0;
    c->rec.vcm_param = 0;
    c->rec.vcm_bits = 10;
}

int32_t nvm_read_focus_header(nvm_conversion* c)
{
    const uint8_t* p = nvm_take(c, 3);
    if (p == NULL)
        return NVM_CONVERT_BAD_INPUT;
    c->stored_af_count = p[0];
    c->rec.af_count = p[0];
    c->rec.vcm_param = p[1];
    c->rec.vcm_bits = p[2];
    return NVM_CONVERT_OK;
}

/* On failure the arrays already made stay in the record for nvm_conv_free. */
static int32_t nvm_alloc_focus(nvm_conversion* c, uint32_t n)
{
    for (int a = 0; a < QV_NVM_AF_ARRAYS; ++a) {
        c->rec.af[a] = (uint16_t*)calloc(n, sizeof(uint16_t));
        if (c->rec.af[a] == NULL)
            return NVM_CONVERT_NO_MEMORY;
    }
    return NVM_CONVERT_OK;
}

int32_t nvm_read_focus_arrays(nvm_conversion* c)
{
    const uint32_t n = c->rec.af_count;
    if (n == 0)
        return NVM_CONVERT_OK;
    /* Four arrays of two-byte values make 8 bytes per orientation. Taking them before allocating
       means a short input costs no memory. */
    const uint8_t* p = nvm_take(c, 8ull * n);
    if (p == NULL)
        return NVM_CONVERT_BAD_INPUT;
    const int32_t rc = nvm_alloc_focus(c, n);
    if (rc != NVM_CONVERT_OK)
        return rc;
    for (int a = 0; a < QV_NVM_AF_ARRAYS; ++a) {
        /* The arrays lie one after another: with n = 3, far[1] has a = 1 and i = 1 and starts at
           byte 8. */
        for (uint32_t i = 0; i < n; ++i)
            c->rec.af[a][i] = qv_load_u16le(p + 2u * (a * n + i));
        c->first[a] = c->rec.af[a][0];
    }
    c->has_focus = 1;
    return NVM_CONVERT_OK;
}

/* stored_af_count keeps the count from the header, so the report can show 3 while the record holds
   1. A count of 0 consumes no bytes. */
int32_t nvm_read_focus_single(nvm_conversion* c)
{
    if (c->rec.af_count == 0)
        return NVM_CONVERT_OK;
    const uint8_t* p = nvm_take(c, 8);
    if (p == NULL)
        return NVM_CONVERT_BAD_INPUT;
    /* The layout holds one measurement whatever the count says; the library record carries
     * exactly what is there. */
    c->rec.af_count = 1;
    const int32_t rc = nvm_alloc_focus(c, 1);
    if (rc != NVM_CONVERT_OK)
        return rc;
    for (int a = 0; a < QV_NVM_AF_ARRAYS; ++a) {
        c->first[a] = qv_load_u16le(p + 2u * a);
        c->rec.af[a][0] = c->first[a];
    }
    c->has_focus = 1;
    return NVM_CONVERT_OK;
}

int32_t nvm_check_focus(nvm_conversion* c)
{
    if (!c->has_focus)
        nvm_report(c, "\n/* !! No AF VCM Info, set default value as 0 !! */\n");
    nvm_report(c, "Number of AF Measurement Orientations (n_pos): %d\n", c->stored_af_count);
    nvm_report(c, "VCM Lens Position Sensor Bit Depth (vcm_lps_bits, (0 if N/A)): %d\n", c->rec.vcm_param);
    nvm_report(c, "VCM Register Bit Depth (vcm_bits, (8 - 16)): %d\n", c->rec.vcm_bits);
    nvm_report(c, "vcm_af_near:  %d\n", c->first[0]);
    nvm_report(c, "vcm_af_far:   %d\n", c->first[1]);
    nvm_report(c, "vcm_af_start: %d\n", c->first[2]);
    nvm_report(c, "vcm_af_end:   %d\n\n", c->first[3]);
    if (!c->has_focus)
        return NVM_CONVERT_OK;
    /* The values are compared as signed 16-bit numbers, so 65470 counts as -66. */
    const int32_t near_ = (int16_t)c->first[0], far_ = (int16_t)c->first[1];
    const int32_t start = (int16_t)c->first[2], end = (int16_t)c->first[3];
    /* Near and far must differ and lie within start and end, in either direction. Start 100, far
       150, near 400, end 500 passes as rising; equal near and far fail both tests. */
    const int rising = start <= far_ && far_ < near_ && near_ <= end;
    const int falling = start >= far_ && far_ > near_ && near_ >= end;
    if (!rising && !falling)
        return NVM_CONVERT_FOCUS_ORDER;
    /* Copied only after the order test, so a refused set leaves the caller's zeros in place. */
    if (c->focus != NULL)
        memcpy(c->focus, c->first, sizeof(c->first));
    return NVM_CONVERT_OK;
}

int32_t nvm_read_light_count(nvm_conversion* c)
{
    const uint8_t* p = nvm_take(c, 1);
    if (p == NULL)
        return NVM_CONVERT_BAD_INPUT;
    c->rec.light_count = p[0];
    return NVM_CONVERT_OK;
}

/* The arrays are uninitialised; the caller must fill both before nvm_report_chroma reads them.
   Zero lights returns early because malloc(0) may give null, which would look like a lack of
   memory. */
int32_t nvm_alloc_chroma(nvm_conversion* c)
{
    const uint32_t L = c->rec.light_count;
    if (L == 0)
        return NVM_CONVERT_OK;
    c->rec.cie_x = (uint8_t*)malloc(L);
    c->rec.cie_y = (uint8_t*)malloc(L);
    return c->rec.cie_x != NULL && c->rec.cie_y != NULL ? NVM_CONVERT_OK : NVM_CONVERT_NO_MEMORY;
}

void nvm_report_chroma(const nvm_conversion* c)
{
    const uint32_t L = c->rec.light_count;
    nvm_report(c, "Number of lights: %d\n", (int)L);
    for (uint32_t l = 0; l < L; ++l)
        nvm_report(c, "CIE X coords[light source:%d]: %d\n", (int)l, c->rec.cie_x[l]);
    for (uint32_t l = 0; l < L; ++l)
        nvm_report(c, "CIE Y coords[light source:%d]: %d\n", (int)l, c->rec.cie_y[l]);
}

int32_t nvm_read_grid_size(nvm_conversion* c)
{
    const uint8_t* p = nvm_take(c, 2);
    if (p == NULL)
        return NVM_CONVERT_BAD_INPUT;
    c->rec.lsc_width = p[0];
    c->rec.lsc_height = p[1];
    return NVM_CONVERT_OK;
}

int32_t nvm_read_shading(nvm_conversion* c)
{
    const uint32_t L = c->rec.light_count, w = c->rec.lsc_width, h = c->rec.lsc_height;
    /* Both sides come from single bytes, so a grid has at most 255 x 255 = 65025 cells. */
    const uint64_t cells = (uint64_t)w * h;
    nvm_report(c, "\nLSC width: %d\n", (int)w);
    nvm_report(c, "LSC height: %d\n", (int)h);
    if (L == 0)
        return NVM_CONVERT_OK;
    /* Zeroed so that grids not filled before an early return are null when freed. */
    c->rec.lsc = (qv_nvm_lsc*)calloc(L, sizeof(qv_nvm_lsc));
    if (c->rec.lsc == NULL)
        return NVM_CONVERT_NO_MEMORY;
    for (uint32_t l = 0; l < L; ++l) {
        qv_nvm_lsc* light = &c->rec.lsc[l];
        const uint8_t* b = nvm_take(c, 1);
        if (b == NULL)
            return NVM_CONVERT_BAD_INPUT;
        light->bit_depth = b[0];
        nvm_report(c, "LSC TABLE [light source %d]:\n", (int)l);
        nvm_report(c, "    lsc_frac_bits = %d\n", light->bit_depth);
        nvm_report(c, "    value matrix:\n");
        /* Consumers divide by 2^bits; more fraction bits than a 16-bit gain holds is corrupt. */
        if (light->bit_depth > QV_NVM_MAX_GAIN_BITS)
            return NVM_CONVERT_BAD_INPUT;
        const uint8_t* p = nvm_take(c, 4 * cells);
        if (p == NULL)
            return NVM_CONVERT_BAD_INPUT;
        /* Vendor gains are one byte each; the library layout stores gains with more than
         * 8 fraction bits in 16 bits, so such a light is widened value for value. */
        const int wide = light->bit_depth > 8;
        /* An empty grid allocates nothing and its pointers stay null; the writer then leaves the
           grids out. */
        for (int ch = 0; ch < QV_NVM_CHANNELS && cells != 0; ++ch) {
            const uint8_t* src = p + ch * cells;
            /* A 17 x 13 grid has 221 cells: 221 bytes when narrow, 442 when widened. */
            light->grid[ch] = malloc((size_t)(cells * (wide ? 2u : 1u)));
            if (light->grid[ch] == NULL)
                return NVM_CONVERT_NO_MEMORY;
            if (wide) {
                uint16_t* dst = (uint16_t*)light->grid[ch];
                for (uint64_t i = 0; i < cells; ++i)
                    dst[i] = src[i];
            } else {
                memcpy(light->grid[ch], src, (size_t)cells);
            }
        }
        for (int ch = 0; ch < QV_NVM_CHANNELS; ++ch) {
            nvm_report(c, "        [channel %d]:\n", ch);
            for (uint32_t y = 0; y < h; ++y) {
                nvm_report(c, "        ");
                /* Prints from the input bytes, so the output is the same whether or not the light
                   was widened. */
                for (uint32_t x = 0; x < w; ++x)
                    nvm_report(c, "%4d, ", p[ch * cells + (uint64_t)y * w + x]);
                nvm_report(c, "\n");
            }
            nvm_report(c, "\n");
        }
    }
    return NVM_CONVERT_OK;
}

/* slot_bytes must be at least 2, since a 16-bit value is loaded from the start of each slot;
   further bytes are skipped. */
int32_t nvm_read_awb(nvm_conversion* c, uint32_t slot_bytes)
{
    const uint32_t L = c->rec.light_count;
    const uint8_t* p = nvm_take(c, (uint64_t)QV_NVM_CHANNELS * L * slot_bytes);
    if (p == NULL)
        return NVM_CONVERT_BAD_INPUT;
    nvm_report(c, "AWB Sensitivities:\n");
    for (int ch = 0; ch < QV_NVM_CHANNELS; ++ch) {
        if (L != 0) {
            c->rec.awb[ch] = (uint16_t*)calloc(L, sizeof(uint16_t));
            if (c->rec.awb[ch] == NULL)
                return NVM_CONVERT_NO_MEMORY;
        }
        nvm_report(c, "    Channel %d:\n", ch);
        for (uint32_t l = 0; l < L; ++l) {
            /* With L = 3 and two-byte slots, channel 2 of light 1 is slot 7, at byte 14. */
            c->rec.awb[ch][l] = qv_load_u16le(p + (uint64_t)(ch * L + l) * slot_bytes);
            nvm_report(c, "        [light source %d]: %d\n", (int)l, c->rec.awb[ch][l]);
        }
    }
    return NVM_CONVERT_OK;
}

/* Any null from the writer, whether from missing arrays or a failed allocation, is returned as the
   no-memory result. The caller owns *out. */
int32_t nvm_write_out(nvm_conversion* c, qv_binary_data** out)
{
    *out = qv_nvm_binary_create(&c->rec);
    return *out != NULL ? NVM_CONVERT_OK : NVM_CONVERT_NO_MEMORY;
}
