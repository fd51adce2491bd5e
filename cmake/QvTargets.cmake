# Helpers shared by every folder: portable library targets, test executables, benchmarks.

# Include folders. Sources spell their includes from the tree root ("tuning/container.h"), but no
# target gets the root itself, which would let it reach every folder: each folder gets a view in
# the build tree, a directory that holds only a link to that folder, and a target's include path
# holds its own views and those its links carry (PUBLIC and INTERFACE). A target that links no
# library of a folder cannot reach the folder's headers; the layer test checks the order.
#   qv_include_folders(<target> PUBLIC|PRIVATE|INTERFACE <folder>...)
# A folder is named from the root ("tuning", "oxa/maths"), or is one header where a target may
# reach nothing else of its folder; "include" is the public C interface ("qv/qv_api.h").
set(QV_VIEWS_DIR ${CMAKE_BINARY_DIR}/include_views)
function(qv_include_folders target scope)
  set(dirs "")
  foreach(folder ${ARGN})
    if(folder STREQUAL "include")
      list(APPEND dirs ${PROJECT_SOURCE_DIR}/include)
      continue()
    endif()
    if(NOT EXISTS ${PROJECT_SOURCE_DIR}/${folder})
      message(FATAL_ERROR "qv_include_folders(${target}): no ${folder} in the tree")
    endif()
    string(REPLACE "/" "." key ${folder})
    set(view ${QV_VIEWS_DIR}/${key})
    get_filename_component(parent ${view}/${folder} DIRECTORY)
    file(MAKE_DIRECTORY ${parent})
    file(CREATE_LINK ${PROJECT_SOURCE_DIR}/${folder} ${view}/${folder} SYMBOLIC)
    list(APPEND dirs ${view})
  endforeach()
  target_include_directories(${target} ${scope} ${dirs})
endfunction()

# The tree root for every target is gone; a fragment still naming it fails here, not at compile time.
function(qv_include_dirs_gone variable access)
  if(access MATCHES "READ")
    message(FATAL_ERROR "QV_INCLUDE_DIRS is gone: declare the target's include folders with qv_include_folders")
  endif()
endfunction()
variable_watch(QV_INCLUDE_DIRS qv_include_dirs_gone)

# A portable imaging library: static, exporting its qv_* functions from whatever links it
# into a shared module (libqvimaging.so natively, VemorCameraPlugin64.dll on Windows).
# FOLDERS: the library's own folders, which it offers to what links it.
function(qv_portable_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS;FOLDERS" ${ARGN})
  add_library(${name} STATIC ${ARG_SOURCES})
  qv_include_folders(${name} PUBLIC include ${ARG_FOLDERS})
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
  # A test sees the public C interface, the test helpers ("support/..." or "tests/...") and
  # whatever it links.
  qv_include_folders(${name} PRIVATE include tests)
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests)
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
