# The video layer over a device: the video device, context and processor, whose pixel work is
# the runtime stand-in's.
target_sources(qv_soft_d3d11 PRIVATE ${CMAKE_CURRENT_LIST_DIR}/video_device.cpp ${CMAKE_CURRENT_LIST_DIR}/video_context.cpp
               ${CMAKE_CURRENT_LIST_DIR}/video_processor.cpp)
target_link_libraries(qv_soft_d3d11 PUBLIC qv_vmq_vpp_kernels d3d11)
