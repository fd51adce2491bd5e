# The 3A instance's tuning and calibration context, over a hand-written tuning blob and NVM.
qv_add_test(oxa_tuning_context_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tuning_context_test.cpp ${PROJECT_SOURCE_DIR}/tests/support/nvm_builder.cpp
  LIBS qv_oxa)
# The AF's lens-position table.
qv_add_test(oxa_lens_table_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/lens_table_test.cpp LIBS qv_oxa)
