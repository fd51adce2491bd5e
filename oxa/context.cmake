# The 3A instance's tuning and calibration context and its per-unit corrections.
list(APPEND QV_OXA_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/tuning_context.c
  ${CMAKE_CURRENT_LIST_DIR}/tuning_context_wb.c)
