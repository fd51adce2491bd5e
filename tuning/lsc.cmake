# Lens shading of a camera unit from its NVM calibration.
list(APPEND QV_TUNING_SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/lsc_nvm.c)
# The shading conversion resamples and fits with the shared 3A maths (a lower layer); the
# library target is made after this fragment, so the link is added once it exists.
cmake_language(DEFER CALL target_link_libraries qv_tuning PUBLIC qv_oxa_maths)
