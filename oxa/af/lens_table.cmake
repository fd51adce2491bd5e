# The AF's lens-position table and its builders.
list(APPEND QV_OXA_SOURCES ${CMAKE_CURRENT_LIST_DIR}/lens_table.c)
