# libFuzzer harness of the tuning store's walk of camera parameter files (nested containers,
# settings tree, driver pairs). Included after qv_tuning_fuzz is defined.
foreach(h cpf_walk)
  add_executable(fuzz_${h} ${CMAKE_CURRENT_LIST_DIR}/fuzz_${h}.cpp)
  qv_include_folders(fuzz_${h} PRIVATE include)
  target_compile_options(fuzz_${h} PRIVATE ${QV_FUZZ_FLAGS})
  target_link_libraries(fuzz_${h} PRIVATE qv_tuning_fuzz -fsanitize=fuzzer,address,undefined)
  add_dependencies(qv_fuzz_all fuzz_${h})
endforeach()
