# The parameter adaptor.
list(APPEND QV_OXA_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/pa_black_level.c
  ${CMAKE_CURRENT_LIST_DIR}/pa_init.c
  ${CMAKE_CURRENT_LIST_DIR}/pa_run.c)
