# End-to-end programs: the X client that paints busy content and the time-stamp pattern, and the
# headless demo (`make run` without a display).
if(NOT QM_TSAN AND NOT QM_FUZZ)
  add_executable(qm-stamp-screen ${CMAKE_SOURCE_DIR}/tests/tools/stamp_screen_main.cpp)
  target_link_libraries(qm-stamp-screen PRIVATE qm_test_support)
  qm_warnings(qm-stamp-screen)

  add_executable(qm-headless ${CMAKE_SOURCE_DIR}/tests/tools/headless_main.cpp)
  target_link_libraries(qm-headless PRIVATE qm_test_support)
  qm_warnings(qm-headless)
  # The demo and the benchmarks start it from their own folder or the one above.
  add_dependencies(qm-headless qm-stamp-screen)
endif()

# The acceptance test starts the application and the content program from its own folder.
if(NOT QM_TSAN AND NOT QM_FUZZ AND TARGET app_acceptance_test)
  add_dependencies(app_acceptance_test quillimarch qm-stamp-screen)
endif()

# The stalled-viewer test paints its screen with the content program.
if(NOT QM_TSAN AND NOT QM_FUZZ AND TARGET stalled_viewer_test)
  add_dependencies(stalled_viewer_test qm-stamp-screen)
  # It compares the witness's picture rate alone and beside the stalled viewer: other tests
  # running meanwhile would load one window and not the other. Its readers are kept past the
  # stall bound and the slowest reads a keyframe at a few KB/s: minutes, not seconds.
  set_tests_properties(stalled_viewer_test PROPERTIES RUN_SERIAL TRUE TIMEOUT 900)
endif()

# The viewer's flood test bounds how soon a picture shows and how long the GUI thread's turns
# last while a host floods it: on its own, so that it measures the viewer and not the others.
if(NOT QM_TSAN AND NOT QM_FUZZ AND TARGET video_receiver_flood_test)
  set_tests_properties(video_receiver_flood_test PROPERTIES RUN_SERIAL TRUE)
endif()
