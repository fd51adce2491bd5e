# The focus module, one file per stage.
list(APPEND QV_OXA_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/af_state.c
  ${CMAKE_CURRENT_LIST_DIR}/af_persist.c
  ${CMAKE_CURRENT_LIST_DIR}/af_lens.c
  ${CMAKE_CURRENT_LIST_DIR}/af_shared.c
  ${CMAKE_CURRENT_LIST_DIR}/af_small_stages.c
  ${CMAKE_CURRENT_LIST_DIR}/af_windows.c
  ${CMAKE_CURRENT_LIST_DIR}/af_history.c
  ${CMAKE_CURRENT_LIST_DIR}/af_eval.c
  ${CMAKE_CURRENT_LIST_DIR}/af_peak_fit.c
  ${CMAKE_CURRENT_LIST_DIR}/af_peak_track.c
  ${CMAKE_CURRENT_LIST_DIR}/af_window_classes.c
  ${CMAKE_CURRENT_LIST_DIR}/af_window_select.c
  ${CMAKE_CURRENT_LIST_DIR}/af_window_search.c
  ${CMAKE_CURRENT_LIST_DIR}/af_window_update.c
  ${CMAKE_CURRENT_LIST_DIR}/af_next_position.c
  ${CMAKE_CURRENT_LIST_DIR}/af_peak_estimate.c
  ${CMAKE_CURRENT_LIST_DIR}/af_run.c
  ${CMAKE_CURRENT_LIST_DIR}/af_module.c)
