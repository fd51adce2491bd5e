# libFuzzer harness of the video stabiliser and the corner converter.
qv_fuzz_instrumented(qv_dvs)
target_link_libraries(qv_dvs_fuzz PUBLIC qv_oxa_fuzz qv_tuning_fuzz qv_common_fuzz)
qv_fuzz_harness(dvs_inputs LIBS qv_dvs_fuzz)
