# Exposure and gain unit conversion and the embedded-metadata decoder, over records written in
# the tests from their layouts.
# Built with the library pieces (tuning/exposure.cmake), once their headers are in the tree.
if(EXISTS ${PROJECT_SOURCE_DIR}/include/qv/qv_cmc.h AND EXISTS ${PROJECT_SOURCE_DIR}/include/qv/qv_oxa_statistics.h)
  qv_add_test(tuning_exc_test
    SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/exc_time_test.cpp ${CMAKE_CURRENT_SOURCE_DIR}/exc_gain_test.cpp
            ${CMAKE_CURRENT_SOURCE_DIR}/exc_iso_test.cpp ${CMAKE_CURRENT_SOURCE_DIR}/exc_c_headers_test.cpp
            ${CMAKE_CURRENT_SOURCE_DIR}/exc_c_headers.c
    LIBS qv_tuning)
  set_source_files_properties(${CMAKE_CURRENT_SOURCE_DIR}/exc_c_headers.c PROPERTIES COMPILE_OPTIONS
                              "-std=c11;-Wpedantic;-Werror")
  qv_add_test(tuning_emd_test SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/emd_decoder_test.cpp LIBS qv_tuning)

  # The decoder harness's seed corpus and kept crash inputs, replayed in every build.
  set(qv_emd_fuzz_dir ${PROJECT_SOURCE_DIR}/tests/fuzz)
  file(GLOB qv_emd_fuzz_inputs CONFIGURE_DEPENDS ${qv_emd_fuzz_dir}/corpus/emd_decode/*
                                                 ${qv_emd_fuzz_dir}/regressions/emd_decode/*)
  set(QV_FUZZ_INPUTS "")
  foreach(f ${qv_emd_fuzz_inputs})
    file(READ ${f} hex HEX)
    string(REGEX REPLACE "(..)" "0x\\1," bytes "${hex}")
    file(RELATIVE_PATH rel ${qv_emd_fuzz_dir} ${f})
    string(APPEND QV_FUZZ_INPUTS "    {\"emd_decode\", \"${rel}\", {${bytes}}},\n")
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${f})
  endforeach()
  configure_file(${CMAKE_CURRENT_SOURCE_DIR}/fuzz_inputs.cpp.in ${CMAKE_CURRENT_BINARY_DIR}/emd_fuzz_inputs.cpp @ONLY)
  qv_add_test(tuning_emd_fuzz_replay_test
    SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/emd_fuzz_replay_test.cpp ${CMAKE_CURRENT_BINARY_DIR}/emd_fuzz_inputs.cpp
            ${qv_emd_fuzz_dir}/fuzz_emd_decode.cpp
    LIBS qv_tuning)
  target_compile_definitions(tuning_emd_fuzz_replay_test PRIVATE QV_FUZZ_REPLAY)
  target_include_directories(tuning_emd_fuzz_replay_test PRIVATE ${qv_emd_fuzz_dir} ${CMAKE_CURRENT_SOURCE_DIR})
endif()
