#include "oxa/maths/colour_conversion.h"

void rgb_to_hsv(const float* rgb, float* hsv)
{
    const float r = rgb[0], g = rgb[1], b = rgb[2];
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
