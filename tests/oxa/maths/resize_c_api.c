/* The public resize header used from plain C: compiles as C11 and links the exports. */
#include "qv/qv_resize.h"

#include <stddef.h>

/* Called from the C++ test. */
int resize_c_api_check(void);

int resize_c_api_check(void)
{
    const uint32_t grid[4] = {10, 20, 30, 41};
    uint32_t big[9];
    if (resize_2d_array_uint32(grid, 2, 2, big, 3, 3) != QV_ERR_NONE || big[4] != 25)
        return 1;

    /* Heights first: a 2-row, 3-column plane to 3 rows, 5 columns. */
    const float plane[6] = {1.0f, 1.5f, 2.0f, 2.0f, 2.5f, 3.0f};
    uint16_t cells[15];
    if (bicubic_resize_32f_to_u16p10(plane, 2, 3, cells, 3, 5) != QV_ERR_NONE)
        return 2;
    /* v = 1 + x / 2 + y at x = c / 2, y = r / 2: cell (4, 2) is 1 + 1 + 1 = 3. */
    if (cells[0] != 1024 || cells[14] != 3072 || cells[7] != 2048)
        return 3;

    float flat[36];
    for (size_t i = 0; i < 36; ++i)
        flat[i] = 0.5f;
    const float* srcs[1] = {flat};
    uint16_t small[9];
    uint16_t* dsts[1] = {small};
    const qv_resize_crop crop = {0, 0, 6, 6};
    if (image_downscale_32f_to_u16p10(srcs, dsts, 6, 6, 3, 3, 1, &crop) != QV_ERR_NONE ||
        small[0] != 512 || small[8] != 512)
        return 4;
    return 0;
}
