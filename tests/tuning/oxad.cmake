qv_add_test(tuning_oxad_handler_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/oxad_handler_test.cpp LIBS qv_tuning)
