#ifndef QV_BINARY_DATA_H
#define QV_BINARY_DATA_H

#include <stdint.h>

#include "qv_api.h"

QV_EXTERN_C_BEGIN

/* A blob passed between the libraries: tuning data, NVM data, persisted 3A data, makernotes.
 * It owns nothing; the function that hands one out says who frees the bytes. */
typedef struct qv_binary_data {
    void* data;
    uint32_t size;
} qv_binary_data;

QV_EXTERN_C_END

#endif
