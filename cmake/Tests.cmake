# Every tests/**/*_test.cpp is its own test program with the shared test main, which gives it
# a QApplication on the offscreen platform and fresh XDG folders in a temporary directory.
file(GLOB_RECURSE QM_TEST_SUPPORT CONFIGURE_DEPENDS
  ${CMAKE_SOURCE_DIR}/tests/support/*.cpp ${CMAKE_SOURCE_DIR}/tests/support/*.h
  ${CMAKE_SOURCE_DIR}/tests/fixtures/*.cpp ${CMAKE_SOURCE_DIR}/tests/fixtures/*.h)
list(FILTER QM_TEST_SUPPORT EXCLUDE REGEX ".*/tests/support/test_main\\.cpp$")
list(FILTER QM_TEST_SUPPORT EXCLUDE REGEX ".*_test\\.cpp$")
add_library(qm_test_support STATIC ${QM_TEST_SUPPORT})
target_include_directories(qm_test_support PUBLIC ${CMAKE_SOURCE_DIR} ${CMAKE_SOURCE_DIR}/tests)
target_link_libraries(qm_test_support PUBLIC qm_app Qt6::Test GTest::gtest GTest::gmock)
target_compile_definitions(qm_test_support PUBLIC QM_SOURCE_DIR="${CMAKE_SOURCE_DIR}")

set(QM_TEST_ENV
  "QT_QPA_PLATFORM=offscreen"
  "ASAN_OPTIONS=detect_leaks=1:abort_on_error=0:detect_stack_use_after_return=0"
  "LSAN_OPTIONS=suppressions=${CMAKE_SOURCE_DIR}/tests/support/lsan.supp:print_suppressions=0"
  "UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1")

# qm_add_test(<name> SOURCES ... [LIBS ...] [ENV ...] [LABELS ...] [TIMEOUT s])
function(qm_add_test name)
  cmake_parse_arguments(T "" "TIMEOUT" "SOURCES;LIBS;ENV;LABELS" ${ARGN})
  add_executable(${name} ${T_SOURCES} ${CMAKE_SOURCE_DIR}/tests/support/test_main.cpp)
  target_link_libraries(${name} PRIVATE qm_test_support ${T_LIBS})
  qm_warnings(${name})
  add_test(NAME ${name} COMMAND ${name})
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 300)
  endif()
  set_tests_properties(${name} PROPERTIES ENVIRONMENT "${QM_TEST_ENV};${T_ENV}" TIMEOUT ${T_TIMEOUT})
  if(T_LABELS)
    set_tests_properties(${name} PROPERTIES LABELS "${T_LABELS}")
  endif()
endfunction()

file(GLOB_RECURSE QM_TEST_FILES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/*_test.cpp)
foreach(test_file IN LISTS QM_TEST_FILES)
  get_filename_component(test_name ${test_file} NAME_WE)
  qm_add_test(${test_name} SOURCES ${test_file})
endforeach()
