# The X client that paints busy content and the time-stamp pattern for end-to-end runs.
if(NOT QM_TSAN AND NOT QM_FUZZ)
  add_executable(qm-stamp-screen ${CMAKE_SOURCE_DIR}/tests/tools/stamp_screen_main.cpp)
  target_link_libraries(qm-stamp-screen PRIVATE qm_test_support)
  qm_warnings(qm-stamp-screen)
endif()
