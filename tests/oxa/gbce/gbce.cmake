# Brightness-contrast enhancement on the real statistics store and tuning context.
qv_add_test(oxa_gbce_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/gbce_test.cpp ${PROJECT_SOURCE_DIR}/tests/support/stats_generator.cpp
          ${PROJECT_SOURCE_DIR}/tests/support/tuning_blob_writer.cpp
  LIBS qv_oxa)
# The tone curve on the simulated camera through the closed loop.
qv_add_test(oxa_gbce_closed_loop_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/gbce_closed_loop_test.cpp LIBS qv_sim_loop)
