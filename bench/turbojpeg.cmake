# libjpeg-turbo's TurboJPEG compressor beside a JPEG benchmark, when its development package
# (libturbojpeg0-dev) is there; without it the benchmark runs without the comparison.
include_guard(GLOBAL)
find_path(QV_TURBOJPEG_INCLUDE_DIR turbojpeg.h)
find_library(QV_TURBOJPEG_LIBRARY turbojpeg)

function(qv_bench_compare_turbojpeg target)
  if(QV_TURBOJPEG_INCLUDE_DIR AND QV_TURBOJPEG_LIBRARY)
    target_compile_definitions(${target} PRIVATE QV_HAVE_TURBOJPEG=1)
    target_include_directories(${target} PRIVATE ${QV_TURBOJPEG_INCLUDE_DIR})
    target_link_libraries(${target} PRIVATE ${QV_TURBOJPEG_LIBRARY})
  else()
    message(STATUS "${target}: TurboJPEG not found, the encoder runs without its comparison")
  endif()
endfunction()
