# The pseudo-terminal runner: the simulated controller behind a real pty, in real time.
# Included from sim/CMakeLists.txt.
find_package(Threads REQUIRED)
add_library(quensel_sim_pty ${CMAKE_CURRENT_LIST_DIR}/pty_runner.cpp)
# PtyPorts opens the pty through the system's own serial layer.
target_link_libraries(quensel_sim_pty PUBLIC quensel_sim quensel_platform_os Threads::Threads)
