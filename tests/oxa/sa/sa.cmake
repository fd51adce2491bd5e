# The shading adaptor: records, run, adaptive stage, fit and segmentation.
qv_add_test(oxa_sa_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/sa_records_test.cpp ${CMAKE_CURRENT_LIST_DIR}/sa_run_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/sa_segment_test.cpp
          ${PROJECT_SOURCE_DIR}/tests/support/stats_generator.cpp
          ${PROJECT_SOURCE_DIR}/tests/support/tuning_blob_writer.cpp
  LIBS qv_oxa)
