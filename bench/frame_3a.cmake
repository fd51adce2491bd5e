# One whole 3A frame on the simulated camera, per stage, with the heap allocations per frame.
qv_add_benchmark(bench_frame_3a SOURCES ${CMAKE_CURRENT_LIST_DIR}/bench_frame_3a.cpp LIBS qv_sim_loop)
