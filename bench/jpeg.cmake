# The runtime's JPEG encoder on a 4208 x 3120 NV12 frame, beside libjpeg-turbo's TurboJPEG
# compressor when its development package (libturbojpeg0-dev) is there.
qv_add_benchmark(bench_jpeg SOURCES ${CMAKE_CURRENT_LIST_DIR}/bench_jpeg.cpp LIBS qv_vmq_jpeg)
find_path(QV_TURBOJPEG_INCLUDE_DIR turbojpeg.h)
find_library(QV_TURBOJPEG_LIBRARY turbojpeg)
if(QV_TURBOJPEG_INCLUDE_DIR AND QV_TURBOJPEG_LIBRARY)
  target_compile_definitions(bench_jpeg PRIVATE QV_HAVE_TURBOJPEG=1)
  target_include_directories(bench_jpeg PRIVATE ${QV_TURBOJPEG_INCLUDE_DIR})
  target_link_libraries(bench_jpeg PRIVATE ${QV_TURBOJPEG_LIBRARY})
else()
  message(STATUS "bench_jpeg: TurboJPEG not found, the encoder runs without its comparison")
endif()
