# libFuzzer harness of the focus module: its construction over tuning and persisted data, and a
# few runs.
qv_fuzz_harness(af_init SOURCES ${PROJECT_SOURCE_DIR}/tests/support/stats_generator.cpp LIBS qv_oxa_fuzz)
