# The routing core is shared by encoder threads, the send queue and the GUI thread: run its
# thread test under ThreadSanitizer. Qt is linked but not instrumented; the test uses plain
# threads and makes no cross-thread Qt calls.
if(QM_TSAN)
  find_package(Qt6 REQUIRED COMPONENTS Core)
  find_package(QCoro6 REQUIRED COMPONENTS Core)
  find_package(GTest REQUIRED)
  add_executable(broadcast_routing_tsan
    ${CMAKE_SOURCE_DIR}/tests/App/Broadcast/broadcast_routing_threads_test.cpp
    ${CMAKE_SOURCE_DIR}/App/Broadcast/BroadcastRouter.cpp
    ${CMAKE_SOURCE_DIR}/App/Diagnostics/Diagnostics.h
    ${CMAKE_SOURCE_DIR}/App/Diagnostics/Diagnostics.cpp
    ${CMAKE_SOURCE_DIR}/Platform/Net/PeerId.cpp
    ${CMAKE_SOURCE_DIR}/Platform/Async/Clock.cpp
    ${CMAKE_SOURCE_DIR}/Platform/Async/MainThread.cpp
    ${CMAKE_SOURCE_DIR}/Platform/Async/SerialQueue.cpp)
  target_include_directories(broadcast_routing_tsan PRIVATE ${CMAKE_SOURCE_DIR})
  target_compile_options(broadcast_routing_tsan PRIVATE -fsanitize=thread -g)
  target_link_options(broadcast_routing_tsan PRIVATE -fsanitize=thread)
  target_link_libraries(broadcast_routing_tsan PRIVATE Qt6::Core QCoro6::Core GTest::gtest GTest::gtest_main Threads::Threads)
  set_target_properties(broadcast_routing_tsan PROPERTIES AUTOMOC ON)
  add_test(NAME broadcast_routing_tsan COMMAND broadcast_routing_tsan)
  set_tests_properties(broadcast_routing_tsan PROPERTIES ENVIRONMENT "TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1")
endif()
