# libFuzzer harness of the exposure module's tuning and persisted inputs.
qv_fuzz_harness(ae_inputs LIBS qv_oxa_fuzz)
