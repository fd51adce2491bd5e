# The parameter buffer read into the model's ISP settings (portable): the simulated driver applies
# what the engine sends with it. Of the stand-in it reads only the block layout.
add_library(qv_sim_isp_settings STATIC ${CMAKE_CURRENT_LIST_DIR}/isp_settings_from_buffer.cpp)
qv_include_folders(qv_sim_isp_settings PUBLIC include sim/isp_settings_from_buffer.h platform/wex/wex_blocks.h)
target_link_libraries(qv_sim_isp_settings PUBLIC qv_sim_model qv_isp_buffer)
