# NVM calibration: library layout parser and writer, vendor-layout detection and conversion.
set(QV_NVM_BUILDER ${PROJECT_SOURCE_DIR}/tests/support/nvm_builder.cpp)
qv_add_test(tuning_nvm_test
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/nvm_parse_test.cpp ${QV_NVM_BUILDER}
  LIBS qv_tuning)
qv_add_test(tuning_nvm_convert_test
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/nvm_convert_test.cpp ${QV_NVM_BUILDER}
  LIBS qv_tuning)

# The NVM harnesses' seed corpus and kept crash inputs, replayed in every build.
set(qv_nvm_fuzz_dir ${PROJECT_SOURCE_DIR}/tests/fuzz)
file(GLOB qv_nvm_fuzz_inputs CONFIGURE_DEPENDS ${qv_nvm_fuzz_dir}/corpus/nvm_*/*
                                               ${qv_nvm_fuzz_dir}/regressions/nvm_*/*)
set(QV_FUZZ_INPUTS "")
foreach(f ${qv_nvm_fuzz_inputs})
  file(READ ${f} hex HEX)
  string(REGEX REPLACE "(..)" "0x\\1," bytes "${hex}")
  get_filename_component(dir ${f} DIRECTORY)
  get_filename_component(harness ${dir} NAME)
  file(RELATIVE_PATH rel ${qv_nvm_fuzz_dir} ${f})
  string(APPEND QV_FUZZ_INPUTS "    {\"${harness}\", \"${rel}\", {${bytes}}},\n")
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${f})
endforeach()
configure_file(${CMAKE_CURRENT_SOURCE_DIR}/fuzz_inputs.cpp.in ${CMAKE_CURRENT_BINARY_DIR}/nvm_fuzz_inputs.cpp @ONLY)
qv_add_test(tuning_nvm_fuzz_replay_test
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/nvm_fuzz_replay_test.cpp ${CMAKE_CURRENT_BINARY_DIR}/nvm_fuzz_inputs.cpp
          ${qv_nvm_fuzz_dir}/fuzz_nvm_parse.cpp ${qv_nvm_fuzz_dir}/fuzz_nvm_convert.cpp
  LIBS qv_tuning)
target_compile_definitions(tuning_nvm_fuzz_replay_test PRIVATE QV_FUZZ_REPLAY)
target_include_directories(tuning_nvm_fuzz_replay_test PRIVATE ${qv_nvm_fuzz_dir} ${CMAKE_CURRENT_SOURCE_DIR})
