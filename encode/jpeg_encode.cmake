# The JPEG encoder's portable parts, in both builds: the encode task pool with its surface
# search and frame loads, and the EXIF insertion after the start-of-image marker.
add_library(qv_jpeg_tasks STATIC
  ${CMAKE_CURRENT_LIST_DIR}/encode_task_pool.cpp
  ${CMAKE_CURRENT_LIST_DIR}/jpeg_encoder_exif.cpp)
target_include_directories(qv_jpeg_tasks PUBLIC ${QV_INCLUDE_DIRS})
target_link_libraries(qv_jpeg_tasks PUBLIC qv_exif)
