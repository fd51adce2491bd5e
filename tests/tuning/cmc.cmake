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

# The seed corpus and kept crash inputs of the harnesses, replayed in every build.
qv_add_fuzz_replay_test(tuning_cmc_fuzz_replay_test HARNESSES cmc_parse tuning_records LIBS qv_tuning)
