# The focus module: state, persisted data, conversions, stages and the run.
qv_add_test(oxa_af_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/af_init_test.cpp ${CMAKE_CURRENT_LIST_DIR}/af_lens_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/af_stages_test.cpp ${CMAKE_CURRENT_LIST_DIR}/af_eval_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/af_run_test.cpp ${CMAKE_CURRENT_LIST_DIR}/af_fit_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/af_track_test.cpp ${CMAKE_CURRENT_LIST_DIR}/af_search_step_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/af_next_position_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/af_peak_estimate_test.cpp ${CMAKE_CURRENT_LIST_DIR}/af_search_end_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/af_learning_test.cpp ${CMAKE_CURRENT_LIST_DIR}/af_class_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/af_verify_test.cpp ${CMAKE_CURRENT_LIST_DIR}/af_veto_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/af_range_test.cpp
          ${PROJECT_SOURCE_DIR}/tests/support/stats_generator.cpp
          ${PROJECT_SOURCE_DIR}/tests/support/tuning_blob_writer.cpp
  LIBS qv_oxa)
# The seed corpus and kept crash inputs of the focus module's harness, replayed in every build.
qv_add_fuzz_replay_test(oxa_af_fuzz_replay_test HARNESSES af_init LIBS qv_oxa)
target_sources(oxa_af_fuzz_replay_test PRIVATE ${PROJECT_SOURCE_DIR}/tests/support/stats_generator.cpp)
# The module on the simulated camera.
if(TARGET qv_sim_loop)
  qv_add_test(oxa_af_loop_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/af_loop_test.cpp LIBS qv_sim_loop)
endif()
if(TARGET qv_sim_loop)
  qv_add_test(oxa_af_search_loop_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/af_search_loop_test.cpp LIBS qv_sim_loop)
endif()
if(TARGET qv_sim_loop)
  qv_add_test(oxa_af_monitor_loop_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/af_monitor_loop_test.cpp
              ${PROJECT_SOURCE_DIR}/tests/support/tuning_blob_writer.cpp LIBS qv_sim_loop)
endif()
