# Benchmarks of tuning/.
qv_add_benchmark(bench_makernote SOURCES bench_makernote.cpp LIBS qv_tuning)
