# Tests of the EXIF, multi-picture and marker-scan writers (both builds).
qv_add_test(encode_exif_writer_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/exif_writer_test.cpp LIBS qv_exif)
qv_add_test(encode_multi_picture_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/multi_picture_test.cpp LIBS qv_exif)
qv_add_test(encode_jpeg_markers_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/jpeg_markers_test.cpp LIBS qv_exif)
if(NOT QV_WINDOWS)
  # exiftool, exiv2, cjpeg and djpeg read what the writers produce; native only.
  qv_add_test(encode_exif_tools_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/exif_tools_test.cpp LIBS qv_exif)
endif()
# Replays the seeds and kept crash inputs of the EXIF-writer and marker-scan harnesses.
qv_add_fuzz_replay_test(encode_fuzz_replay_test HARNESSES exif_write jpeg_markers LIBS qv_exif)
