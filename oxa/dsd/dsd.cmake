# Discrete scene detection: the run with its detectors, the document and barcode tests.
list(APPEND QV_OXA_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/dsd.c
  ${CMAKE_CURRENT_LIST_DIR}/dsd_detectors.c
  ${CMAKE_CURRENT_LIST_DIR}/dsd_document.c
  ${CMAKE_CURRENT_LIST_DIR}/dsd_barcode.c)
