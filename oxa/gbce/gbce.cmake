# Brightness-contrast enhancement: state and tuned sets, the per-frame control points, the curves.
list(APPEND QV_OXA_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/gbce.c
  ${CMAKE_CURRENT_LIST_DIR}/gbce_run.c
  ${CMAKE_CURRENT_LIST_DIR}/gbce_curve.c)
