# The video stabiliser per frame: execute against the candidate count, the morph table with a
# distortion grid, and the corner converter.
qv_add_benchmark(bench_dvs SOURCES ${CMAKE_CURRENT_LIST_DIR}/bench_dvs.cpp LIBS qv_dvs)
