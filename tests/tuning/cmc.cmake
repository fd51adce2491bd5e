# Characterisation parser and the private tuning records, over blobs from the tuning-blob writer.
set(QV_TUNING_BLOB_WRITER ${PROJECT_SOURCE_DIR}/tests/support/tuning_blob_writer.cpp)
qv_add_test(tuning_cmc_test
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/cmc_parser_test.cpp ${CMAKE_CURRENT_SOURCE_DIR}/cmc_deep_copy_test.cpp
          ${CMAKE_CURRENT_SOURCE_DIR}/cmc_c_header.c ${QV_TUNING_BLOB_WRITER}
  LIBS qv_tuning)
# The public header compiles as strict C and links from C.
set_source_files_properties(${CMAKE_CURRENT_SOURCE_DIR}/cmc_c_header.c PROPERTIES COMPILE_OPTIONS "-std=c11;-Wpedantic;-Werror")
qv_add_test(tuning_oxa_tuning_records_test
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/oxa_tuning_records_test.cpp ${QV_TUNING_BLOB_WRITER}
  LIBS qv_tuning)

# The seed corpus and every kept crash input of the two harnesses, replayed in every build.
set(qv_cmc_fuzz_dir ${PROJECT_SOURCE_DIR}/tests/fuzz)
set(QV_FUZZ_INPUTS "")
foreach(h cmc_parse tuning_records)
  file(GLOB found CONFIGURE_DEPENDS ${qv_cmc_fuzz_dir}/corpus/${h}/* ${qv_cmc_fuzz_dir}/regressions/${h}/*)
  foreach(f ${found})
    file(READ ${f} hex HEX)
    string(REGEX REPLACE "(..)" "0x\\1," bytes "${hex}")
    file(RELATIVE_PATH rel ${qv_cmc_fuzz_dir} ${f})
    string(APPEND QV_FUZZ_INPUTS "    {\"${h}\", \"${rel}\", {${bytes}}},\n")
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${f})
  endforeach()
endforeach()
configure_file(${CMAKE_CURRENT_SOURCE_DIR}/fuzz_inputs.cpp.in ${CMAKE_CURRENT_BINARY_DIR}/cmc_fuzz_inputs.cpp @ONLY)
qv_add_test(tuning_cmc_fuzz_replay_test
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/cmc_fuzz_replay_test.cpp ${CMAKE_CURRENT_BINARY_DIR}/cmc_fuzz_inputs.cpp
          ${qv_cmc_fuzz_dir}/fuzz_cmc_parse.cpp ${qv_cmc_fuzz_dir}/fuzz_tuning_records.cpp
  LIBS qv_tuning)
target_compile_definitions(tuning_cmc_fuzz_replay_test PRIVATE QV_FUZZ_REPLAY)
target_include_directories(tuning_cmc_fuzz_replay_test PRIVATE ${qv_cmc_fuzz_dir} ${CMAKE_CURRENT_SOURCE_DIR})
