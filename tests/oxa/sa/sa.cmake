# The shading adaptor: records, run, adaptive stage and learning, segmentation, and the module
# through the 3A interface; the fuzz harness replays its seeds and kept inputs.
qv_add_test(oxa_sa_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/sa_records_test.cpp ${CMAKE_CURRENT_LIST_DIR}/sa_run_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/sa_segment_test.cpp ${CMAKE_CURRENT_LIST_DIR}/sa_adaptive_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/sa_interface_test.cpp
          ${PROJECT_SOURCE_DIR}/tests/support/stats_generator.cpp
          ${PROJECT_SOURCE_DIR}/tests/support/tuning_blob_writer.cpp
  LIBS qv_oxa)
qv_add_fuzz_replay_test(oxa_sa_fuzz_replay_test HARNESSES sa_persisted LIBS qv_oxa)
# On the simulated camera, through the closed-loop runner.
if(TARGET qv_sim_loop)
  qv_add_test(oxa_sa_closed_loop_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/sa_closed_loop_test.cpp LIBS qv_sim_loop)
endif()
