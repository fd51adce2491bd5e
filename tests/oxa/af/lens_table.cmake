# The AF's lens-position table.
qv_add_test(oxa_af_lens_table_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/lens_table_test.cpp LIBS qv_oxa)
