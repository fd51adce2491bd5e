/*
 * Turns a chromaticity into a colour temperature in two independent ways. One converts to CIE 1960
 * u, v and walks the isotemperature table from hot to cool until the point changes side, then
 * interpolates in reciprocal temperature. The other evaluates a cubic in a single slope. Neither
 * keeps state between calls.
 */
#include "oxa/maths/colour_temperature.h"

enum { ROBERTSON_LINES = 31 };

/* Robertson's isotemperature lines: reciprocal temperature (mired), CIE 1960 u and v, slope
 * t and w = 1 / sqrt(1 + t^2). */
static const float k_robertson[ROBERTSON_LINES][5] = {
    {0.0f, 0.18006f, 0.26352f, -0.24341f, 0.971630394f},
    {10.0f, 0.18066f, 0.26589f, -0.25479f, 0.969040513f},
    {20.0f, 0.18133f, 0.26846f, -0.26876f, 0.965729773f},
    {30.0f, 0.18208f, 0.27119f, -0.28539f, 0.961606264f},
    {40.0f, 0.18293f, 0.27407f, -0.3047f, 0.956579983f},
    {50.0f, 0.18388f, 0.27709f, -0.32675f, 0.95054388f},
    {60.0f, 0.18494f, 0.28021f, -0.35156f, 0.943398535f},
    {70.0f, 0.18611f, 0.28342f, -0.37915f, 0.935047209f},
    {80.0f, 0.18740f, 0.28668f, -0.40955f, 0.925397992f},
    {90.0f, 0.18880f, 0.28997f, -0.44278f, 0.914375484f},
    {100.0f, 0.19032f, 0.29326f, -0.47888f, 0.901916742f},
    {125.0f, 0.19462f, 0.30141f, -0.58204f, 0.864264965f},
    {150.0f, 0.19962f, 0.30921f, -0.70471f, 0.817419112f},
    {175.0f, 0.20525f, 0.31647f, -0.84901f, 0.762311637f},
    {200.0f, 0.21142f, 0.32312f, -1.0182f, 0.700701654f},
    {225.0f, 0.21807f, 0.32909f, -1.2168f, 0.634923577f},
    {250.0f, 0.22511f, 0.33439f, -1.4512f, 0.567414701f},
    {275.0f, 0.23247f, 0.33904f, -1.7298f, 0.500487685f},
    {300.0f, 0.24010f, 0.34308f, -2.0637f, 0.436068088f},
    {325.0f, 0.24792f, 0.34655f, -2.4681f, 0.375517696f},
    {350.0f, 0.25591f, 0.34951f, -2.9641f, 0.319668531f},
    {375.0f, 0.26400f, 0.35200f, -3.5814f, 0.268933594f},
    {400.0f, 0.27218f, 0.35407f, -4.3633f, 0.223392531f},
    {425.0f, 0.28039f, 0.35577f, -5.3762f, 0.182868451f},
    {450.0f, 0.28863f, 0.35714f, -6.7262f, 0.147056013f},
    {475.0f, 0.29685f, 0.35823f, -8.5955f, 0.115560517f},
    {500.0f, 0.30505f, 0.35907f, -11.324f, 0.0879656896f},
    {525.0f, 0.31320f, 0.35968f, -15.628f, 0.0638571158f},
    {550.0f, 0.32129f, 0.36011f, -23.325f, 0.0428331047f},
    {575.0f, 0.32931f, 0.36038f, -40.77f, 0.0245204642f},
    {600.0f, 0.33724f, 0.36051f, -116.45f, 0.0085870605f},
};

enum { COL_R, COL_U, COL_V, COL_T, COL_W };

static const int64_t k_cct_hottest = 100000;
/* 1000000 / 600 rounds to 1667, so this fallback agrees with the table's last line. */
static const int64_t k_cct_coolest = 1667;

int64_t cct_robertson(float x, float y)
{
    /* The CIE 1960 formulas with numerator and denominator halved: x = y = 1/3 gives d = 3.1667, u
       = 0.2105, v = 0.3158. */
    float d = 6.0f * y - x + 1.5f;
    float u = 2.0f * x / d;
    float v = 3.0f * y / d;
    float prev = 0.0f;
    for (int i = 0; i < ROBERTSON_LINES; ++i) {
        const float* line = k_robertson[i];
        /* Offset from the line, positive while the point is still on its cooler side. It is left
           unscaled because the search needs only the sign. */
        float di = (v - line[COL_V]) - line[COL_T] * (u - line[COL_U]);
        if (i == 0) {
            if (di < 0.0f)
                return k_cct_hottest;
        } else if (di < 0.0f && prev >= 0.0f) {
            const float* before = k_robertson[i - 1];
            /* The w column turns both offsets into distances. p is not negative and di is, so f
               falls between 0 and 1: f = 0.5 between 150 and 175 mired gives r = 162.5, hence 6154
               K. */
            float p = prev * before[COL_W];
            float q = di * line[COL_W];
            float f = p / (p - q);
            float r = before[COL_R] + f * (line[COL_R] - before[COL_R]);
            /* On the 0-mired line itself: as hot as the table goes. */
            if (r <= 0.0f)
                return k_cct_hottest;
            return (int64_t)(1000000.0f / r + 0.5f);
        }
        prev = di;
    }
    /* No change of side was found. Not-a-number input also ends here, as its comparisons are
       false. */
    return k_cct_coolest;
}

int64_t cct_mccamy(float x, float y)
{
    /* At the pole the large substitute avoids a division by zero and drives the cubic to about
       -4.5e20, which saturates below. */
    float n = y == 0.1858f ? 1000000.0f : (x - 0.332f) / (y - 0.1858f);
    float cubic_head = (449.0f * n - 3525.0f) * n;
    double k = 5520.83 - ((double)cubic_head + 6823.3) * (double)n;
    /* Converting NaN or an out-of-range double to an integer is undefined, so these tests must
       precede the cast. */
    if (k != k)
        return 0;
    /* 2^63 is exactly representable; anything at or beyond it saturates. */
    if (k >= 9223372036854775808.0)
        return INT64_MAX;
    if (k <= -9223372036854775808.0)
        return INT64_MIN;
    return (int64_t)k;
}
