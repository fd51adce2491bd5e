# Grid resizes and the resize exports, beside OpenCV's cv::resize doing the same work.
qv_add_benchmark(bench_resize SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/bench_resize.cpp LIBS qv_oxa_maths)
