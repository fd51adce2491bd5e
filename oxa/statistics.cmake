# Statistics input and store, derived statistics and histograms, colour helpers, scene-detection
# features, region statistics and the rectangle mapping they use.
list(APPEND QV_OXA_SOURCES
     ${CMAKE_CURRENT_SOURCE_DIR}/coord_rect.c
     ${CMAKE_CURRENT_SOURCE_DIR}/statistics_store_init.c
     ${CMAKE_CURRENT_SOURCE_DIR}/statistics_store.c
     ${CMAKE_CURRENT_SOURCE_DIR}/statistics_input.c
     ${CMAKE_CURRENT_SOURCE_DIR}/statistics_derived.c
     ${CMAKE_CURRENT_SOURCE_DIR}/histogram.c
     ${CMAKE_CURRENT_SOURCE_DIR}/statistics_colour.c
     ${CMAKE_CURRENT_SOURCE_DIR}/region_statistics.c
     ${CMAKE_CURRENT_SOURCE_DIR}/dsd_features.c)
