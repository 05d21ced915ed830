# Includes point only down the layers (the table is in the script).
add_test(NAME include_directions
  COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/include_directions.sh ${PROJECT_SOURCE_DIR})

# The same check on a small tree of wrong includes beside allowed ones, so it is known to see
# them: each wrong one is reported, in file order, and the allowed file never.
add_test(NAME include_directions_sees_violations
  COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/include_directions.sh
    ${CMAKE_CURRENT_SOURCE_DIR}/data/include_directions)
set_tests_properties(include_directions_sees_violations PROPERTIES
  PASS_REGULAR_EXPRESSION "host/sdl/inside.cpp: includes src/widgets/widget_internal.h \\(layer host may not include layer widgets\\)
platform/gdi/up.cpp: includes src/display/region.h \\(layer gdi may not include layer display\\)
src/geometry/up.cpp: includes vyrel/widget.h \\(layer geometry may not include layer widgets\\)
"
  FAIL_REGULAR_EXPRESSION "down.cpp;all in order")
