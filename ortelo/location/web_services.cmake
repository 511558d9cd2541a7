# Ortelo's web services: the Overpass endpoint pool and POI query, and the Nominatim reverse geocoder.
target_sources(ortelo_location PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/decimal_text.cpp
  ${CMAKE_CURRENT_LIST_DIR}/overpass_pool.cpp
  ${CMAKE_CURRENT_LIST_DIR}/overpass_query.cpp
  ${CMAKE_CURRENT_LIST_DIR}/reverse_geocoder.cpp
  ${CMAKE_CURRENT_LIST_DIR}/service_settings.cpp
)
target_link_libraries(ortelo_location PUBLIC suite_http platform)

suite_add_test(ortelo_web_tests
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/tests/decimal_text_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tests/overpass_pool_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tests/overpass_query_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tests/reverse_geocoder_test.cpp
  LIBS ortelo_location testing_kit)
