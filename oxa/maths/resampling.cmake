# Resampling, border extension, grid resizes and least-squares fits of the 3A maths.
list(APPEND QV_MATHS_SOURCES
     ${CMAKE_CURRENT_SOURCE_DIR}/border_extend.c
     ${CMAKE_CURRENT_SOURCE_DIR}/bicubic.c
     ${CMAKE_CURRENT_SOURCE_DIR}/matrix_kit.c
     ${CMAKE_CURRENT_SOURCE_DIR}/least_squares.c
     ${CMAKE_CURRENT_SOURCE_DIR}/resample_isa.c
     ${CMAKE_CURRENT_SOURCE_DIR}/grid_sample.c
     ${CMAKE_CURRENT_SOURCE_DIR}/curve_resize.c
     ${CMAKE_CURRENT_SOURCE_DIR}/grid_bilinear.c
     ${CMAKE_CURRENT_SOURCE_DIR}/bicubic_u16p10.c
     ${CMAKE_CURRENT_SOURCE_DIR}/area_downscale.c)
