# Tests of the SDL host kit. The upload logic needs neither SDL nor a display, so its test is
# built (and run under ThreadSanitizer) everywhere; the window test needs the kit and Xvfb.
if(TARGET host_sdl_upload_test)
  target_sources(host_sdl_upload_test PRIVATE ${PROJECT_SOURCE_DIR}/host/sdl/surface_presenter.cpp)
endif()

# The core must never depend on SDL; the kit must, which shows the check can see it.
set(kit_library "")
if(TARGET vyrel-host-sdl)
  set(kit_library -DKIT=$<TARGET_FILE:vyrel-host-sdl>)
endif()
add_test(NAME core_links_no_sdl
  COMMAND ${CMAKE_COMMAND} -DCORE=$<TARGET_FILE:vyrel> ${kit_library}
    -P ${CMAKE_CURRENT_SOURCE_DIR}/host_sdl/no_sdl_in_core.cmake)

if(TARGET vyrel-host-sdl)
  # Linked to the shared core, as every host is: the kit and the test must share one library.
  add_executable(host_sdl_window ${CMAKE_CURRENT_SOURCE_DIR}/host_sdl/window_test.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/host_sdl/sdl_input.cpp ${CMAKE_CURRENT_SOURCE_DIR}/host_sdl/xvfb.cpp)
  target_link_libraries(host_sdl_window PRIVATE vyrel-host-sdl vyrel PkgConfig::VY_SDL2
    GTest::gtest_main)
  target_include_directories(host_sdl_window PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/host_sdl
    ${PROJECT_SOURCE_DIR})
  target_compile_definitions(host_sdl_window PRIVATE
    VYREL_TEST_OUTPUT="${CMAKE_CURRENT_BINARY_DIR}/host_sdl-out")
  # SDL, X11 and Mesa keep allocations to process exit; the file names only their libraries.
  gtest_discover_tests(host_sdl_window DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 180
    ENVIRONMENT "LSAN_OPTIONS=suppressions=${CMAKE_CURRENT_SOURCE_DIR}/host_sdl/lsan.supp:print_suppressions=0")
endif()
