# libFuzzer harness of the embedded-metadata decoder and the exposure conversions, and its seed
# writer (fuzz_emd_seeds <corpus folder>, the same source built as a program). Included after
# qv_tuning_fuzz is defined.
# Built with the library sources (tuning/exposure.cmake), once their headers are in the tree.
if(EXISTS ${PROJECT_SOURCE_DIR}/include/qv/qv_cmc.h AND EXISTS ${PROJECT_SOURCE_DIR}/include/qv/qv_oxa_statistics.h)
  foreach(h emd_decode)
    add_executable(fuzz_${h} ${CMAKE_CURRENT_LIST_DIR}/fuzz_${h}.cpp)
    qv_include_folders(fuzz_${h} PRIVATE include)
    target_compile_options(fuzz_${h} PRIVATE ${QV_FUZZ_FLAGS})
    target_link_libraries(fuzz_${h} PRIVATE qv_tuning_fuzz -fsanitize=fuzzer,address,undefined)
    add_dependencies(qv_fuzz_all fuzz_${h})
  endforeach()

  add_executable(fuzz_emd_seeds ${CMAKE_CURRENT_LIST_DIR}/fuzz_emd_decode.cpp)
  target_compile_definitions(fuzz_emd_seeds PRIVATE QV_EMD_WRITE_SEEDS)
  qv_include_folders(fuzz_emd_seeds PRIVATE include)
  add_dependencies(qv_fuzz_all fuzz_emd_seeds)
endif()
