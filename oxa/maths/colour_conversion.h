#ifndef QV_OXA_MATHS_COLOUR_CONVERSION_H
#define QV_OXA_MATHS_COLOUR_CONVERSION_H

#ifdef __cplusplus
extern "C" {
#endif

/* Hue in [0, 1) (red 0, green 1/3, blue 2/3), saturation and value of an RGB triple; black
 * and greys have hue and saturation 0. */
void rgb_to_hsv(const float* rgb, float* hsv);

/* The same conversion for loops over many cells, where the call would cost as much as the work. */
static inline void rgb_to_hsv_inline(float r, float g, float b, float* hsv)
{
    float h = 0.0f, s = 0.0f, v = 0.0f;
    if (!(r == 0.0f && g == 0.0f && b == 0.0f)) {
        float max = r > g ? r : g;
        if (b > max)
            max = b;
        float min = r < g ? r : g;
        if (b < min)
            min = b;
        v = max;
        if (max != min) {
            float d = max - min;
            if (max > 0.0f)
                s = d / max;
            if (max == r)
                h = (g - b) / d;
            else if (max != g)
                h = (r - g) / d + 4.0f;
            else
                h = (b - r) / d + 2.0f;
            if (h < 0.0f)
                h += 6.0f;
            h = h * 0.16666667f;
        }
    }
    hsv[0] = h;
    hsv[1] = s;
    hsv[2] = v;
}

#ifdef __cplusplus
}
#endif

#endif
