# The 3A library's interface and handle, the table of the modules built into it, and what the
# statistics store reads of the tuning context.
set(QV_OXA_INTERFACE_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/oxa_interface.c
  ${CMAKE_CURRENT_LIST_DIR}/oxa_modules.c
  ${CMAKE_CURRENT_LIST_DIR}/statistics_context.c)
list(APPEND QV_OXA_SOURCES ${QV_OXA_INTERFACE_SOURCES})
# A handle or a record passed where another is expected must stop the build, not warn.
set_source_files_properties(${QV_OXA_INTERFACE_SOURCES} PROPERTIES COMPILE_OPTIONS
                            "-Werror=incompatible-pointer-types")
