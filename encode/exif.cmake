# EXIF, multi-picture and marker-scan writers of the still road: portable, in both builds.
add_library(qv_exif STATIC
  ${CMAKE_CURRENT_LIST_DIR}/exif_writer.cpp
  ${CMAKE_CURRENT_LIST_DIR}/multi_picture.cpp
  ${CMAKE_CURRENT_LIST_DIR}/jpeg_markers.cpp)
qv_include_folders(qv_exif PUBLIC include encode)
target_link_libraries(qv_exif PUBLIC qv_common)
