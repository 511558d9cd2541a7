# Scan, GPS read and clustering of 20,000 fixture photos, per phase and together.
suite_add_benchmark(bench_pipeline_scan
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/pipeline_scan_bench.cpp
  LIBS ortelo_pipeline testing_kit)
