/* Writer of the library NVM layout, version 1.1. */

#include "qv/qv_nvm.h"

#include <stdlib.h>

#include "common/byte_reader.h"
#include "tuning/nvm_crc.h"

/* Checks the arrays that the writer's loops will dereference. With grids 0, lsc is never touched
   and may be null. */
static int nvm_has_arrays(const qv_nvm* nvm, int grids)
{
    const uint32_t L = nvm->light_count;
    for (int a = 0; a < QV_NVM_AF_ARRAYS; ++a)
        if (nvm->af_count != 0 && nvm->af[a] == NULL)
            return 0;
    /* Without lights the chromaticity, sensitivity and grid loops do not run, so their pointers do
       not matter. */
    if (L == 0)
        return 1;
    if (nvm->cie_x == NULL || nvm->cie_y == NULL)
        return 0;
    for (int c = 0; c < QV_NVM_CHANNELS; ++c)
        if (nvm->awb[c] == NULL)
            return 0;
    for (uint32_t l = 0; grids && l < L; ++l)
        for (int c = 0; c < QV_NVM_CHANNELS; ++c)
            if (nvm->lsc[l].grid[c] == NULL)
                return 0;
    return 1;
}

/* Returns a new blob that shares no memory with the record; release it with qv_nvm_binary_delete. */
qv_binary_data* qv_nvm_binary_create(const qv_nvm* nvm)
{
    if (nvm == NULL)
        return NULL;
    const uint32_t n = nvm->af_count, L = nvm->light_count;
    uint8_t w = nvm->lsc_width, h = nvm->lsc_height;
    const int grids = L != 0 && w != 0 && h != 0 && nvm->lsc != NULL;
    /* Without grids to follow, a grid size would make the reader expect them. */
    if (L != 0 && w != 0 && h != 0 && nvm->lsc == NULL)
        w = h = 0;
    if (!nvm_has_arrays(nvm, grids))
        return NULL;

    const uint64_t cells = (uint64_t)w * h;
    /* The fixed part is 10 bytes: 5 of header, the light count, 2 of grid size and 2 of checksum.
       Each light adds 10 more, and with grids 1 + 8 bytes per cell, room for 16-bit gains. With n
       = 1, L = 2 and 221 cells that is 8 + 30 + 3538 = 3576. */
    const uint64_t size = 8ull * n + 10ull * (L + 1) + (grids ? (8 * cells + 1) * L : 0);
    qv_binary_data* blob = (qv_binary_data*)malloc(sizeof(qv_binary_data));
    uint8_t* out = (uint8_t*)calloc(1, (size_t)size);
    /* Either allocation may have failed alone; free accepts the null one. */
    if (blob == NULL || out == NULL) {
        free(blob);
        free(out);
        return NULL;
    }

    uint64_t pos = 0;
    out[pos++] = 1;
    out[pos++] = 1;
    out[pos++] = (uint8_t)n;
    out[pos++] = nvm->vcm_param;
    out[pos++] = nvm->vcm_bits;
    for (int a = 0; a < QV_NVM_AF_ARRAYS; ++a)
        for (uint32_t i = 0; i < n; ++i, pos += 2)
            qv_store_u16le(out + pos, nvm->af[a][i]);
    out[pos++] = (uint8_t)L;
    for (uint32_t l = 0; l < L; ++l)
        out[pos++] = nvm->cie_x[l];
    for (uint32_t l = 0; l < L; ++l)
        out[pos++] = nvm->cie_y[l];
    out[pos++] = w;
    out[pos++] = h;
    for (uint32_t l = 0; grids && l < L; ++l) {
        const qv_nvm_lsc* light = &nvm->lsc[l];
        out[pos++] = light->bit_depth;
        for (int c = 0; c < QV_NVM_CHANNELS; ++c) {
            /* The bit depth decides the element type behind the grid pointer, so it must match how
               the grid was allocated. */
            if (light->bit_depth > 8) {
                const uint16_t* g = (const uint16_t*)light->grid[c];
                for (uint64_t i = 0; i < cells; ++i, pos += 2)
                    qv_store_u16le(out + pos, g[i]);
            } else {
                const uint8_t* g = (const uint8_t*)light->grid[c];
                for (uint64_t i = 0; i < cells; ++i)
                    out[pos++] = g[i];
            }
        }
    }
    for (int c = 0; L != 0 && c < QV_NVM_CHANNELS; ++c)
        for (uint32_t l = 0; l < L; ++l, pos += 2)
            qv_store_u16le(out + pos, nvm->awb[c][l]);
    /* The checksum covers everything written so far and follows it directly. Lights with 8 bits or
       fewer use half their reserved grid space, so zeros from calloc remain after it and count in
       the blob's size. */
    qv_store_u16le(out + pos, qv_crc16_arc(out, (size_t)pos));

    blob->data = out;
    blob->size = (uint32_t)size;
    return blob;
}

void qv_nvm_binary_delete(qv_binary_data* blob)
{
    if (blob == NULL)
        return;
    free(blob->data);
    free(blob);
}
