# The test X server fixture (tests/fixtures/TestXServer) talks to its server through xcb,
# and clicks through XTEST.
if(NOT QM_TSAN AND NOT QM_FUZZ)
  pkg_check_modules(QM_TEST_XCB REQUIRED IMPORTED_TARGET xcb xcb-randr xcb-xtest)
  target_link_libraries(qm_test_support PUBLIC PkgConfig::QM_TEST_XCB)
endif()
