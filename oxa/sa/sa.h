#ifndef QV_OXA_SA_SA_H
#define QV_OXA_SA_SA_H

/* The shading adaptor: lens-shading tables for every frame, mixed from the tuned per-light
 * tables by colour temperature, checked against the frame by the adaptive stage and corrected
 * by what was learnt on this unit. The 3A interface reaches it through this table only. */

#include "oxa/oxa_modules.h"

#ifdef __cplusplus
extern "C" {
#endif

extern const oxa_sa_ops oxa_sa_module;

#ifdef __cplusplus
}
#endif

#endif
