# One brightness-contrast run and one scene-detection run at 80 x 60.
qv_add_benchmark(bench_gbce_dsd SOURCES ${CMAKE_CURRENT_LIST_DIR}/bench_gbce_dsd.cpp
                 ${PROJECT_SOURCE_DIR}/tests/support/stats_generator.cpp
                 ${PROJECT_SOURCE_DIR}/tests/support/tuning_blob_writer.cpp LIBS qv_oxa)
