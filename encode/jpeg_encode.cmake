# The JPEG encoder's portable parts, in both builds: the encode task pool with its surface
# search and frame loads, and the EXIF insertion after the start-of-image marker.
add_library(qv_jpeg_tasks STATIC
  ${CMAKE_CURRENT_LIST_DIR}/encode_task_pool.cpp
  ${CMAKE_CURRENT_LIST_DIR}/jpeg_encoder_exif.cpp)
# Of the media SDK it reads only the declarations (the stand-in itself is a Windows folder).
qv_include_folders(qv_jpeg_tasks PUBLIC encode platform/vmq/vmq_sdk.h platform/vmq/vmq_sdk_jpeg.h)
target_link_libraries(qv_jpeg_tasks PUBLIC qv_exif)
