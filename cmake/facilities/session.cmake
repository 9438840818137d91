# The peer-link frame fuzzer: libFuzzer with ASan and UBSan, built with clang in the QM_FUZZ
# build. It compiles the framing and peer-name sources itself and needs only Qt Core.
if(QM_FUZZ)
  find_package(Qt6 REQUIRED COMPONENTS Core)
  add_executable(frames_fuzz
    ${CMAKE_SOURCE_DIR}/tests/fuzz/frames_fuzz.cpp
    ${CMAKE_SOURCE_DIR}/Platform/Net/Framing.cpp
    ${CMAKE_SOURCE_DIR}/Platform/Net/PeerId.cpp)
  target_include_directories(frames_fuzz PRIVATE ${CMAKE_SOURCE_DIR} ${CMAKE_SOURCE_DIR}/tests)
  target_compile_options(frames_fuzz PRIVATE
    -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer -g)
  target_link_options(frames_fuzz PRIVATE -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=all)
  target_link_libraries(frames_fuzz PRIVATE Qt6::Core)
  set_target_properties(frames_fuzz PROPERTIES
    AUTOMOC OFF RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/fuzz)
endif()
