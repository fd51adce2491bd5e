# The focus module: state, persisted data, conversions, stages and the run.
qv_add_test(oxa_af_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/af_init_test.cpp ${CMAKE_CURRENT_LIST_DIR}/af_lens_test.cpp
          ${PROJECT_SOURCE_DIR}/tests/support/stats_generator.cpp
          ${PROJECT_SOURCE_DIR}/tests/support/tuning_blob_writer.cpp
  LIBS qv_oxa)
