# A host returning from main while animations are listed, one process per order of leaving.
add_executable(animate_exit ${CMAKE_CURRENT_SOURCE_DIR}/animate_exit/main.cpp)
target_link_libraries(animate_exit PRIVATE vyrel)
foreach(scenario display-deleted static-host engine-running)
  add_test(NAME animate_exit_${scenario} COMMAND animate_exit ${scenario})
  set_tests_properties(animate_exit_${scenario} PROPERTIES TIMEOUT 60
    PASS_REGULAR_EXPRESSION "returning with [0-9]+ animation threads listed"
    FAIL_REGULAR_EXPRESSION "ERROR: AddressSanitizer|runtime error|double free|invalid pointer|LeakSanitizer")
endforeach()
