# The 3A statistics store per frame: its set, with and without the frame's makernote records,
# and all derived statistics.
qv_add_benchmark(bench_statistics SOURCES ${CMAKE_CURRENT_LIST_DIR}/bench_statistics.cpp
                 ${PROJECT_SOURCE_DIR}/tests/support/stats_generator.cpp
                 ${PROJECT_SOURCE_DIR}/tests/oxa/histogram_reference.c LIBS qv_oxa)
# One white-balance and one parameter-adaptor run.
qv_add_benchmark(bench_awb_pa SOURCES ${CMAKE_CURRENT_LIST_DIR}/bench_awb_pa.cpp
                 ${PROJECT_SOURCE_DIR}/tests/support/stats_generator.cpp
                 ${PROJECT_SOURCE_DIR}/tests/support/tuning_blob_writer.cpp LIBS qv_oxa)
