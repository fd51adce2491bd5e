# NVM calibration: library layout parser and writer, vendor-layout detection and conversion.
set(QV_NVM_BUILDER ${PROJECT_SOURCE_DIR}/tests/support/nvm_builder.cpp)
qv_add_test(tuning_nvm_test
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/nvm_parse_test.cpp ${QV_NVM_BUILDER}
  LIBS qv_tuning)
qv_add_test(tuning_nvm_convert_test
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/nvm_convert_test.cpp ${QV_NVM_BUILDER}
  LIBS qv_tuning)

# The NVM harnesses' seed corpus and kept crash inputs, replayed in every build.
qv_add_fuzz_replay_test(tuning_nvm_fuzz_replay_test HARNESSES nvm_parse nvm_convert LIBS qv_tuning)
