# The diagnostics hub's tallies are written from many threads: run its thread test under
# ThreadSanitizer. Qt is linked but not instrumented; the test makes no cross-thread Qt calls.
if(QM_TSAN)
  find_package(Qt6 REQUIRED COMPONENTS Core)
  find_package(GTest REQUIRED)
  add_executable(diagnostics_threads_tsan
    ${CMAKE_SOURCE_DIR}/tests/App/Diagnostics/diagnostics_threads_test.cpp
    ${CMAKE_SOURCE_DIR}/App/Diagnostics/Diagnostics.h
    ${CMAKE_SOURCE_DIR}/App/Diagnostics/Diagnostics.cpp
    ${CMAKE_SOURCE_DIR}/Platform/Async/Clock.cpp
    ${CMAKE_SOURCE_DIR}/Platform/Async/MainThread.cpp)
  target_include_directories(diagnostics_threads_tsan PRIVATE ${CMAKE_SOURCE_DIR})
  target_compile_options(diagnostics_threads_tsan PRIVATE -fsanitize=thread -g)
  target_link_options(diagnostics_threads_tsan PRIVATE -fsanitize=thread)
  target_link_libraries(diagnostics_threads_tsan PRIVATE Qt6::Core GTest::gtest GTest::gtest_main Threads::Threads)
  set_target_properties(diagnostics_threads_tsan PROPERTIES AUTOMOC ON)
  add_test(NAME diagnostics_threads_tsan COMMAND diagnostics_threads_tsan)
  set_tests_properties(diagnostics_threads_tsan PROPERTIES ENVIRONMENT "TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1")
endif()
