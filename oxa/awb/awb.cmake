# Auto white balance.
list(APPEND QV_OXA_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/awb_adjust.c
  ${CMAKE_CURRENT_LIST_DIR}/awb_candidates.c
  ${CMAKE_CURRENT_LIST_DIR}/awb_init.c
  ${CMAKE_CURRENT_LIST_DIR}/awb_main_estimate.c
  ${CMAKE_CURRENT_LIST_DIR}/awb_run.c
  ${CMAKE_CURRENT_LIST_DIR}/awb_tables.c
  ${CMAKE_CURRENT_LIST_DIR}/awb_window.c)
