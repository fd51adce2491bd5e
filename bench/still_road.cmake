# The still stream's stages on one 4208 x 3120 still: EXIF thumbnail downscale and encode, EXIF
# block, main encode at quality 98, insertion after SOI.
qv_add_benchmark(bench_still_road SOURCES ${CMAKE_CURRENT_LIST_DIR}/bench_still_road.cpp
                 ${PROJECT_SOURCE_DIR}/plugin/image_stream_sizes.cpp
                 LIBS qv_exif qv_jpeg_tasks qv_vmq_jpeg qv_pixel qv_common)
qv_include_folders(bench_still_road PRIVATE plugin/image_stream_sizes.h)
