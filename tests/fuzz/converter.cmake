# libFuzzer harness of the driver statistics converter.
qv_fuzz_instrumented(qv_statistics_converter)
qv_fuzz_harness(statistics_converter LIBS qv_statistics_converter_fuzz)
