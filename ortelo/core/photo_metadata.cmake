# Photo metadata: the ExifTool runner and its lock, location fields, AI fields and the AI-skip
# marker, GPS from EXIF (exiv2) and the corrupt-image registry.
find_package(exiv2 REQUIRED CONFIG)
find_package(libheif REQUIRED CONFIG)

target_sources(ortelo_core PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/ai_fields.cpp
  ${CMAKE_CURRENT_LIST_DIR}/corrupt_registry.cpp
  ${CMAKE_CURRENT_LIST_DIR}/et_runner.cpp
  ${CMAKE_CURRENT_LIST_DIR}/gps_reader.cpp
  ${CMAKE_CURRENT_LIST_DIR}/location_fields.cpp
  ${CMAKE_CURRENT_LIST_DIR}/photo_formats.cpp
)
target_link_libraries(ortelo_core PUBLIC suite_exiftool exiv2lib PRIVATE heif)

suite_add_test(ortelo_metadata_tests
  SOURCES
    ${PROJECT_SOURCE_DIR}/ortelo/tests/ai_fields_test.cpp
    ${PROJECT_SOURCE_DIR}/ortelo/tests/corrupt_registry_test.cpp
    ${PROJECT_SOURCE_DIR}/ortelo/tests/et_runner_test.cpp
    ${PROJECT_SOURCE_DIR}/ortelo/tests/gps_reader_test.cpp
    ${PROJECT_SOURCE_DIR}/ortelo/tests/location_fields_test.cpp
  LIBS ortelo_core testing_kit exiv2lib)
