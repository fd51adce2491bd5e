# The exposure module: state and init, the run and its brackets, metering, the exposure program,
# the dark-region grid analysis and the anti-flicker detector.
list(APPEND QV_OXA_SOURCES
     ${CMAKE_CURRENT_LIST_DIR}/ae_init.c
     ${CMAKE_CURRENT_LIST_DIR}/ae_run.c
     ${CMAKE_CURRENT_LIST_DIR}/ae_bracket.c
     ${CMAKE_CURRENT_LIST_DIR}/ae_metering.c
     ${CMAKE_CURRENT_LIST_DIR}/ae_program.c
     ${CMAKE_CURRENT_LIST_DIR}/ae_grid.c
     ${CMAKE_CURRENT_LIST_DIR}/ae_flicker.c)
