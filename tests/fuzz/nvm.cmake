# libFuzzer harnesses of the NVM parser and of the vendor-layout conversions, and their seed
# writer (fuzz_nvm_seeds <corpus folder>). Included after qv_tuning_fuzz is defined.
foreach(h nvm_parse nvm_convert)
  add_executable(fuzz_${h} ${CMAKE_CURRENT_LIST_DIR}/fuzz_${h}.cpp)
  qv_include_folders(fuzz_${h} PRIVATE include)
  target_compile_options(fuzz_${h} PRIVATE ${QV_FUZZ_FLAGS})
  target_link_libraries(fuzz_${h} PRIVATE qv_tuning_fuzz -fsanitize=fuzzer,address,undefined)
  add_dependencies(qv_fuzz_all fuzz_${h})
endforeach()

add_executable(fuzz_nvm_seeds ${CMAKE_CURRENT_LIST_DIR}/fuzz_nvm_seeds.cpp
                              ${PROJECT_SOURCE_DIR}/tests/support/nvm_builder.cpp)
qv_include_folders(fuzz_nvm_seeds PRIVATE include)
target_include_directories(fuzz_nvm_seeds PRIVATE ${PROJECT_SOURCE_DIR}/tests)
add_dependencies(qv_fuzz_all fuzz_nvm_seeds)
