# Lookups in a large geocache.db: offline POIs, coverage, the geocode cache and custom POIs.
if(TARGET ortelo_location)
  suite_add_benchmark(bench_geocache
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/geocache_bench.cpp
    LIBS ortelo_location testing_kit)
endif()
