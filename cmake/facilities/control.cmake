# The input tests play other X clients (a second master pointer, a window manager) through
# XTest and XInput directly.
if(NOT QM_TSAN AND NOT QM_FUZZ)
  pkg_check_modules(QM_TEST_XINPUT REQUIRED IMPORTED_TARGET xcb-xtest xcb-xinput)
  target_link_libraries(x11_input_test PRIVATE PkgConfig::QM_TEST_XINPUT)
endif()
