# Helpers shared by every folder: portable library targets, test executables, benchmarks.

set(QV_INCLUDE_DIRS ${PROJECT_SOURCE_DIR}/include ${PROJECT_SOURCE_DIR})

# A portable imaging library: static, exporting its qv_* functions from whatever links it
# into a shared module (libqvimaging.so natively, VemorCameraPlugin64.dll on Windows).
function(qv_portable_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_library(${name} STATIC ${ARG_SOURCES})
  target_include_directories(${name} PUBLIC ${QV_INCLUDE_DIRS})
  target_compile_definitions(${name} PRIVATE QV_BUILDING_LIBRARY)
  # C converts between unrelated pointer types with a mere warning; here that is always a fault.
  target_compile_options(${name} PRIVATE $<$<COMPILE_LANGUAGE:C>:-Werror=incompatible-pointer-types>)
  if(NOT QV_WINDOWS)
    set_target_properties(${name} PROPERTIES C_VISIBILITY_PRESET hidden CXX_VISIBILITY_PRESET hidden
                                             VISIBILITY_INLINES_HIDDEN ON)
    target_link_libraries(${name} PUBLIC m)
  endif()
  if(ARG_DEPS)
    target_link_libraries(${name} PUBLIC ${ARG_DEPS})
  endif()
  set_property(GLOBAL APPEND PROPERTY QV_IMAGING_LIBS ${name})
endfunction()

# The whole-archive link of every portable library, for the shared modules.
function(qv_link_imaging_libs target)
  get_property(libs GLOBAL PROPERTY QV_IMAGING_LIBS)
  if(libs)
    target_link_libraries(${target} PRIVATE "-Wl,--whole-archive" ${libs} "-Wl,--no-whole-archive")
    foreach(lib ${libs})
      target_include_directories(${target} PRIVATE $<TARGET_PROPERTY:${lib},INTERFACE_INCLUDE_DIRECTORIES>)
    endforeach()
  endif()
endfunction()

if(QV_WINDOWS)
  set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  set(gtest_force_shared_crt ON CACHE BOOL "" FORCE)
  add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
  set(QV_WINEPREFIX ${CMAKE_BINARY_DIR}/wineprefix)
  set(QV_WINE_ENV
      "WINEPREFIX=${QV_WINEPREFIX}" "WINEARCH=win64" "WINEDEBUG=-all"
      "WINEDLLOVERRIDES=mscoree,mshtml=")
else()
  find_package(GTest REQUIRED)
endif()

# One test executable = one ctest entry. On Windows it runs under wine64 in the project prefix.
function(qv_add_test name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS;FIXTURES;LABELS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_include_directories(${name} PRIVATE ${QV_INCLUDE_DIRS} ${PROJECT_SOURCE_DIR}/tests)
  if(QV_WINDOWS)
    target_link_libraries(${name} PRIVATE ${ARG_LIBS} qv_wine_test_main gtest)
  else()
    target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest_main GTest::gtest)
  endif()
  add_test(NAME ${name} COMMAND ${name})
  set_tests_properties(${name} PROPERTIES TIMEOUT 300)
  if(QV_WINDOWS)
    set_tests_properties(${name} PROPERTIES ENVIRONMENT "${QV_WINE_ENV}")
  endif()
  if(ARG_FIXTURES)
    set_tests_properties(${name} PROPERTIES FIXTURES_REQUIRED "${ARG_FIXTURES}")
  endif()
  if(ARG_LABELS)
    set_tests_properties(${name} PROPERTIES LABELS "${ARG_LABELS}")
  endif()
endfunction()

# A command under Wine that is not a test target (regsvr32 and the like).
function(qv_add_wine_command_test name)
  cmake_parse_arguments(ARG "" "" "COMMAND;FIXTURES_SETUP;FIXTURES_CLEANUP;FIXTURES_REQUIRED" ${ARGN})
  add_test(NAME ${name} COMMAND ${CMAKE_CROSSCOMPILING_EMULATOR} ${ARG_COMMAND})
  set_tests_properties(${name} PROPERTIES ENVIRONMENT "${QV_WINE_ENV}" TIMEOUT 120)
  foreach(kind SETUP CLEANUP REQUIRED)
    if(ARG_FIXTURES_${kind})
      set_tests_properties(${name} PROPERTIES FIXTURES_${kind} "${ARG_FIXTURES_${kind}}")
    endif()
  endforeach()
endfunction()

# Windows path of a build artefact as Wine sees it (drive Z: is the Unix root).
function(qv_wine_path out unix_path)
  string(REPLACE "/" "\\" p "${unix_path}")
  set(${out} "Z:${p}" PARENT_SCOPE)
endfunction()

# A test that replays the seed corpus and the kept crash inputs of the named fuzz harnesses
# (tests/fuzz/{corpus,regressions}/<harness>/*) through them, in every build. The inputs are
# embedded at configure time, so the Windows tests need no files beside them.
function(qv_add_fuzz_replay_test name)
  cmake_parse_arguments(ARG "" "" "HARNESSES;LIBS" ${ARGN})
  set(dir ${PROJECT_SOURCE_DIR}/tests/fuzz)
  set(QV_FUZZ_INPUTS "")
  set(QV_FUZZ_DECLS "")
  set(QV_FUZZ_TABLE "")
  set(sources "")
  foreach(h ${ARG_HARNESSES})
    file(GLOB found CONFIGURE_DEPENDS ${dir}/corpus/${h}/* ${dir}/regressions/${h}/*)
    foreach(f ${found})
      file(READ ${f} hex HEX)
      string(REGEX REPLACE "(..)" "0x\\1," bytes "${hex}")
      file(RELATIVE_PATH rel ${dir} ${f})
      string(APPEND QV_FUZZ_INPUTS "    {\"${h}\", \"${rel}\", {${bytes}}},\n")
      set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${f})
    endforeach()
    string(APPEND QV_FUZZ_DECLS "int qv_fuzz_${h}(const uint8_t* data, size_t size);\n")
    string(APPEND QV_FUZZ_TABLE "        {\"${h}\", qv_fuzz_${h}},\n")
    list(APPEND sources ${dir}/fuzz_${h}.cpp)
  endforeach()
  set(generated ${CMAKE_CURRENT_BINARY_DIR}/${name}_inputs.cpp)
  configure_file(${PROJECT_SOURCE_DIR}/tests/support/fuzz_replay_inputs.cpp.in ${generated} @ONLY)
  qv_add_test(${name}
    SOURCES ${PROJECT_SOURCE_DIR}/tests/support/fuzz_replay_test.cpp ${generated} ${sources}
    LIBS ${ARG_LIBS})
  target_compile_definitions(${name} PRIVATE QV_FUZZ_REPLAY)
  target_include_directories(${name} PRIVATE ${dir} ${PROJECT_SOURCE_DIR}/tests/support)
endfunction()
