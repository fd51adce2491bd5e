#include "tuning/oxad_handler.h"

#include <stdlib.h>
#include <string.h>

/* Size query, then the copy; false when the record is absent or the blob fails the header test. */
static bool lookup_size(const qv_binary_data* input, uint32_t id, uint32_t* size)
{
    qv_mkn_record_header query = {0, QV_MKN_FORMAT_U8, 0, (uint16_t)id};
    if (input == NULL || qv_mkn_get_record(input, NULL, &query, NULL) != 0)
        return false;
    *size = query.size;
    return true;
}

static bool lookup_copy(const qv_binary_data* input, uint8_t format, uint32_t id, void* out, uint32_t size)
{
    qv_mkn_record_header query = {size, format, 0, (uint16_t)id};
    return qv_mkn_get_record(input, NULL, &query, out) == 0;
}

/* A header record of 1 to 8 bytes is copied; false when the header record is absent. */
static bool read_header(const qv_binary_data* input, uint32_t id, uint8_t header[OXAD_HEADER_SIZE])
{
    uint32_t size = 0;
    if (!lookup_size(input, id, &size))
        return false;
    if (size >= 1 && size <= OXAD_HEADER_SIZE && !lookup_copy(input, QV_MKN_FORMAT_U8, id, header, size))
        memset(header, 0, OXAD_HEADER_SIZE);
    return true;
}

/* A data record with a non-zero payload, copied into a buffer of its own. */
static void read_block(const qv_binary_data* input, uint32_t id, oxad_block* block)
{
    uint32_t size = 0;
    if (!lookup_size(input, id, &size) || size == 0)
        return;
    uint8_t* data = (uint8_t*)malloc(size);
    if (data == NULL)
        return;
    if (!lookup_copy(input, QV_MKN_FORMAT_U8, id, data, size)) {
        free(data);
        return;
    }
    block->data = data;
    block->size = size;
}

static oxad_module_input* read_module(const qv_binary_data* input, uint32_t header_id, uint32_t data_id)
{
    oxad_module_input* m = (oxad_module_input*)calloc(1, sizeof(*m));
    if (m == NULL)
        return NULL;
    if (!read_header(input, header_id, m->header)) {
        free(m);
        return NULL;
    }
    read_block(input, data_id, &m->data);
    return m;
}

static oxad_af_input* read_af(const qv_binary_data* input)
{
    oxad_af_input* af = (oxad_af_input*)calloc(1, sizeof(*af));
    if (af == NULL)
        return NULL;
    if (!read_header(input, OXAD_ID_AF_HEADER, af->header)) {
        free(af);
        return NULL;
    }
    read_block(input, OXAD_ID_AF_BLOCK1, &af->block1);
    read_block(input, OXAD_ID_AF_BLOCK2, &af->block2);
    return af;
}

oxad_handler* oxad_handler_init(const qv_binary_data* input, const qv_nvm* nvm)
{
    oxad_handler* h = (oxad_handler*)calloc(1, sizeof(*h));
    if (h == NULL)
        return NULL;

    const uint16_t current_crc = nvm != NULL ? nvm->crc : 0;
    bool usable = true;
    h->core = (oxad_core*)calloc(1, sizeof(*h->core));
    if (h->core != NULL) {
        uint32_t counter = 0;
        h->core->start_counter = lookup_copy(input, QV_MKN_FORMAT_U32, OXAD_ID_START_COUNTER, &counter, 4)
                                     ? counter + 1
                                     : 1;
        uint16_t stored_crc = 0;
        if (lookup_copy(input, QV_MKN_FORMAT_U16, OXAD_ID_NVM_CRC, &stored_crc, 2) && stored_crc != current_crc)
            usable = false;  /* learnt on another unit */
        h->core->nvm_crc = current_crc;
    }

    if (usable && input != NULL) {
        h->af = read_af(input);
        h->ae = read_module(input, OXAD_ID_AE_HEADER, OXAD_ID_AE_DATA);
        h->sa = read_module(input, OXAD_ID_SA_HEADER, OXAD_ID_SA_DATA);
    }
    h->output = qv_mkn_init(0, OXAD_OUTPUT_SECTION1_SIZE, 0);
    return h;
}

void oxad_handler_deinit(oxad_handler* h)
{
    if (h == NULL)
        return;
    free(h->core);
    if (h->af != NULL) {
        free(h->af->block1.data);
        free(h->af->block2.data);
        free(h->af);
    }
    if (h->ae != NULL) {
        free(h->ae->data.data);
        free(h->ae);
    }
    if (h->sa != NULL) {
        free(h->sa->data.data);
        free(h->sa);
    }
    qv_mkn_uninit(h->output);
    free(h);
}
