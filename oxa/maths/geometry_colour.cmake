# Geometry, colour temperature and interpolation, colour conversion and fills, history filters.
list(APPEND QV_MATHS_SOURCES
     ${CMAKE_CURRENT_SOURCE_DIR}/gamut_geometry.c
     ${CMAKE_CURRENT_SOURCE_DIR}/colour_temperature.c
     ${CMAKE_CURRENT_SOURCE_DIR}/interpolation.c
     ${CMAKE_CURRENT_SOURCE_DIR}/small_maths.c
     ${CMAKE_CURRENT_SOURCE_DIR}/colour_conversion.c
     ${CMAKE_CURRENT_SOURCE_DIR}/plane_patch.c
     ${CMAKE_CURRENT_SOURCE_DIR}/plane_fill.c
     ${CMAKE_CURRENT_SOURCE_DIR}/history_filter.c)
