# What a Windows build adds: self-contained executables, and GoogleTest built from source
# with the same compiler. Included from the top-level CMakeLists.txt.

# Quensel.exe and the test programs need no DLL that Windows does not ship.
add_link_options(-static -static-libgcc -static-libstdc++)
# Wide-character Windows API throughout; no ANSI calls by accident.
add_compile_definitions(UNICODE _UNICODE WIN32_LEAN_AND_MEAN NOMINMAX _WIN32_WINNT=0x0601)

# The Debian package googletest ships the sources; build them here, outside the project's
# warning flags, and let find_package(GTest) find these targets.
set(QUENSEL_GOOGLETEST_SOURCE_DIR /usr/src/googletest CACHE PATH "GoogleTest sources")
if(NOT EXISTS ${QUENSEL_GOOGLETEST_SOURCE_DIR}/CMakeLists.txt)
  message(FATAL_ERROR "GoogleTest sources not found in ${QUENSEL_GOOGLETEST_SOURCE_DIR} "
                      "(Debian package googletest)")
endif()
add_subdirectory(${CMAKE_CURRENT_LIST_DIR}/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
file(WRITE ${CMAKE_FIND_PACKAGE_REDIRECTS_DIR}/gtest-config.cmake
     "# GoogleTest is built from source in this tree (cmake/windows.cmake).\n")
