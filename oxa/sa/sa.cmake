# The shading adaptor: records and persisted table, fall-off, run, tables, adaptive stage, its
# fit and the uniform-region segmentation.
list(APPEND QV_OXA_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/sa_records.c
  ${CMAKE_CURRENT_LIST_DIR}/sa_falloff.c
  ${CMAKE_CURRENT_LIST_DIR}/sa_run.c
  ${CMAKE_CURRENT_LIST_DIR}/sa_table.c
  ${CMAKE_CURRENT_LIST_DIR}/sa_adaptive.c
  ${CMAKE_CURRENT_LIST_DIR}/sa_fit.c
  ${CMAKE_CURRENT_LIST_DIR}/sa_segment.c)
