# Benchmarks of the tuning store.
qv_add_benchmark(bench_cpf_store SOURCES bench_cpf_store.cpp ${PROJECT_SOURCE_DIR}/tests/support/cpf_writer.cpp
                 LIBS qv_tuning)
