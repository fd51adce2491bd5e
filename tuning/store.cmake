# The tuning store: camera parameter files, their nested containers, settings and driver pairs.
list(APPEND QV_TUNING_SOURCES
  ${CMAKE_CURRENT_SOURCE_DIR}/cpf_container.c
  ${CMAKE_CURRENT_SOURCE_DIR}/conf_blob.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/stat_store.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/cpf_store.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/cpf_store_settings.cpp)
