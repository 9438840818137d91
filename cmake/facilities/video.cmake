# The frame-check fuzzer: libFuzzer with ASan and UBSan, built with clang in the QM_FUZZ build.
# It compiles the frame check, the format and the hand-made test stream itself, and decodes
# with FFmpeg.
if(QM_FUZZ)
  find_package(Qt6 REQUIRED COMPONENTS Core Gui)
  pkg_check_modules(QM_FUZZ_AVCODEC REQUIRED IMPORTED_TARGET libavcodec libavutil)
  add_executable(frame_check_fuzz
    ${CMAKE_SOURCE_DIR}/tests/fuzz/frame_check_fuzz.cpp
    ${CMAKE_SOURCE_DIR}/tests/fixtures/TinyH264.cpp
    ${CMAKE_SOURCE_DIR}/Platform/Video/AccessUnit.cpp
    ${CMAKE_SOURCE_DIR}/Platform/Video/H264Decoder.cpp
    ${CMAKE_SOURCE_DIR}/Platform/Video/SpsParser.cpp
    ${CMAKE_SOURCE_DIR}/Platform/Video/VideoFormat.cpp)
  target_include_directories(frame_check_fuzz PRIVATE ${CMAKE_SOURCE_DIR} ${CMAKE_SOURCE_DIR}/tests)
  target_compile_options(frame_check_fuzz PRIVATE
    -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer -g)
  target_link_options(frame_check_fuzz PRIVATE -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=all)
  target_link_libraries(frame_check_fuzz PRIVATE Qt6::Core Qt6::Gui PkgConfig::QM_FUZZ_AVCODEC)
  set_target_properties(frame_check_fuzz PROPERTIES
    AUTOMOC OFF RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/fuzz)
endif()
