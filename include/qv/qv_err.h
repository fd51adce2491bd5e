#ifndef QV_ERR_H
#define QV_ERR_H

#include "qv_api.h"

QV_EXTERN_C_BEGIN

/* Result codes of the imaging libraries; qv_log_strerror() gives their texts. */
typedef enum qv_err {
    QV_ERR_NONE = 0,
    QV_ERR_GENERAL = 2,
    QV_ERR_NO_MEMORY = 4,
    QV_ERR_CORRUPTED = 8,
    QV_ERR_CODE = 16,
    QV_ERR_ARGUMENT = 32
} qv_err;

QV_EXTERN_C_END

#endif
