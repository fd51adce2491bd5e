#include "tuning/mkn_scramble.h"

#include <stddef.h>
#include <string.h>

#include "tuning/mkn_scramble_config.h"

static const qv_mkn_scramble_tables g_build_tables = {
    {QV_MKN_PERMUTATION_VALUES},
    {QV_MKN_KEYSTREAM_VALUES},
    {QV_MKN_SEED_POSITION_VALUES},
};

const qv_mkn_scramble_tables* qv_mkn_scramble_build_tables(void)
{
    return &g_build_tables;
}

const char* qv_mkn_scramble_build_key(void)
{
    return QV_MKN_KEY_TEXT;
}

bool qv_mkn_scramble_tables_valid(const qv_mkn_scramble_tables* tables)
{
    bool seen[256] = {false};
    for (int i = 0; i < 256; ++i) {
        if (seen[tables->permutation[i]])
            return false;
        seen[tables->permutation[i]] = true;
    }
    return true;
}

static void key_bytes(const char* key, uint8_t out[QV_MKN_KEY_LENGTH])
{
    memset(out, 0, QV_MKN_KEY_LENGTH);
    if (key == NULL)
        return;
    for (int i = 0; i < QV_MKN_KEY_LENGTH && key[i] != '\0'; ++i)
        out[i] = (uint8_t)key[i];
}

static uint8_t pearson(const uint8_t* permutation, const uint8_t bytes[QV_MKN_KEY_LENGTH])
{
    uint8_t h = 0;
    for (int i = 0; i < QV_MKN_KEY_LENGTH; ++i)
        h = permutation[h ^ bytes[i]];
    /* 0 marks a plain record, so a keyed one never gets it. */
    return h == 0 ? 1 : h;
}

uint8_t qv_mkn_key_tag(const qv_mkn_scramble_tables* tables, const char* key)
{
    if (!qv_mkn_scramble_tables_valid(tables))
        return 1;
    uint8_t bytes[QV_MKN_KEY_LENGTH];
    key_bytes(key, bytes);
    return pearson(tables->permutation, bytes);
}

uint32_t qv_mkn_key_seed(const qv_mkn_scramble_tables* tables, const char* key)
{
    if (!qv_mkn_scramble_tables_valid(tables))
        return 0x01010101u;
    uint8_t bytes[QV_MKN_KEY_LENGTH];
    key_bytes(key, bytes);
    uint32_t seed = 0;
    for (int pass = 0; pass < 4; ++pass) {
        uint8_t* b = &bytes[tables->seed_positions[pass] % QV_MKN_KEY_LENGTH];
        *b ^= tables->keystream[*b];
        seed |= (uint32_t)pearson(tables->permutation, bytes) << (8 * pass);
    }
    return seed;
}

int32_t qv_mkn_scramble(const qv_mkn_scramble_tables* tables, uint32_t* seed, void* data, uint64_t size)
{
    if (data == NULL || size == 0)
        return 32;
    uint8_t* p = (uint8_t*)data;
    uint32_t s = *seed;
    for (uint64_t i = 0; i < size; ++i) {
        p[i] ^= tables->keystream[s & 0xFFu];
        s = (s >> 3) | (s << 29);
    }
    *seed = s;
    return 0;
}
