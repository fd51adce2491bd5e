# Lens shading from NVM.
qv_add_test(tuning_lsc_nvm_test SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/lsc_nvm_test.cpp LIBS qv_tuning)
