# NVM calibration: the library layout parser and writer, and the vendor-layout conversions.
list(APPEND QV_TUNING_SOURCES
  ${CMAKE_CURRENT_SOURCE_DIR}/nvm_crc.c
  ${CMAKE_CURRENT_SOURCE_DIR}/nvm_parse.c
  ${CMAKE_CURRENT_SOURCE_DIR}/nvm_write.c
  ${CMAKE_CURRENT_SOURCE_DIR}/nvm_vendor.c
  ${CMAKE_CURRENT_SOURCE_DIR}/nvm_brn.c
  ${CMAKE_CURRENT_SOURCE_DIR}/nvm_tal1.c
  ${CMAKE_CURRENT_SOURCE_DIR}/nvm_samsung.c
  ${CMAKE_CURRENT_SOURCE_DIR}/nvm_layouts.c)
