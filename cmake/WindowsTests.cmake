# The tests of the Windows build (included by CMakeLists.txt when WIN32):
# GoogleTest built here from Debian's source, the test programs that hold
# for Windows, and ctest running them under Wine.

set(ZORVANE_GTEST_SOURCE /usr/src/googletest CACHE PATH "GoogleTest's source (Debian's googletest package)")
if(NOT EXISTS ${ZORVANE_GTEST_SOURCE}/CMakeLists.txt)
  message(FATAL_ERROR "No GoogleTest source in ${ZORVANE_GTEST_SOURCE}: install googletest (scripts/setup)")
endif()
set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
set(gtest_force_shared_crt ON CACHE BOOL "" FORCE)
add_subdirectory(${ZORVANE_GTEST_SOURCE} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL SYSTEM)

# The test files that hold on Windows. Left out, whole: what is about Linux
# alone (extended attributes and the Samba, Wine and ntfs-3g forms of the
# word, FUSE mounts, modes, FIFOs and sockets, io_uring, open-file-
# description locks, our own profile layer's file handling, ICU, POSIX
# paths) and what drives the programs through fork and exec. tests/win
# holds the Windows side's own tests, and a Windows form of the helpers.
set(ZORVANE_WIN_CORE_TESTS
  tests/sys/test_classes.cpp
  tests/sys/test_convert.cpp
  tests/sys/test_datetime.cpp
  tests/sys/test_parallel.cpp
  tests/sys/test_timeprecision.cpp
)
file(GLOB ZORVANE_WIN_OWN_TESTS CONFIGURE_DEPENDS tests/win/test_*.cpp)
list(FILTER ZORVANE_WIN_OWN_TESTS EXCLUDE REGEX "/test_cli_[^/]*\\.cpp$")
add_executable(test_core ${ZORVANE_WIN_CORE_TESTS} ${ZORVANE_WIN_OWN_TESTS} tests/win/TestUtil_win32.cpp)
target_include_directories(test_core PRIVATE tests)
target_compile_options(test_core PRIVATE ${ZORVANE_WARNINGS} -Wno-conversion)
target_link_libraries(test_core PRIVATE zorvane_core gtest gtest_main)

# Wine: its prefix in the build folder, no debug output, no window, and no
# offer to install Mono or Gecko on the first start.
set(ZORVANE_WINEPREFIX ${CMAKE_BINARY_DIR}/wineprefix)
set(ZORVANE_WINE_ENV "WINEPREFIX=${ZORVANE_WINEPREFIX};WINEDEBUG=-all;WINEDLLOVERRIDES=mscoree,mshtml=;DISPLAY=")

# Wine must start, or every test below fails with the reason: never a
# silent pass. The prefix is made here, once, before the tests use it.
add_test(NAME wine_start COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/tests/win/wine_start.sh "${ZORVANE_WINE}")
set_tests_properties(wine_start PROPERTIES ENVIRONMENT "${ZORVANE_WINE_ENV}" FIXTURES_SETUP wine TIMEOUT 180)

add_test(NAME core COMMAND test_core)
# One at a time in the prefix (also under ctest -j): the end-to-end test
# ends its wineserver, and every program of the prefix with it.
set_tests_properties(core PROPERTIES ENVIRONMENT "${ZORVANE_WINE_ENV}" FIXTURES_REQUIRED wine TIMEOUT 300
                     RESOURCE_LOCK wineprefix)

function(zorvane_cli_tests)
  file(GLOB sources CONFIGURE_DEPENDS tests/win/test_cli_*.cpp)
  add_executable(test_cli ${sources} tests/win/CliRun_win32.cpp tests/win/TestUtil_win32.cpp)
  target_include_directories(test_cli PRIVATE tests tests/cli)
  target_compile_options(test_cli PRIVATE ${ZORVANE_WARNINGS} -Wno-conversion
                         -include ${CMAKE_CURRENT_SOURCE_DIR}/tests/win/CliRunTypes.h)
  target_compile_definitions(test_cli PRIVATE ZORVANE_CLI_PATH="$<TARGET_FILE_NAME:zorvane-cli>")
  target_link_libraries(test_cli PRIVATE zorvane_cli gtest gtest_main)
  add_dependencies(test_cli zorvane-cli)
  # The program is found beside the test program, in the build folder.
  add_test(NAME cli COMMAND test_cli)
  set_tests_properties(cli PROPERTIES ENVIRONMENT "${ZORVANE_WINE_ENV}" FIXTURES_REQUIRED wine TIMEOUT 300
                       RESOURCE_LOCK wineprefix)

  # zorvane-cli.exe from end to end, its words changed and read by Wine's
  # own attrib.
  add_test(NAME cli_attrib COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/tests/win/cli_attrib.sh "${ZORVANE_WINE}"
           $<TARGET_FILE:zorvane-cli>)
  set_tests_properties(cli_attrib PROPERTIES ENVIRONMENT "${ZORVANE_WINE_ENV}" FIXTURES_REQUIRED wine TIMEOUT 300
                       RESOURCE_LOCK wineprefix)

  # Lists between this build and the Linux one, on the same files; skipped
  # where the Linux program is not given.
  set(ZORVANE_LINUX_CLI "" CACHE FILEPATH "The Linux build's zorvane-cli, for the test of lists between the builds")
  add_test(NAME cli_travel COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/tests/win/cli_travel.sh "${ZORVANE_WINE}"
           $<TARGET_FILE:zorvane-cli> "${ZORVANE_LINUX_CLI}")
  set_tests_properties(cli_travel PROPERTIES ENVIRONMENT "${ZORVANE_WINE_ENV}" FIXTURES_REQUIRED wine TIMEOUT 300
                       RESOURCE_LOCK wineprefix SKIP_RETURN_CODE 77)
endfunction()
