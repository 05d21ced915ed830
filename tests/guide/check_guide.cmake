# Follows docs/guide.md: install, copy examples/button elsewhere, configure it with
# CMAKE_PREFIX_PATH, build and run it; then build the guide's first program with README's
# pkg-config line (run path included) and run it.
file(REMOVE_RECURSE ${WORK_DIR})
set(prefix ${WORK_DIR}/prefix)
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${prefix}
  RESULT_VARIABLE rc OUTPUT_QUIET)
if(rc)
  message(FATAL_ERROR "install failed: ${rc}")
endif()

file(COPY ${SOURCE_DIR}/examples/button DESTINATION ${WORK_DIR})
set(button ${WORK_DIR}/button)
execute_process(COMMAND ${CMAKE_COMMAND} -S ${button} -B ${button}/build -G ${GENERATOR}
  -DCMAKE_PREFIX_PATH=${prefix} RESULT_VARIABLE rc OUTPUT_QUIET)
if(rc)
  message(FATAL_ERROR "button: configure failed")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} --build ${button}/build RESULT_VARIABLE rc OUTPUT_QUIET)
if(rc)
  message(FATAL_ERROR "button: build failed")
endif()
execute_process(COMMAND ${button}/build/button ${button} RESULT_VARIABLE rc
  OUTPUT_VARIABLE said)
message(STATUS "button: ${said}")
if(rc)
  message(FATAL_ERROR "button: run failed: ${rc}")
endif()

# The first program of the guide, taken from the guide itself.
file(READ ${SOURCE_DIR}/docs/guide.md guide)
string(FIND "${guide}" "## The smallest program" at)
string(SUBSTRING "${guide}" ${at} -1 guide)
string(FIND "${guide}" "```cpp\n" begin)
math(EXPR begin "${begin} + 7")
string(SUBSTRING "${guide}" ${begin} -1 guide)
string(FIND "${guide}" "```" end)
string(SUBSTRING "${guide}" 0 ${end} program)
file(WRITE ${WORK_DIR}/hello.cpp "${program}")

find_program(PKG_CONFIG pkg-config REQUIRED)
find_file(pcfile vyrel.pc PATHS ${prefix} PATH_SUFFIXES lib/pkgconfig lib64/pkgconfig
  NO_DEFAULT_PATH REQUIRED)
get_filename_component(pcdir ${pcfile} DIRECTORY)
set(ENV{PKG_CONFIG_PATH} ${pcdir})
execute_process(COMMAND ${PKG_CONFIG} --cflags --libs vyrel OUTPUT_VARIABLE flags
  OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE rc)
execute_process(COMMAND ${PKG_CONFIG} --variable=libdir vyrel OUTPUT_VARIABLE libdir
  OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE rc2)
if(rc OR rc2)
  message(FATAL_ERROR "pkg-config failed")
endif()
separate_arguments(flags UNIX_COMMAND "${flags}")
execute_process(COMMAND c++ -std=c++20 ${WORK_DIR}/hello.cpp ${flags} -Wl,-rpath,${libdir}
  -o ${WORK_DIR}/hello RESULT_VARIABLE rc)
if(rc)
  message(FATAL_ERROR "the smallest program did not build")
endif()
execute_process(COMMAND ${WORK_DIR}/hello WORKING_DIRECTORY ${WORK_DIR} RESULT_VARIABLE rc)
if(rc OR NOT EXISTS ${WORK_DIR}/hello.png)
  message(FATAL_ERROR "the smallest program failed: ${rc}")
endif()
message(STATUS "the smallest program ran")
