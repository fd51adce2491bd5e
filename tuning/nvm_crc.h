#ifndef QV_TUNING_NVM_CRC_H
#define QV_TUNING_NVM_CRC_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* CRC-16/ARC: polynomial 0x8005 reflected, initial value 0, no final xor. The calibration
 * memories of every supported module close their data with it. */
uint16_t qv_crc16_arc(const void* data, size_t size);

#ifdef __cplusplus
}
#endif

#endif
