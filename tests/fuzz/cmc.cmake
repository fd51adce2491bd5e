# libFuzzer harnesses of the characterisation parser and of the private tuning records, and their
# seed writer (fuzz_cmc_seeds <corpus folder>). Included after qv_tuning_fuzz is defined.
foreach(h cmc_parse tuning_records)
  add_executable(fuzz_${h} ${CMAKE_CURRENT_LIST_DIR}/fuzz_${h}.cpp)
  qv_include_folders(fuzz_${h} PRIVATE include)
  target_compile_options(fuzz_${h} PRIVATE ${QV_FUZZ_FLAGS})
  target_link_libraries(fuzz_${h} PRIVATE qv_tuning_fuzz -fsanitize=fuzzer,address,undefined)
  add_dependencies(qv_fuzz_all fuzz_${h})
endforeach()

add_executable(fuzz_cmc_seeds ${CMAKE_CURRENT_LIST_DIR}/fuzz_cmc_parse.cpp
                              ${PROJECT_SOURCE_DIR}/tests/support/tuning_blob_writer.cpp)
target_compile_definitions(fuzz_cmc_seeds PRIVATE QV_FUZZ_REPLAY QV_FUZZ_SEEDS)
qv_include_folders(fuzz_cmc_seeds PRIVATE include)
target_include_directories(fuzz_cmc_seeds PRIVATE ${PROJECT_SOURCE_DIR}/tests)
target_link_libraries(fuzz_cmc_seeds PRIVATE qv_tuning)
add_dependencies(qv_fuzz_all fuzz_cmc_seeds)
