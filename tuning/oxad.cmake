# The persisted 3A data handler.
list(APPEND QV_TUNING_SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/oxad_handler.c)
