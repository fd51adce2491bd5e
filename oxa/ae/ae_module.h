#ifndef QV_OXA_AE_AE_MODULE_H
#define QV_OXA_AE_AE_MODULE_H

/* The exposure module as the 3A interface sees it: its operations table. */

#include "oxa/oxa_modules.h"

#ifdef __cplusplus
extern "C" {
#endif

extern const oxa_ae_ops oxa_ae_module_ops;

#ifdef __cplusplus
}
#endif

#endif
