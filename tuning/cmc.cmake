# Camera-module characterisation parser and the 3A library's private tuning records, the two
# readers of the tuning blob's records.
list(APPEND QV_TUNING_SOURCES
  ${CMAKE_CURRENT_SOURCE_DIR}/cmc_alloc.c
  ${CMAKE_CURRENT_SOURCE_DIR}/cmc_records.c
  ${CMAKE_CURRENT_SOURCE_DIR}/cmc_parser.c
  ${CMAKE_CURRENT_SOURCE_DIR}/cmc_deep_copy.c
  ${CMAKE_CURRENT_SOURCE_DIR}/oxa_tuning_records.c
  ${CMAKE_CURRENT_SOURCE_DIR}/oxa_tuning_records_defaults.c)
