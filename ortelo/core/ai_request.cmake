# The AI vision request: image preparation, prompt, chat-completions client, answer parsing.
target_sources(ortelo_core PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/ai_answer.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ai_image.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ai_prompt.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ai_request.cpp
  ${CMAKE_CURRENT_LIST_DIR}/chat_client.cpp
)
target_link_libraries(ortelo_core PUBLIC suite_http PRIVATE PkgConfig::VIPS OpenSSL::Crypto)

suite_add_test(ortelo_ai_tests
  SOURCES
    ${PROJECT_SOURCE_DIR}/ortelo/tests/ai_answer_test.cpp
    ${PROJECT_SOURCE_DIR}/ortelo/tests/ai_prompt_test.cpp
    ${PROJECT_SOURCE_DIR}/ortelo/tests/ai_request_test.cpp
    ${PROJECT_SOURCE_DIR}/ortelo/tests/chat_client_test.cpp
  LIBS ortelo_core testing_kit)
