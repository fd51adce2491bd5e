# libFuzzer harness of the shading adaptor over its tuning and persisted inputs.
qv_fuzz_harness(sa_persisted LIBS qv_oxa_fuzz)
