#ifndef QV_OXA_MATHS_COLOUR_CONVERSION_H
#define QV_OXA_MATHS_COLOUR_CONVERSION_H

#ifdef __cplusplus
extern "C" {
#endif

/* Hue in [0, 1) (red 0, green 1/3, blue 2/3), saturation and value of an RGB triple; black
 * and greys have hue and saturation 0. */
void rgb_to_hsv(const float* rgb, float* hsv);

#ifdef __cplusplus
}
#endif

#endif
