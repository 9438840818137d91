# The design system's extra targets.
if(NOT QM_TSAN AND NOT QM_FUZZ)
  # A plate at two scale factors: QT_SCALE_FACTOR must be set before the application exists, so
  # one program is registered twice with different environments.
  qm_add_test(plate_scale_1x SOURCES ${CMAKE_SOURCE_DIR}/tests/App/DesignSystem/plate_scale.cpp
              ENV QT_SCALE_FACTOR=1)
  add_test(NAME plate_scale_2x COMMAND plate_scale_1x)
  set_tests_properties(plate_scale_2x PROPERTIES ENVIRONMENT "${QM_TEST_ENV};QT_SCALE_FACTOR=2" TIMEOUT 300)

endif()

# Renders every component in light and dark to PNG files: design_gallery <folder>.
if(NOT QM_TSAN AND NOT QM_FUZZ)
  add_executable(design_gallery ${CMAKE_SOURCE_DIR}/tools/design_gallery.cpp)
  target_link_libraries(design_gallery PRIVATE qm_app)
  qm_warnings(design_gallery)
endif()
