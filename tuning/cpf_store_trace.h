#ifndef QV_TUNING_CPF_STORE_TRACE_H
#define QV_TUNING_CPF_STORE_TRACE_H

// Trace records of the tuning store, through the libraries' log sink: outcomes at debug level,
// failures at error level. The format must be a string literal.
#include "qv/qv_log.h"

#define CPF_TRACE(...) qv_log(QV_LOG_DEBUG, "QV CPF: " __VA_ARGS__)
#define CPF_TRACE_ERROR(...) qv_log(QV_LOG_ERROR, "QV CPF: ERROR: " __VA_ARGS__)

#endif
