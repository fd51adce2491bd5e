# libFuzzer harness of the white-balance and parameter-adaptor tuning.
qv_fuzz_harness(awb_tuning LIBS qv_oxa_fuzz)
