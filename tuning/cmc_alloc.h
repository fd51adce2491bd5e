#ifndef QV_TUNING_CMC_ALLOC_H
#define QV_TUNING_CMC_ALLOC_H

/* Allocation for the tuning-blob readers (characterisation parser and private tuning records).
 * Every block they make comes from here, so that the tests can make any one allocation fail and
 * check that nothing leaks and no half-built table escapes. */

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Zero-filled; null when count x size does not fit or the allocation fails. A zero size still
 * gives a distinct block, so that null always means failure. */
void* cmc_calloc(size_t count, size_t size);
void* cmc_malloc(size_t size);
void cmc_free(void* p);

/* Tests only: the nth allocation from now fails (1 = the next one); 0 turns this off. Not safe to
 * call while another thread allocates. */
void cmc_alloc_fail_at(uint64_t nth);
/* Allocations counted since the last cmc_alloc_fail_at call; counting runs only while a
 * failure is armed (use UINT64_MAX to count without failing). */
uint64_t cmc_alloc_count(void);

#ifdef __cplusplus
}
#endif

#endif
