# The geocoding store geocache.db: geocode cache, custom POIs, statistics, offline POIs, download records.
target_sources(ortelo_location PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/geo_box.cpp
  ${CMAKE_CURRENT_LIST_DIR}/geo_cache.cpp
  ${CMAKE_CURRENT_LIST_DIR}/geo_cache_schema.cpp
  ${CMAKE_CURRENT_LIST_DIR}/iso_local_time.cpp
  ${CMAKE_CURRENT_LIST_DIR}/offline_poi_index.cpp
  ${CMAKE_CURRENT_LIST_DIR}/place_grid.cpp
)

suite_add_test(ortelo_geocache_tests
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/tests/geo_box_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tests/geo_cache_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tests/geo_cache_schema_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tests/offline_poi_test.cpp
  LIBS ortelo_location testing_kit)
