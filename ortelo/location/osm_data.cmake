# Offline POI data from OpenStreetMap extracts: the extract index, region choice, download and import.
target_sources(ortelo_location PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/error_text.cpp
  ${CMAKE_CURRENT_LIST_DIR}/extract_download.cpp
  ${CMAKE_CURRENT_LIST_DIR}/osm_data_manager.cpp
  ${CMAKE_CURRENT_LIST_DIR}/osm_poi_reader.cpp
)

# libosmium is header-only; Debian ships no CMake module for it.
find_path(OSMIUM_INCLUDE_DIR osmium/version.hpp REQUIRED)
find_path(PROTOZERO_INCLUDE_DIR protozero/version.hpp REQUIRED)
find_package(ZLIB REQUIRED)
find_package(BZip2 REQUIRED)
find_package(EXPAT REQUIRED)
target_include_directories(ortelo_location SYSTEM PUBLIC ${OSMIUM_INCLUDE_DIR} ${PROTOZERO_INCLUDE_DIR})
target_link_libraries(ortelo_location PUBLIC suite_http platform
  ZLIB::ZLIB BZip2::BZip2 EXPAT::EXPAT Threads::Threads)

suite_add_test(ortelo_osm_tests
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/tests/error_text_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tests/extract_download_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tests/extract_index_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tests/extract_import_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tests/osm_poi_reader_test.cpp
  LIBS ortelo_location testing_kit)
