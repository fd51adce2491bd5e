# The 3A instance's tuning and calibration context, its per-unit corrections and the AF's
# lens-position table it builds.
list(APPEND QV_OXA_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/tuning_context.c
  ${CMAKE_CURRENT_LIST_DIR}/tuning_context_wb.c
  ${CMAKE_CURRENT_LIST_DIR}/lens_table.c)
