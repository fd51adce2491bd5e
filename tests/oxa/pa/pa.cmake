# The parameter adaptor over hand-written tunings.
qv_add_test(oxa_pa_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/pa_test.cpp
          ${PROJECT_SOURCE_DIR}/tests/support/stats_generator.cpp
          ${PROJECT_SOURCE_DIR}/tests/support/tuning_blob_writer.cpp
  LIBS qv_oxa)
