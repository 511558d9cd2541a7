# GPS reading through exiv2 against one batch ExifTool run, and one-shot writes batched or single.
suite_add_benchmark(bench_exiftool_gps
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/exiftool_gps_bench.cpp
  LIBS ortelo_core testing_kit)
