# Exposure and gain unit conversion, and the embedded-metadata decoder built on it. They read the
# characterisation's records (qv_cmc.h) and fill the 3A library's exposure record
# (qv_oxa_statistics.h); until both headers are in the tree they are left out.
if(EXISTS ${PROJECT_SOURCE_DIR}/include/qv/qv_cmc.h AND EXISTS ${PROJECT_SOURCE_DIR}/include/qv/qv_oxa_statistics.h)
  list(APPEND QV_TUNING_SOURCES
    ${CMAKE_CURRENT_SOURCE_DIR}/exc_time.c
    ${CMAKE_CURRENT_SOURCE_DIR}/exc_gain.c
    ${CMAKE_CURRENT_SOURCE_DIR}/exc_iso.c
    ${CMAKE_CURRENT_SOURCE_DIR}/emd_decoder.c)
else()
  message(STATUS "qv_cmc.h or qv_oxa_statistics.h absent: exposure conversion and embedded-metadata decoder left out")
endif()
