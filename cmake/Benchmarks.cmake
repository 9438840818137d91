# Every bench/*_bench.cpp is a Google Benchmark program. `make bench` runs them all through
# tools/run-benchmarks.sh, which prints each figure as "<name>: <value> <unit>".
file(GLOB QM_BENCH_FILES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/bench/*_bench.cpp)
foreach(bench_file IN LISTS QM_BENCH_FILES)
  get_filename_component(bench_name ${bench_file} NAME_WE)
  add_executable(${bench_name} ${bench_file} ${CMAKE_SOURCE_DIR}/bench/support/bench_main.cpp)
  target_link_libraries(${bench_name} PRIVATE qm_test_support benchmark::benchmark)
  set_target_properties(${bench_name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
endforeach()

# The dense-screen comparison drives libx264 through libavcodec itself, to time its encode
# calls alone.
pkg_check_modules(QM_BENCH_AV REQUIRED IMPORTED_TARGET libavcodec libavutil)
target_link_libraries(dense_screen_bench PRIVATE PkgConfig::QM_BENCH_AV)
