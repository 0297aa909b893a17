# api: the service client, sign-in and account, server times, and the fake
# service that tests and the demo run against.
add_library(vexa_api STATIC
  src/api.cpp
  src/api_address.cpp
  src/cookies.cpp
  src/shell.cpp
  src/reports.cpp
  src/chat.cpp)
target_link_libraries(vexa_api PUBLIC vexa_base vexa_core PRIVATE PkgConfig::CURL OpenSSL::SSL)
target_compile_definitions(vexa_api PRIVATE VEXA_VERSION="${PROJECT_VERSION}")

# The fake service: a test fixture, never part of the program.
pkg_check_modules(HTTPLIB REQUIRED IMPORTED_TARGET cpp-httplib)
add_library(vexa_fake_service STATIC
  tests/fake_service/fake_service.cpp
  tests/fake_service/certificates.cpp
  tests/fake_service/defaults.cpp)
target_include_directories(vexa_fake_service PUBLIC ${CMAKE_SOURCE_DIR}/tests/fake_service)
target_link_libraries(vexa_fake_service PUBLIC vexa_base PkgConfig::HTTPLIB OpenSSL::SSL OpenSSL::Crypto)

add_executable(vexa-fake-service tests/fake_service/main.cpp)
target_link_libraries(vexa-fake-service PRIVATE vexa_fake_service)

vexa_add_gtest(api_test SOURCES tests/api_test.cpp LIBS vexa_api vexa_fake_service)
vexa_add_gtest(shell_test SOURCES tests/shell_test.cpp LIBS vexa_api vexa_fake_service)
vexa_add_gtest(cookies_test SOURCES tests/cookies_test.cpp LIBS vexa_api)
vexa_add_gtest(server_time_test SOURCES tests/server_time_test.cpp LIBS vexa_api)
vexa_add_gtest(fake_service_test SOURCES tests/fake_service_test.cpp LIBS vexa_api vexa_fake_service)
