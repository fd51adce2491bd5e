#ifndef QV_TUNING_CPF_CONTAINER_H
#define QV_TUNING_CPF_CONTAINER_H

/* Container tests of the tuning store: camera parameter files ("CPFF") and the containers they
 * nest ("OXAB", "HALB", "DRVB"), whose records are multiples of 4 bytes. */

#include <stdint.h>

#include "tuning/container.h"

#ifdef __cplusplus
extern "C" {
#endif

#define QV_MAGIC_HALB QV_FOURCC('H', 'A', 'L', 'B')
#define QV_MAGIC_DRVB QV_FOURCC('D', 'R', 'V', 'B')

/* The 32-bit wrapping sum of the first size / 4 little-endian words. */
uint32_t container_word_sum(const void* data, uint32_t size);

/* 0 when data is 4-byte aligned, starts with magic, its total size is at most available, a
 * multiple of 4 and at least 32, and the word rule holds; else 8. */
int32_t container_validate(const void* data, uint64_t available, uint32_t magic);

/* The first record from byte 24 whose id equals id and whose type byte equals type (0 matches
 * any of either): 0 with its payload (record start + 8) and payload size (record size - 8);
 * 0 with null and 0 when none matches; 8 when the container is null or misaligned, its total
 * size lies past available, is not a multiple of 4 or is below 32, or a record before the
 * match is not a multiple of 4, below 8 or runs past the total size. */
int32_t container_find_record(const void* container, uint64_t available, uint16_t id, uint8_t type,
                              const uint8_t** payload, uint32_t* payload_size);

#ifdef __cplusplus
}
#endif

#endif
