#include "oxa/oxa_modules.h"

#include <stddef.h>

#include "oxa/ae/ae_module.h"
#include "oxa/af/af_module.h"
#include "oxa/awb/awb.h"
#include "oxa/pa/pa.h"
#include "oxa/sa/sa.h"
#include "oxa/dsd/dsd.h"
#include "oxa/gbce/gbce.h"

/* Each module's folder puts its table here when it joins the library; until then its slot stays
 * empty and its runs answer for an absent module. */
static const oxa_modules g_builtin = {
    &oxa_ae_module_ops, /* ae */
    &oxa_af_module_ops, /* af */
    &oxa_awb_module_ops,
    &oxa_gbce_module,
    &oxa_dsd_module,
    &oxa_pa_module_ops,
    &oxa_sa_module /* sa */
};

const oxa_modules* oxa_builtin_modules(void)
{
    return &g_builtin;
}
