# The simulated camera's frame: statistics only and with the 1080p NV12 render.
qv_add_benchmark(bench_sim_model SOURCES ${CMAKE_CURRENT_LIST_DIR}/bench_sim_model.cpp LIBS qv_sim_model)
target_compile_definitions(bench_sim_model PRIVATE QV_SCENE_DIR="${PROJECT_SOURCE_DIR}/sim/scenes")
