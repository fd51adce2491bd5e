/* Parser of the library NVM layout. The bytes come from the camera module: every block is
 * checked against the input before it is read, and a failure frees whatever was built. The
 * messages go straight to standard error, not through the log callbacks. */

#include "qv/qv_nvm.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "common/byte_reader.h"
#include "tuning/nvm_crc.h"

#define NVM_ERROR_PREFIX "QV NVM: ERROR: NVM: "
#define NVM_MIN_SIZE 10u

static int32_t nvm_error(int32_t code, const char* text)
{
    fputs(text, stderr);
    return code;
}

#define NVM_FAIL(code, text) nvm_error((code), NVM_ERROR_PREFIX text)
#define NVM_SHORT() NVM_FAIL(QV_NVM_ERR_INPUT, "Not enough input data!\n")
#define NVM_NO_MEMORY() NVM_FAIL(QV_NVM_ERR_MEMORY, "Not enough memory!\n")

/* Rising (start <= far < near <= end) or falling, as signed values: array 1 is near, 2 far,
 * 3 start, 4 end. */
static int nvm_af_order_ok(uint16_t near_, uint16_t far_, uint16_t start, uint16_t end)
{
    const int32_t a = (int16_t)near_, b = (int16_t)far_, c = (int16_t)start, d = (int16_t)end;
    return (c <= b && b < a && a <= d) || (c >= b && b > a && a >= d);
}

static uint32_t nvm_gain_at(const void* grid, int wide, uint32_t index)
{
    return wide ? ((const uint16_t*)grid)[index] : ((const uint8_t*)grid)[index];
}

/* The lens falls off toward the edges, so every corner needs more gain than the centre. */
static int nvm_corners_above_centre(const void* grid, int wide, uint32_t w, uint32_t h)
{
    const uint32_t centre = nvm_gain_at(grid, wide, (h / 2) * w + w / 2);
    const uint32_t corners[4] = {0, w - 1, (h - 1) * w, (h - 1) * w + w - 1};
    for (int i = 0; i < 4; ++i)
        if (nvm_gain_at(grid, wide, corners[i]) <= centre)
            return 0;
    return 1;
}

static int32_t nvm_parse_af(qv_byte_reader* rd, qv_nvm* r)
{
    const uint32_t n = r->af_count;
    if (n == 0)
        return QV_NVM_OK;
    const uint8_t* p = qv_byte_reader_take(rd, 8ull * n);
    if (p == NULL)
        return NVM_SHORT();
    for (int a = 0; a < QV_NVM_AF_ARRAYS; ++a) {
        r->af[a] = (uint16_t*)calloc(n, sizeof(uint16_t));
        if (r->af[a] == NULL)
            return NVM_NO_MEMORY();
        for (uint32_t i = 0; i < n; ++i)
            r->af[a][i] = qv_load_u16le(p + 2u * (a * n + i));
    }
    for (uint32_t i = 0; i < n; ++i)
        if (!nvm_af_order_ok(r->af[0][i], r->af[1][i], r->af[2][i], r->af[3][i]))
            return NVM_FAIL(QV_NVM_ERR_AF, "Invalid AF calibration values!\n");
    return QV_NVM_OK;
}

static int32_t nvm_parse_shading(qv_byte_reader* rd, qv_nvm* r)
{
    const uint32_t L = r->light_count, w = r->lsc_width, h = r->lsc_height;
    if ((w & 1u) == 0 || w < 7)
        return NVM_FAIL(QV_NVM_ERR_LSC, "Invalid LSC width!\n");
    if ((h & 1u) == 0 || h < 5)
        return NVM_FAIL(QV_NVM_ERR_LSC, "Invalid LSC height!\n");
    r->lsc = (qv_nvm_lsc*)calloc(L, sizeof(qv_nvm_lsc));
    if (r->lsc == NULL)
        return NVM_NO_MEMORY();
    const uint64_t cells = (uint64_t)w * h;
    for (uint32_t l = 0; l < L; ++l) {
        qv_nvm_lsc* light = &r->lsc[l];
        if (!qv_byte_reader_read_u8(rd, &light->bit_depth))
            return NVM_SHORT();
        /* 2^bits must stay a sane divisor for the consumers of the gains. */
        if (light->bit_depth > QV_NVM_MAX_GAIN_BITS)
            return NVM_FAIL(QV_NVM_ERR_LSC, "Invalid LSC gain bit depth!\n");
        const int wide = light->bit_depth > 8;
        const uint64_t grid_bytes = cells * (wide ? 2u : 1u);
        const uint8_t* p = qv_byte_reader_take(rd, 4u * grid_bytes);
        if (p == NULL)
            return NVM_SHORT();
        for (int c = 0; c < QV_NVM_CHANNELS; ++c) {
            const uint8_t* src = p + c * grid_bytes;
            light->grid[c] = malloc((size_t)grid_bytes);
            if (light->grid[c] == NULL)
                return NVM_NO_MEMORY();
            if (wide) {
                uint16_t* dst = (uint16_t*)light->grid[c];
                for (uint64_t i = 0; i < cells; ++i)
                    dst[i] = qv_load_u16le(src + 2u * i);
            } else {
                memcpy(light->grid[c], src, (size_t)grid_bytes);
            }
            if (!nvm_corners_above_centre(light->grid[c], wide, w, h))
                return NVM_FAIL(QV_NVM_ERR_LSC, "Invalid LSC gains!\n");
        }
    }
    return QV_NVM_OK;
}

static int32_t nvm_parse_awb(qv_byte_reader* rd, qv_nvm* r)
{
    const uint32_t L = r->light_count;
    const uint8_t* p = qv_byte_reader_take(rd, 8ull * L);
    if (p == NULL)
        return NVM_SHORT();
    for (int c = 0; c < QV_NVM_CHANNELS; ++c) {
        r->awb[c] = (uint16_t*)calloc(L, sizeof(uint16_t));
        if (r->awb[c] == NULL)
            return NVM_NO_MEMORY();
        for (uint32_t l = 0; l < L; ++l)
            r->awb[c][l] = qv_load_u16le(p + 2u * (c * L + l));
    }
    /* The bounds are 5 % and 95 % of 1023 (51.15 and 971.85): integers 52 to 971 pass. */
    for (int c = 0; c < QV_NVM_CHANNELS; ++c)
        for (uint32_t l = 0; l < L; ++l)
            if (r->awb[c][l] <= 51 || r->awb[c][l] >= 972)
                return NVM_FAIL(QV_NVM_ERR_AWB, "Invalid AWB sensitivities!\n");
    return QV_NVM_OK;
}

static int32_t nvm_parse_body(qv_byte_reader* rd, const uint8_t* data, qv_nvm* r)
{
    /* The caller checked the minimum size, which covers the five header bytes. */
    const uint8_t* head = qv_byte_reader_take(rd, 5);
    r->major = head[0];
    r->minor = head[1];
    r->af_count = head[2];
    r->vcm_param = head[3];
    r->vcm_bits = head[4];
    if (r->major == 0 || r->minor == 0)
        return NVM_FAIL(QV_NVM_ERR_VERSION, "Version!\n");
    if (r->af_count > 3)
        return NVM_FAIL(QV_NVM_ERR_AF, "Invalid AF orientation!\n");
    if (r->vcm_bits < 8 || r->vcm_bits > 16)
        return NVM_FAIL(QV_NVM_ERR_AF, "Invalid VMC register bit depth!\n");

    int32_t rc = nvm_parse_af(rd, r);
    if (rc != QV_NVM_OK)
        return rc;

    uint8_t L;
    if (!qv_byte_reader_read_u8(rd, &L))
        return NVM_SHORT();
    r->light_count = L;
    const uint8_t* p = qv_byte_reader_take(rd, 2ull * L + 2);
    if (p == NULL)
        return NVM_SHORT();
    r->lsc_width = p[2u * L];
    r->lsc_height = p[2u * L + 1];
    if (L != 0) {
        r->cie_x = (uint8_t*)malloc(L);
        r->cie_y = (uint8_t*)malloc(L);
        if (r->cie_x == NULL || r->cie_y == NULL)
            return NVM_NO_MEMORY();
        memcpy(r->cie_x, p, L);
        memcpy(r->cie_y, p + L, L);
        if (r->lsc_width != 0 && r->lsc_height != 0) {
            rc = nvm_parse_shading(rd, r);
            if (rc != QV_NVM_OK)
                return rc;
        }
        rc = nvm_parse_awb(rd, r);
        if (rc != QV_NVM_OK)
            return rc;
    }

    const uint64_t crc_pos = rd->pos;
    if (!qv_byte_reader_read_u16le(rd, &r->crc))
        return NVM_SHORT();
    if (qv_crc16_arc(data, (size_t)crc_pos) != r->crc)
        return NVM_FAIL(QV_NVM_ERR_CRC, "CRC check failed!\n");
    return QV_NVM_OK;
}

int32_t qv_nvm_parse(const qv_binary_data* nvm, qv_nvm** out)
{
    if (out == NULL)
        return QV_NVM_ERR_INPUT;
    *out = NULL;
    if (nvm == NULL) {
        fprintf(stderr, NVM_ERROR_PREFIX "Invalid NVM ptr: %p\n", (const void*)nvm);
        return QV_NVM_ERR_INPUT;
    }
    if (nvm->data == NULL || nvm->size < NVM_MIN_SIZE) {
        fprintf(stderr, NVM_ERROR_PREFIX "Invalid Data ptr: %p size: %u\n", nvm->data,
                (unsigned)nvm->size);
        return QV_NVM_ERR_INPUT;
    }
    qv_nvm* r = (qv_nvm*)calloc(1, sizeof(qv_nvm));
    if (r == NULL)
        return NVM_NO_MEMORY();
    qv_byte_reader rd;
    qv_byte_reader_init(&rd, nvm->data, nvm->size);
    const int32_t rc = nvm_parse_body(&rd, (const uint8_t*)nvm->data, r);
    if (rc != QV_NVM_OK) {
        qv_nvm_deinit(r);
        return rc;
    }
    *out = r;
    return QV_NVM_OK;
}

void qv_nvm_deinit(qv_nvm* nvm)
{
    if (nvm == NULL)
        return;
    for (int a = 0; a < QV_NVM_AF_ARRAYS; ++a)
        free(nvm->af[a]);
    free(nvm->cie_x);
    free(nvm->cie_y);
    if (nvm->lsc != NULL) {
        for (uint32_t l = 0; l < nvm->light_count; ++l)
            for (int c = 0; c < QV_NVM_CHANNELS; ++c)
                free(nvm->lsc[l].grid[c]);
        free(nvm->lsc);
    }
    for (int c = 0; c < QV_NVM_CHANNELS; ++c)
        free(nvm->awb[c]);
    free(nvm);
}
