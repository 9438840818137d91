# The wire-format fuzzer: libFuzzer with ASan and UBSan, built with clang in the QM_FUZZ build.
# It compiles the Packet sources itself and needs only Qt Core (for QByteArray).
if(QM_FUZZ)
  find_package(Qt6 REQUIRED COMPONENTS Core)
  add_executable(packet_fuzz
    ${CMAKE_SOURCE_DIR}/tests/fuzz/packet_fuzz.cpp
    ${CMAKE_SOURCE_DIR}/App/Packet/PacketDecode.cpp
    ${CMAKE_SOURCE_DIR}/App/Packet/PacketEncode.cpp)
  target_include_directories(packet_fuzz PRIVATE ${CMAKE_SOURCE_DIR} ${CMAKE_SOURCE_DIR}/tests)
  target_compile_options(packet_fuzz PRIVATE
    -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer -g)
  target_link_options(packet_fuzz PRIVATE -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=all)
  target_link_libraries(packet_fuzz PRIVATE Qt6::Core)
  set_target_properties(packet_fuzz PROPERTIES
    AUTOMOC OFF RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/fuzz)
endif()
