#ifndef QV_TUNING_OXAD_HANDLER_H
#define QV_TUNING_OXAD_HANDLER_H

/* The persisted 3A data: a makernote container ("MKNT", type 0) that carries the start counter,
 * the CRC of the NVM the data was learnt with, and the learnt blocks of the focus, exposure and
 * shading modules from one camera start to the next. The handler takes the stored records apart
 * for the modules and owns the container the next copy is written into. */

#include <stdint.h>

#include "qv/qv_binary_data.h"
#include "qv/qv_mkn.h"
#include "qv/qv_nvm.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Record ids, all in section 1. */
enum {
    OXAD_ID_START_COUNTER = 1, /* u32 */
    OXAD_ID_NVM_CRC = 9,       /* u16 */
    OXAD_ID_AF_HEADER = 4,
    OXAD_ID_AF_BLOCK1 = 2,
    OXAD_ID_AF_BLOCK2 = 3,
    OXAD_ID_AE_HEADER = 6,
    OXAD_ID_AE_DATA = 5,
    OXAD_ID_SA_HEADER = 8,
    OXAD_ID_SA_DATA = 7
};

#define OXAD_HEADER_SIZE 8u
#define OXAD_OUTPUT_SECTION1_SIZE 0x80000u

typedef struct oxad_core {
    uint32_t start_counter;
    uint16_t nvm_crc;
} oxad_core;

typedef struct oxad_block {
    uint8_t* data; /* owned; null when absent */
    uint32_t size;
} oxad_block;

typedef struct oxad_af_input {
    uint8_t header[OXAD_HEADER_SIZE];
    oxad_block block1;
    oxad_block block2;
} oxad_af_input;

typedef struct oxad_module_input {
    uint8_t header[OXAD_HEADER_SIZE];
    oxad_block data;
} oxad_module_input;

/* Each part is null when it is empty or its allocation failed: the modules then start from their
 * defaults. */
typedef struct oxad_handler {
    oxad_core* core;
    oxad_af_input* af;
    oxad_module_input* ae;
    oxad_module_input* sa;
    qv_mkn* output;
} oxad_handler;

/* input and nvm may be null; null only when the handler itself cannot be allocated. */
oxad_handler* oxad_handler_init(const qv_binary_data* input, const qv_nvm* nvm);
void oxad_handler_deinit(oxad_handler* handler);

#ifdef __cplusplus
}
#endif

#endif
