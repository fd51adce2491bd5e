# Resampling, border extension, grid resizes and least-squares fits of the 3A maths.
qv_add_test(oxa_maths_border_extend_test SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/border_extend_test.cpp
            LIBS qv_oxa_maths)
qv_add_test(oxa_maths_bicubic_test SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/bicubic_test.cpp
            LIBS qv_oxa_maths)
qv_add_test(oxa_maths_least_squares_test SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/least_squares_test.cpp
            LIBS qv_oxa_maths)
qv_add_test(oxa_maths_grid_resize_test SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/grid_resize_test.cpp
            LIBS qv_oxa_maths)
qv_add_test(oxa_maths_resize_export_test
            SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/resize_export_test.cpp
                    ${CMAKE_CURRENT_SOURCE_DIR}/resize_c_api.c
            LIBS qv_oxa_maths)
