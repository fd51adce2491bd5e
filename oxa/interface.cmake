# The 3A library's interface and handle, the table of the modules built into it, and what the
# statistics store reads of the tuning context.
list(APPEND QV_OXA_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/oxa_interface.c
  ${CMAKE_CURRENT_LIST_DIR}/oxa_modules.c
  ${CMAKE_CURRENT_LIST_DIR}/statistics_context.c)
