add_executable(ui-bench ${CMAKE_CURRENT_LIST_DIR}/ui_bench.cpp)
target_link_libraries(ui-bench PRIVATE vantorel_app)
