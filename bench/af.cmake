# The focus module's run per frame.
qv_add_benchmark(bench_af SOURCES ${CMAKE_CURRENT_LIST_DIR}/bench_af.cpp
                 ${PROJECT_SOURCE_DIR}/tests/support/stats_generator.cpp LIBS qv_oxa)
