# The still road's encode stage (frame load, the runtime's encode call and sync) on a 4208 x 3120
# NV12 frame, beside libjpeg-turbo's TurboJPEG compressor when its development package is there.
qv_add_benchmark(bench_jpeg_encoder SOURCES ${CMAKE_CURRENT_LIST_DIR}/bench_jpeg_encoder.cpp
                 LIBS qv_jpeg_tasks qv_vmq_jpeg_session)
find_path(QV_TURBOJPEG_INCLUDE_DIR turbojpeg.h)
find_library(QV_TURBOJPEG_LIBRARY turbojpeg)
if(QV_TURBOJPEG_INCLUDE_DIR AND QV_TURBOJPEG_LIBRARY)
  target_compile_definitions(bench_jpeg_encoder PRIVATE QV_HAVE_TURBOJPEG=1)
  target_include_directories(bench_jpeg_encoder PRIVATE ${QV_TURBOJPEG_INCLUDE_DIR})
  target_link_libraries(bench_jpeg_encoder PRIVATE ${QV_TURBOJPEG_LIBRARY})
endif()
