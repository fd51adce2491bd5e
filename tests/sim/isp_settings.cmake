# The parameter buffer read into the model's ISP settings, in both builds.
qv_add_test(sim_isp_settings_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/isp_settings_from_buffer_test.cpp
            LIBS qv_sim_isp_settings)
