# libFuzzer harness of the white-balance and parameter-adaptor tuning. Included after
# qv_tuning_fuzz is defined.
qv_fuzz_instrumented(qv_oxa_maths)
qv_fuzz_instrumented(qv_oxa)
target_link_libraries(qv_oxa_maths_fuzz PUBLIC qv_common_fuzz)
target_link_libraries(qv_oxa_fuzz PUBLIC qv_oxa_maths_fuzz qv_tuning_fuzz)
foreach(h awb_tuning)
  add_executable(fuzz_${h} ${CMAKE_CURRENT_LIST_DIR}/fuzz_${h}.cpp)
  target_include_directories(fuzz_${h} PRIVATE ${QV_INCLUDE_DIRS})
  target_compile_options(fuzz_${h} PRIVATE ${QV_FUZZ_FLAGS})
  target_link_libraries(fuzz_${h} PRIVATE qv_oxa_fuzz -fsanitize=fuzzer,address,undefined)
  add_dependencies(qv_fuzz_all fuzz_${h})
endforeach()
