# The tuning store: paths and files on disk, the fingerprint cache, containers and views,
# the settings tree and the driver pairs.
qv_add_test(tuning_cpf_store_test
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/cpf_store_test.cpp ${CMAKE_CURRENT_SOURCE_DIR}/cpf_settings_test.cpp
          ${CMAKE_CURRENT_SOURCE_DIR}/cpf_container_test.cpp ${PROJECT_SOURCE_DIR}/tests/support/cpf_writer.cpp
  LIBS qv_tuning)

# The walk harness's seed corpus and kept crash inputs, replayed in every build.
set(qv_cpf_fuzz_dir ${PROJECT_SOURCE_DIR}/tests/fuzz)
file(GLOB qv_cpf_fuzz_inputs CONFIGURE_DEPENDS ${qv_cpf_fuzz_dir}/corpus/cpf_walk/*
                                               ${qv_cpf_fuzz_dir}/regressions/cpf_walk/*)
set(QV_FUZZ_INPUTS "")
foreach(f ${qv_cpf_fuzz_inputs})
  file(READ ${f} hex HEX)
  string(REGEX REPLACE "(..)" "0x\\1," bytes "${hex}")
  get_filename_component(dir ${f} DIRECTORY)
  get_filename_component(harness ${dir} NAME)
  file(RELATIVE_PATH rel ${qv_cpf_fuzz_dir} ${f})
  string(APPEND QV_FUZZ_INPUTS "    {\"${harness}\", \"${rel}\", {${bytes}}},\n")
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${f})
endforeach()
configure_file(${CMAKE_CURRENT_SOURCE_DIR}/fuzz_inputs.cpp.in ${CMAKE_CURRENT_BINARY_DIR}/cpf_fuzz_inputs.cpp @ONLY)
qv_add_test(tuning_cpf_fuzz_replay_test
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/cpf_fuzz_replay_test.cpp ${CMAKE_CURRENT_BINARY_DIR}/cpf_fuzz_inputs.cpp
          ${qv_cpf_fuzz_dir}/fuzz_cpf_walk.cpp
  LIBS qv_tuning)
target_compile_definitions(tuning_cpf_fuzz_replay_test PRIVATE QV_FUZZ_REPLAY)
target_include_directories(tuning_cpf_fuzz_replay_test PRIVATE ${qv_cpf_fuzz_dir} ${CMAKE_CURRENT_SOURCE_DIR})
