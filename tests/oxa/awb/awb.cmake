# White balance: initialisation and tables, estimators and window, the run, over small tunings.
qv_add_test(oxa_awb_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/awb_init_test.cpp ${CMAKE_CURRENT_LIST_DIR}/awb_estimate_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/awb_run_test.cpp ${CMAKE_CURRENT_LIST_DIR}/awb_illuminant_test.cpp
          ${PROJECT_SOURCE_DIR}/tests/support/stats_generator.cpp
          ${PROJECT_SOURCE_DIR}/tests/support/tuning_blob_writer.cpp
  LIBS qv_oxa)

# Replays the white-balance and parameter-adaptor fuzz seeds and kept crash inputs.
qv_add_fuzz_replay_test(oxa_awb_fuzz_replay_test HARNESSES awb_tuning LIBS qv_oxa)

# White balance and the parameter adaptor in the closed loop on the simulated camera.
if(TARGET qv_sim_loop)
  qv_add_test(oxa_awb_closed_loop_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/awb_closed_loop_test.cpp LIBS qv_sim_loop)
endif()
