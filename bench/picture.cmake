add_executable(picture-bench ${CMAKE_CURRENT_LIST_DIR}/picture_bench.cpp)
target_link_libraries(picture-bench PRIVATE kit_picture kit_widgets)
