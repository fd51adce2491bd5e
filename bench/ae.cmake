# The exposure module per frame and its anti-flicker detector.
qv_add_benchmark(bench_ae SOURCES ${CMAKE_CURRENT_LIST_DIR}/bench_ae.cpp
                 ${PROJECT_SOURCE_DIR}/tests/support/stats_generator.cpp
                 ${PROJECT_SOURCE_DIR}/tests/support/tuning_blob_writer.cpp LIBS qv_oxa)
