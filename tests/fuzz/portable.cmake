# Instrumented copies of every portable library the other harness files have not made, and the
# harnesses of the 3A interface's outside input (driver statistics, persisted data) and of the
# still's EXIF block and JPEG markers. Included last.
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

set(QV_FUZZ_TUNING_WRITER ${PROJECT_SOURCE_DIR}/tests/support/tuning_blob_writer.cpp)
qv_fuzz_harness(oxa_statistics SOURCES ${QV_FUZZ_TUNING_WRITER} LIBS qv_oxa_fuzz)
qv_fuzz_harness(oxa_init SOURCES ${QV_FUZZ_TUNING_WRITER} LIBS qv_oxa_fuzz)
if(TARGET qv_exif_fuzz)
  qv_fuzz_harness(exif_write LIBS qv_exif_fuzz)
  qv_fuzz_harness(jpeg_markers LIBS qv_exif_fuzz)
endif()
