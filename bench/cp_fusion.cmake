# The computational-photography stand-in's merges on the camera model's frames, beside OpenCV's
# exposure fusion (its photo module) on the same frames.
qv_add_benchmark(bench_cp_fusion SOURCES ${CMAKE_CURRENT_LIST_DIR}/bench_cp_fusion.cpp LIBS qv_cp_core qv_sim_model)
target_compile_definitions(bench_cp_fusion PRIVATE QV_SCENE_DIR="${PROJECT_SOURCE_DIR}/sim/scenes")
if(OpenCV_FOUND AND TARGET opencv_photo)
  target_compile_definitions(bench_cp_fusion PRIVATE QV_HAVE_OPENCV_PHOTO=1)
  target_link_libraries(bench_cp_fusion PRIVATE opencv_photo)
endif()
