# Instrumented copies of every portable library the other harness files have not made, and the
# harnesses of the 3A interface's outside input (driver statistics, persisted data) and of the
# still's EXIF block and JPEG markers. Included last.
if(NOT TARGET qv_oxa_maths_fuzz)
  qv_fuzz_instrumented(qv_oxa_maths)
  target_link_libraries(qv_oxa_maths_fuzz PUBLIC qv_common_fuzz)
endif()
if(NOT TARGET qv_oxa_fuzz)
  qv_fuzz_instrumented(qv_oxa)
  target_link_libraries(qv_oxa_fuzz PUBLIC qv_tuning_fuzz qv_oxa_maths_fuzz)
endif()
# Each with the instrumented copies of what it links, dependencies first. The JPEG encoder
# stand-in of the media SDK (platform/vmq/jpeg) is left out: its transform uses GCC's vector
# shuffle, which clang spells differently.
foreach(lib qv_exif qv_jpeg_tasks qv_pixel qv_statistics_converter qv_sim_model qv_sim_loop)
  if(TARGET ${lib} AND NOT TARGET ${lib}_fuzz)
    qv_fuzz_instrumented(${lib})
    get_target_property(deps ${lib} LINK_LIBRARIES)
    foreach(dep ${deps})
      if(TARGET ${dep}_fuzz)
        target_link_libraries(${lib}_fuzz PUBLIC ${dep}_fuzz)
      elseif(TARGET ${dep})
        target_include_directories(${lib}_fuzz PRIVATE $<TARGET_PROPERTY:${dep},INTERFACE_INCLUDE_DIRECTORIES>)
      elseif(dep)
        target_link_libraries(${lib}_fuzz PUBLIC ${dep})
      endif()
    endforeach()
    # Built with the harnesses even before one of them links it, so the instrumented build never rots.
    add_dependencies(qv_fuzz_all ${lib}_fuzz)
  endif()
endforeach()

function(qv_fuzz_harness name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(fuzz_${name} ${CMAKE_CURRENT_LIST_DIR}/fuzz_${name}.cpp ${ARG_SOURCES})
  target_include_directories(fuzz_${name} PRIVATE ${QV_INCLUDE_DIRS} ${PROJECT_SOURCE_DIR}/tests)
  target_compile_options(fuzz_${name} PRIVATE ${QV_FUZZ_FLAGS})
  target_link_libraries(fuzz_${name} PRIVATE ${ARG_LIBS} -fsanitize=fuzzer,address,undefined)
  add_dependencies(qv_fuzz_all fuzz_${name})
endfunction()

set(QV_FUZZ_TUNING_WRITER ${PROJECT_SOURCE_DIR}/tests/support/tuning_blob_writer.cpp)
qv_fuzz_harness(oxa_statistics SOURCES ${QV_FUZZ_TUNING_WRITER} LIBS qv_oxa_fuzz)
qv_fuzz_harness(oxa_init SOURCES ${QV_FUZZ_TUNING_WRITER} LIBS qv_oxa_fuzz)
if(TARGET qv_exif_fuzz)
  qv_fuzz_harness(exif_write LIBS qv_exif_fuzz)
  qv_fuzz_harness(jpeg_markers LIBS qv_exif_fuzz)
endif()
