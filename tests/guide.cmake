# The guide's own instructions, followed as a newcomer would: build examples/button in a scratch
# folder against an installed copy, and build the guide's smallest program with the pkg-config
# line README gives. Both must then run without LD_LIBRARY_PATH.
if(NOT VYREL_SANITIZE)
  add_test(NAME guide_instructions
    COMMAND ${CMAKE_COMMAND}
      -DBUILD_DIR=${PROJECT_BINARY_DIR}
      -DSOURCE_DIR=${PROJECT_SOURCE_DIR}
      -DWORK_DIR=${CMAKE_CURRENT_BINARY_DIR}/guide-work
      -DGENERATOR=${CMAKE_GENERATOR}
      -P ${CMAKE_CURRENT_SOURCE_DIR}/guide/check_guide.cmake)
  set_tests_properties(guide_instructions PROPERTIES TIMEOUT 300)
endif()
