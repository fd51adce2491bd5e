# The tuning store: paths and files on disk, the fingerprint cache, containers and views,
# the settings tree and the driver pairs.
qv_add_test(tuning_cpf_store_test
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/cpf_store_test.cpp ${CMAKE_CURRENT_SOURCE_DIR}/cpf_settings_test.cpp
          ${CMAKE_CURRENT_SOURCE_DIR}/cpf_container_test.cpp ${PROJECT_SOURCE_DIR}/tests/support/cpf_writer.cpp
  LIBS qv_tuning)

# The walk harness's seed corpus and kept crash inputs, replayed in every build.
qv_add_fuzz_replay_test(tuning_cpf_fuzz_replay_test HARNESSES cpf_walk LIBS qv_tuning)
