/*
 * Sends printf-style messages to host callbacks held in one static block, or to the standard
 * streams while no block is installed. Initialising swaps in a private copy of the host's table,
 * and each log call looks up the current one.
 */
#include "qv/qv_log.h"

#include <stdio.h>
#include <stdlib.h>

/* No lock: hosts install the callbacks before starting the libraries and remove them after. */
static qv_log_env* g_log_env;

int32_t qv_log_init(const qv_log_env* env)
{
    /* Allocated before the old block is touched, so a failure returns 4 and leaves logging as it
       was. */
    qv_log_env* copy = (qv_log_env*)calloc(1, sizeof(*copy));
    if (copy == NULL)
        return 4;
    /* A null env still installs the zeroed copy, which silences every level instead of printing. */
    if (env != NULL)
        *copy = *env;
    qv_log_env* old = g_log_env;
    g_log_env = copy;
    free(old);
    return 0;
}

void qv_log_deinit(void)
{
    qv_log_env* old = g_log_env;
    g_log_env = NULL;
    free(old);
}

void qv_log(int32_t level, const char* format, ...)
{
    if (level < QV_LOG_ERROR || level > QV_LOG_INFO || format == NULL)
        return;
    va_list args;
    va_start(args, format);
    const qv_log_env* env = g_log_env;
    if (env != NULL) {
        qv_log_callback cb = level == QV_LOG_ERROR ? env->error
                           : level == QV_LOG_DEBUG ? env->debug
                                                   : env->info;
        if (cb != NULL)
            cb(format, args);
    } else {
        FILE* out = level == QV_LOG_ERROR ? stderr : stdout;
        vfprintf(out, format, args);
        fputc('\n', out);
    }
    va_end(args);
}

const char* qv_log_strerror(uint32_t code)
{
    switch (code) {
    case 0: return "No error.";
    case 2: return "General error.";
    case 4: return "Out of memory.";
    case 8: return "Corrupted data.";
    case 16: return "Error in code.";
    case 32: return "Invalid argument for a function.";
    default: return "Undefined error.";
    }
}
