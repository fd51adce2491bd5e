# The still road's encode stage (frame load, the runtime's encode call and sync) on a 4208 x 3120
# NV12 frame, beside libjpeg-turbo's TurboJPEG compressor when its development package is there.
include(${CMAKE_CURRENT_LIST_DIR}/turbojpeg.cmake)
qv_add_benchmark(bench_jpeg_encoder SOURCES ${CMAKE_CURRENT_LIST_DIR}/bench_jpeg_encoder.cpp
                 LIBS qv_jpeg_tasks qv_vmq_jpeg_session)
qv_bench_compare_turbojpeg(bench_jpeg_encoder)
