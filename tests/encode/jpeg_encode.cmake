# Tests of the JPEG encoder's portable parts: task pool, frame loads, EXIF insertion (both builds).
qv_add_test(encode_task_pool_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/encode_task_pool_test.cpp LIBS qv_jpeg_tasks)
qv_add_test(encode_jpeg_encoder_session_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/jpeg_encoder_session_test.cpp
            LIBS qv_vmq_jpeg_session LABELS threads)
