# The exposure module: program and flicker tables, metering and run cases, the dark-region
# analysis, the flicker detector, and loops with a small camera.
qv_add_test(oxa_ae_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/ae_loop_test.cpp ${CMAKE_CURRENT_LIST_DIR}/ae_program_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/ae_run_test.cpp ${CMAKE_CURRENT_LIST_DIR}/ae_flicker_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/ae_grid_test.cpp
          ${PROJECT_SOURCE_DIR}/tests/support/stats_generator.cpp
          ${PROJECT_SOURCE_DIR}/tests/support/tuning_blob_writer.cpp
  LIBS qv_oxa)
qv_add_fuzz_replay_test(oxa_ae_fuzz_replay_test HARNESSES ae_inputs LIBS qv_oxa)
# On the simulated camera (native: the loop is the portable model).
if(NOT QV_WINDOWS AND EXISTS ${PROJECT_SOURCE_DIR}/sim/qvsim/closed_loop.h)
  qv_add_test(oxa_ae_closed_loop_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/ae_closed_loop_test.cpp LIBS qv_sim_loop)
endif()
