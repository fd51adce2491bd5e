# One shading-adaptor run at two statistics grid sizes, steady and restarting.
qv_add_benchmark(bench_sa SOURCES ${CMAKE_CURRENT_LIST_DIR}/bench_sa.cpp
                 ${PROJECT_SOURCE_DIR}/tests/support/stats_generator.cpp
                 ${PROJECT_SOURCE_DIR}/tests/support/tuning_blob_writer.cpp LIBS qv_oxa)
