# The statistics converter and the parameter buffer per frame, beside their copy floors.
qv_add_benchmark(bench_isp_buffer SOURCES ${CMAKE_CURRENT_LIST_DIR}/bench_isp_buffer.cpp
                 LIBS qv_statistics_converter qv_isp_buffer)
