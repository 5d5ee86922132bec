# The data file's profile reader/writer on Linux: reads and atomic replacement of zlk.ini.
# Kept apart from the other Linux layers; included from this folder's CMakeLists.txt.
add_library(quensel_profile_linux ${CMAKE_CURRENT_LIST_DIR}/linux_profile_file.cpp)
target_link_libraries(quensel_profile_linux PUBLIC quensel_platform_api PRIVATE quensel_data)
