#ifndef QV_OXA_MATHS_HISTORY_FILTER_H
#define QV_OXA_MATHS_HISTORY_FILTER_H

/* Temporal history filters of the 3A library: C channels of the last L samples in rings,
 * answering per channel a running mean (mode 0), a mean without the minimum and maximum
 * (mode 1), the same over a time window (mode 2) or the median of the ring (mode 3, u32
 * histories only). Every operation ignores a null history or sample array. */

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

enum {
    OXA_HISTORY_MEAN = 0,
    OXA_HISTORY_TRIMMED_MEAN = 1,
    OXA_HISTORY_WINDOWED_TRIMMED_MEAN = 2,
    OXA_HISTORY_MEDIAN = 3
};

typedef struct oxa_history {
    uint32_t mode;
    uint32_t full;     /* set once a mode-2 history has left its warm-up */
    uint32_t length;   /* L */
    uint32_t channels; /* C */
    uint32_t index;    /* ring position of the next write */
    uint32_t count;    /* samples taken into the statistics */
    uint32_t valid;    /* stored samples a mode-2 walk may visit, at most L */
    uint32_t is_float;
    /* C rings of L samples, channel after channel. */
    union {
        uint32_t* samples;
        float* samples_float;
    };
    /* Running sum per channel: u32 sums wrap modulo 2^32. */
    union {
        uint32_t* sums;
        float* values;
    };
    union {
        uint32_t* minima;
        float* minima_float;
    };
    union {
        uint32_t* maxima;
        float* maxima_float;
    };
    uint32_t* sort_buffer; /* C x L, mode 3 */
    uint64_t* timestamps;  /* L, mode 2 */
} oxa_history;

/* Null for a zero length or channel count, an unknown mode (mode 3 for float histories) or a
 * failed allocation. `initial` (C values) may be null. */
oxa_history* history_create_u32(uint32_t mode, uint32_t length, const uint32_t* initial,
                                uint32_t channels);
oxa_history* history_create_float(uint32_t mode, uint32_t length, const float* initial,
                                  uint32_t channels);

void history_reset_u32(oxa_history* history, const uint32_t* initial);
void history_reset_float(oxa_history* history, const float* initial);

/* `timestamp`, `window` (same unit) and `min_count` matter for mode 2 only: it averages the
 * samples not older than the window, but at least the min_count newest. */
void history_push_u32(oxa_history* history, const uint32_t* samples, uint64_t timestamp,
                      uint32_t window, int32_t min_count);
void history_push_float(oxa_history* history, const float* samples, uint64_t timestamp,
                        uint32_t window, int32_t min_count);

/* The filtered value per channel; nothing is written before the first sample. */
void history_output_u32(const oxa_history* history, uint32_t* out);
void history_output_float(const oxa_history* history, float* out);

/* Per channel, the mean |sample - reference| over the counted samples, newest first. */
void history_mean_abs_deviation_float(const oxa_history* history, const float* reference,
                                      float* out);

/* A history of the new length holding the newest samples, with its statistics rebuilt from
 * them; the old one is freed. A zero length or a failed allocation returns the old one. */
oxa_history* history_resize_u32(oxa_history* history, uint32_t length);
oxa_history* history_resize_float(oxa_history* history, uint32_t length);

void history_free(oxa_history* history);

#ifdef __cplusplus
}
#endif

#endif
