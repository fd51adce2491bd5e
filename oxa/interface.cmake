# The 3A library's interface and handle, and the table of the modules built into it.
list(APPEND QV_OXA_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/oxa_interface.c
  ${CMAKE_CURRENT_LIST_DIR}/oxa_modules.c)
