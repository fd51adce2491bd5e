# EXIF block build and insertion for a 4208 x 3120 still.
qv_add_benchmark(bench_exif SOURCES ${CMAKE_CURRENT_LIST_DIR}/bench_exif.cpp LIBS qv_exif)
