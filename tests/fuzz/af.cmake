# libFuzzer harness of the focus module: its construction over tuning and persisted data, and a
# few runs. Included after qv_tuning_fuzz is defined.
qv_fuzz_instrumented(qv_oxa_maths)
qv_fuzz_instrumented(qv_oxa)
target_link_libraries(qv_oxa_maths_fuzz PUBLIC qv_common_fuzz)
target_link_libraries(qv_oxa_fuzz PUBLIC qv_tuning_fuzz qv_oxa_maths_fuzz)
add_executable(fuzz_af_init ${CMAKE_CURRENT_LIST_DIR}/fuzz_af_init.cpp
                            ${PROJECT_SOURCE_DIR}/tests/support/stats_generator.cpp)
target_include_directories(fuzz_af_init PRIVATE ${QV_INCLUDE_DIRS} ${PROJECT_SOURCE_DIR}/tests)
target_compile_options(fuzz_af_init PRIVATE ${QV_FUZZ_FLAGS})
target_link_libraries(fuzz_af_init PRIVATE qv_oxa_fuzz -fsanitize=fuzzer,address,undefined)
add_dependencies(qv_fuzz_all fuzz_af_init)
