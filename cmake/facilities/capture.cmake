# The H.264 test decoder (tests/fixtures/H264TestDecoder) uses FFmpeg's decoder directly.
if(NOT QM_TSAN AND NOT QM_FUZZ)
  pkg_check_modules(QM_TEST_AVCODEC REQUIRED IMPORTED_TARGET libavcodec libavutil)
  target_link_libraries(qm_test_support PUBLIC PkgConfig::QM_TEST_AVCODEC)
endif()
