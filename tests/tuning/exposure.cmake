# Exposure and gain unit conversion and the embedded-metadata decoder, over records written in
# the tests from their layouts.
# Built with the library sources (tuning/exposure.cmake), once their headers are in the tree.
if(EXISTS ${PROJECT_SOURCE_DIR}/include/qv/qv_cmc.h AND EXISTS ${PROJECT_SOURCE_DIR}/include/qv/qv_oxa_statistics.h)
  qv_add_test(tuning_exc_test
    SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/exc_time_test.cpp ${CMAKE_CURRENT_SOURCE_DIR}/exc_gain_test.cpp
            ${CMAKE_CURRENT_SOURCE_DIR}/exc_iso_test.cpp ${CMAKE_CURRENT_SOURCE_DIR}/exc_c_headers_test.cpp
            ${CMAKE_CURRENT_SOURCE_DIR}/exc_c_headers.c
    LIBS qv_tuning)
  set_source_files_properties(${CMAKE_CURRENT_SOURCE_DIR}/exc_c_headers.c PROPERTIES COMPILE_OPTIONS
                              "-std=c11;-Wpedantic;-Werror")
  qv_add_test(tuning_emd_test SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/emd_decoder_test.cpp LIBS qv_tuning)

  # The seed corpus and kept crash inputs of the harnesses, replayed in every build.
  qv_add_fuzz_replay_test(tuning_emd_fuzz_replay_test HARNESSES emd_decode LIBS qv_tuning)
endif()
