# Scene detection on the real statistics store.
qv_add_test(oxa_dsd_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/dsd_test.cpp ${PROJECT_SOURCE_DIR}/tests/support/stats_generator.cpp
  LIBS qv_oxa)
# The scenes of the simulated camera through the closed loop.
qv_add_test(oxa_dsd_closed_loop_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/dsd_closed_loop_test.cpp LIBS qv_sim_loop)
