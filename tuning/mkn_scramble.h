#ifndef QV_TUNING_MKN_SCRAMBLE_H
#define QV_TUNING_MKN_SCRAMBLE_H

/* Scrambling of keyed makernote records: a one-byte tag from a Pearson hash of the key and a
 * payload XORed with a keystream whose seed also comes from the key. It keeps casual readers
 * out of a few records; it is not encryption. The key and the tables are build settings
 * (mkn_scramble_settings.cmake), the same for writer and reader. */

#include <stdbool.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define QV_MKN_KEY_LENGTH 16

typedef struct qv_mkn_scramble_tables {
    uint8_t permutation[256];  /* Pearson table; must be a permutation of 0..255 */
    uint8_t keystream[256];    /* indexed by the low byte of the running seed */
    uint8_t seed_positions[4]; /* key byte changed before each seed pass, 0..15 */
} qv_mkn_scramble_tables;

/* The tables this build was configured with. */
const qv_mkn_scramble_tables* qv_mkn_scramble_build_tables(void);

/* The key text this build was configured with (QV_MKN_KEY), for the 3A library. */
const char* qv_mkn_scramble_build_key(void);

/* No value occurs twice in the permutation table. */
bool qv_mkn_scramble_tables_valid(const qv_mkn_scramble_tables* tables);

/* Tag of a key (never 0); 1 for a table that fails the check. Reads at most 16 characters of
 * the key and stops at its terminator; a shorter key counts as zero-padded. */
uint8_t qv_mkn_key_tag(const qv_mkn_scramble_tables* tables, const char* key);

/* Keystream seed of a key; 0x01010101 for a table that fails the check. */
uint32_t qv_mkn_key_seed(const qv_mkn_scramble_tables* tables, const char* key);

/* XORs size bytes with the keystream from *seed on and leaves *seed where the next byte would
 * continue, so a payload may be processed in pieces. Its own inverse. 32 for a null or empty
 * payload, else 0. */
int32_t qv_mkn_scramble(const qv_mkn_scramble_tables* tables, uint32_t* seed, void* data, uint64_t size);

#ifdef __cplusplus
}
#endif

#endif
