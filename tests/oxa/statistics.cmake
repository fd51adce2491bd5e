# Statistics store, derived statistics, region statistics and scene-detection features.
set(QV_STATS_TEST_SUPPORT ${PROJECT_SOURCE_DIR}/tests/support/stats_generator.cpp)
qv_add_test(oxa_statistics_store_test
            SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/statistics_store_test.cpp ${QV_STATS_TEST_SUPPORT} LIBS qv_oxa)
qv_add_test(oxa_statistics_derived_test
            SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/statistics_derived_test.cpp ${QV_STATS_TEST_SUPPORT} LIBS qv_oxa)
qv_add_test(oxa_statistics_regions_test
            SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/statistics_regions_test.cpp ${QV_STATS_TEST_SUPPORT} LIBS qv_oxa)
qv_add_test(oxa_statistics_threads_test
            SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/statistics_threads_test.cpp ${QV_STATS_TEST_SUPPORT} LIBS qv_oxa
            LABELS threads)
# The histogram kernels and the ROI statistics against their earlier form, kept in the tests as
# the reference.
qv_add_test(oxa_histogram_equivalence_test
            SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/histogram_equivalence_test.cpp
                    ${CMAKE_CURRENT_SOURCE_DIR}/histogram_reference.c LIBS qv_oxa)
qv_add_test(oxa_region_equivalence_test
            SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/region_equivalence_test.cpp
                    ${CMAKE_CURRENT_SOURCE_DIR}/histogram_reference.c ${QV_STATS_TEST_SUPPORT} LIBS qv_oxa)
