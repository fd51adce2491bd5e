#ifndef QV_OXA_AF_AF_MODULE_H
#define QV_OXA_AF_AF_MODULE_H

/* The focus module, as the 3A interface reaches it. */

#include "oxa/oxa_modules.h"

#ifdef __cplusplus
extern "C" {
#endif

extern const oxa_af_ops oxa_af_module_ops;

#ifdef __cplusplus
}
#endif

#endif
