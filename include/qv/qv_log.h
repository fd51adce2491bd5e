#ifndef QV_LOG_H
#define QV_LOG_H

#include <stdarg.h>
#include <stdint.h>

#include "qv_api.h"

QV_EXTERN_C_BEGIN

typedef void (*qv_log_callback)(const char* format, va_list args);

/* Host callbacks, in this order: debug (level 1), error (level 0), level 2. */
typedef struct qv_log_env {
    qv_log_callback debug;
    qv_log_callback error;
    qv_log_callback info;
} qv_log_env;

enum {
    QV_LOG_ERROR = 0,
    QV_LOG_DEBUG = 1,
    QV_LOG_INFO = 2
};

/* Installs a process-wide copy of the callbacks; 0, or 4 when out of memory. */
QV_API int32_t qv_log_init(const qv_log_env* env);
QV_API void qv_log_deinit(void);
QV_API void qv_log(int32_t level, const char* format, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 2, 3)))
#endif
    ;
QV_API const char* qv_log_strerror(uint32_t code);

QV_EXTERN_C_END

#endif
