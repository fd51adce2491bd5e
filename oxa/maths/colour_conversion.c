/*
 * Gives the header's inline conversion an ordinary external function for callers.
 */
#include "oxa/maths/colour_conversion.h"

void rgb_to_hsv(const float* rgb, float* hsv)
{
    rgb_to_hsv_inline(rgb[0], rgb[1], rgb[2], hsv);
}
