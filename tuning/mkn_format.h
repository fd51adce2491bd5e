#ifndef QV_TUNING_MKN_FORMAT_H
#define QV_TUNING_MKN_FORMAT_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Bytes per element of a makernote record format; unknown formats count as one byte. */
static inline uint32_t qv_mkn_format_element_size(uint8_t format)
{
    switch (format) {
    case 3: case 4: case 18: case 19:
        return 2;
    case 5: case 6: case 14: case 16: case 17:
        return 4;
    case 7: case 8: case 15:
        return 8;
    default:
        return 1;
    }
}

#ifdef __cplusplus
}
#endif

#endif
