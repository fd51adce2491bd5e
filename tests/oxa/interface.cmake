# The 3A interface over module doubles, what the statistics store reads of the tuning context,
# and a C caller of the public header.
qv_add_test(oxa_interface_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/interface_test.cpp ${CMAKE_CURRENT_LIST_DIR}/interface_calibration_test.cpp
          ${PROJECT_SOURCE_DIR}/tests/support/nvm_builder.cpp
          ${PROJECT_SOURCE_DIR}/tests/support/stats_generator.cpp
          ${PROJECT_SOURCE_DIR}/tests/support/tuning_blob_writer.cpp
  LIBS qv_oxa)
# The C caller reaches the library only through the shared module's exports, as users do.
if(QV_WINDOWS)
  set(qv_oxa_exporting_module VemorCameraPlugin64)
else()
  set(qv_oxa_exporting_module qvimaging)
endif()
qv_add_test(oxa_c_program_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/oxa_c_program_test.cpp ${CMAKE_CURRENT_LIST_DIR}/oxa_c_program.c
  LIBS ${qv_oxa_exporting_module})
set_source_files_properties(${CMAKE_CURRENT_LIST_DIR}/oxa_c_program.c PROPERTIES COMPILE_OPTIONS
                            "-std=c11;-Wpedantic;-Werror")
# Replays the seeds and kept crash inputs of the driver-statistics and persisted-data harnesses.
qv_add_fuzz_replay_test(oxa_interface_fuzz_replay_test HARNESSES oxa_statistics oxa_init LIBS qv_oxa)
target_sources(oxa_interface_fuzz_replay_test PRIVATE ${PROJECT_SOURCE_DIR}/tests/support/tuning_blob_writer.cpp)
