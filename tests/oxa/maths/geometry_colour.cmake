# Geometry, colour temperature and interpolation, colour conversion and fills, history filters.
qv_add_test(oxa_maths_gamut_geometry_test SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/gamut_geometry_test.cpp
            LIBS qv_oxa_maths)
qv_add_test(oxa_maths_colour_temperature_test
            SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/colour_temperature_test.cpp LIBS qv_oxa_maths)
qv_add_test(oxa_maths_plane_fill_test SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/plane_fill_test.cpp
            LIBS qv_oxa_maths)
qv_add_test(oxa_maths_history_filter_test
            SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/history_filter_test.cpp LIBS qv_oxa_maths)
