# The 3A interface over module doubles, and a C caller of the public header.
qv_add_test(oxa_interface_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/interface_test.cpp ${PROJECT_SOURCE_DIR}/tests/support/nvm_builder.cpp
          ${PROJECT_SOURCE_DIR}/tests/support/stats_generator.cpp
          ${PROJECT_SOURCE_DIR}/tests/support/tuning_blob_writer.cpp
  LIBS qv_oxa)
qv_add_test(oxa_c_program_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/oxa_c_program_test.cpp ${CMAKE_CURRENT_LIST_DIR}/oxa_c_program.c
  LIBS qv_oxa)
set_source_files_properties(${CMAKE_CURRENT_LIST_DIR}/oxa_c_program.c PROPERTIES COMPILE_OPTIONS
                            "-std=c11;-Wpedantic;-Werror")
