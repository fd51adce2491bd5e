#ifndef QV_DVS_VERSION_H
#define QV_DVS_VERSION_H

/* Reported by both the stabiliser and the corner converter. */
#define QV_DVS_VERSION "v2.0_015.005"

#endif
