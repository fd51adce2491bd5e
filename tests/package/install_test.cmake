# cmake -P: installs the build into WORK_DIR/prefix, builds examples/ against it both ways and
# checks what the example prints for the default tuning blob.
file(REMOVE_RECURSE ${WORK_DIR})
set(prefix ${WORK_DIR}/prefix)

function(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "failed (${rc}): ${ARGN}\n${out}\n${err}")
  endif()
  set(out "${out}" PARENT_SCOPE)
endfunction()

run(${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${prefix})
file(GLOB_RECURSE libs LIST_DIRECTORIES false RELATIVE ${prefix} ${prefix}/*libqvimaging.so*)
list(SORT libs)
message(STATUS "installed: ${libs}")
foreach(f qv/qv_mkn.h qv/qv_cmc.h qv/qv_api.h)
  if(NOT EXISTS ${prefix}/include/${f})
    message(FATAL_ERROR "header ${f} not installed")
  endif()
endforeach()
file(GLOB_RECURSE so_versioned ${prefix}/*libqvimaging.so.1.0.0)
file(GLOB_RECURSE so_link ${prefix}/*libqvimaging.so)
if(NOT so_versioned OR NOT so_link)
  message(FATAL_ERROR "libqvimaging.so and libqvimaging.so.1.0.0 expected, found: ${libs}")
endif()
find_program(READELF readelf)
if(READELF)
  run(${READELF} -d ${so_versioned})
  if(NOT out MATCHES "SONAME[^\n]*libqvimaging\\.so\\.1\\]")
    message(FATAL_ERROR "soname is not libqvimaging.so.1:\n${out}")
  endif()
endif()

# Nothing from the source or build tree may be reachable: only the prefix.
run(${CMAKE_COMMAND} -S ${SOURCE_DIR}/examples -B ${WORK_DIR}/cmake -G Ninja
    -DCMAKE_C_COMPILER=${C_COMPILER} -DCMAKE_PREFIX_PATH=${prefix} -DCMAKE_BUILD_TYPE=Release)
run(${CMAKE_COMMAND} --build ${WORK_DIR}/cmake)

get_filename_component(pc_dir ${so_link} DIRECTORY)
set(ENV{PKG_CONFIG_PATH} ${pc_dir}/pkgconfig)
run(pkg-config --cflags --libs qvimaging)
string(STRIP "${out}" flags)
separate_arguments(flags UNIX_COMMAND "${flags}")
run(${C_COMPILER} -std=c11 -Wall -Wextra -Werror ${SOURCE_DIR}/examples/makernote_example.c ${flags}
    -o ${WORK_DIR}/example_pc)

run(${BLOB_WRITER} ${WORK_DIR}/tuning.oxab)
set(ENV{LD_LIBRARY_PATH} ${pc_dir})
foreach(exe ${WORK_DIR}/cmake/qv_makernote_example ${WORK_DIR}/example_pc)
  run(${exe} ${WORK_DIR}/tuning.oxab)
  # The module name and Bayer order of the blob, and both records read back from the makernote.
  foreach(want "module: VMC13A 4208x3120 RGGB10 camera module" "bayer order: 1" "makernote: [0-9]+ bytes, valid"
               "\n1: +VMC13A 4208x3120 RGGB10 camera module\n" "\n2: +1\n")
    if(NOT out MATCHES "${want}")
      message(FATAL_ERROR "${exe}: expected '${want}' in:\n${out}")
    endif()
  endforeach()
  message(STATUS "${exe}:\n${out}")
endforeach()
