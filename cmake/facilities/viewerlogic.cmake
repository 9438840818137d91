# The arrival log is shared between the receive thread and the GUI thread: run its thread test
# under ThreadSanitizer too (it needs no Qt).
if(QM_TSAN)
  find_package(GTest REQUIRED)
  add_executable(arrival_log_tsan
    ${CMAKE_SOURCE_DIR}/tests/App/VideoReceiver/arrival_log_threads_test.cpp
    ${CMAKE_SOURCE_DIR}/App/VideoReceiver/ArrivalLog.cpp)
  target_include_directories(arrival_log_tsan PRIVATE ${CMAKE_SOURCE_DIR})
  target_compile_options(arrival_log_tsan PRIVATE -fsanitize=thread -g)
  target_link_options(arrival_log_tsan PRIVATE -fsanitize=thread)
  target_link_libraries(arrival_log_tsan PRIVATE GTest::gtest GTest::gtest_main Threads::Threads)
  set_target_properties(arrival_log_tsan PROPERTIES AUTOMOC OFF)
  add_test(NAME arrival_log_tsan COMMAND arrival_log_tsan)
endif()
