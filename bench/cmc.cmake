# Reading the tuning blob once per start: the characterisation parse, its deep copies and the
# private tuning records, over the simulated camera's full-size tuning.
qv_add_benchmark(bench_cmc
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/bench_cmc.cpp ${PROJECT_SOURCE_DIR}/tests/support/tuning_blob_writer.cpp
  LIBS qv_tuning)
