# The runtime's JPEG encoder on a 4208 x 3120 NV12 frame, beside libjpeg-turbo's TurboJPEG
# compressor when its development package (libturbojpeg0-dev) is there.
include(${CMAKE_CURRENT_LIST_DIR}/turbojpeg.cmake)
qv_add_benchmark(bench_jpeg SOURCES ${CMAKE_CURRENT_LIST_DIR}/bench_jpeg.cpp LIBS qv_vmq_jpeg)
qv_bench_compare_turbojpeg(bench_jpeg)
