# Import of a generated OpenStreetMap extract: time and peak memory beside `osmium tags-filter`.
if(TARGET ortelo_location)
  suite_add_benchmark(bench_osm_import
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/osm_import_bench.cpp
    LIBS ortelo_location testing_kit platform)
endif()
