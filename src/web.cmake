# web: the link rules, the screens of the main window, the `web` window with its
# pop-ups, and the page commands around signing in. Included by the host's
# fragment, after the program's target exists.

set(_web_gen ${CMAKE_BINARY_DIR}/generated/web)

# The link script is kept as a script file of its own and compiled in as text.
file(READ ${CMAKE_SOURCE_DIR}/src/links.js VEXA_LINK_SCRIPT)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/src/links.js)
file(CONFIGURE OUTPUT ${_web_gen}/links_script.h @ONLY CONTENT
"// links_script.h — made by the build from src/links.js.
#pragma once
#include <string_view>
namespace links {
inline constexpr std::string_view script_template = R\"js(@VEXA_LINK_SCRIPT@)js\";
}
")

# The link rules: Qt Core and Gui only, so their tests need no display.
add_library(vexa_web STATIC
  src/links.cpp
  src/platform/opener.cpp)
target_include_directories(vexa_web PRIVATE ${_web_gen})
target_link_libraries(vexa_web PUBLIC vexa_base vexa_core vexa_host Qt6::Core Qt6::Gui)

if(TARGET vexa-desktop)
  target_sources(vexa-desktop PRIVATE src/screens.cpp src/web_window.cpp)
  # OpenSSL checks the test service's certificate in builds that trust an extra CA.
  target_link_libraries(vexa-desktop PRIVATE vexa_web OpenSSL::SSL OpenSSL::Crypto)
  # The sign-in and account commands need the service client.
  if(TARGET vexa_api)
    target_sources(vexa-desktop PRIVATE src/service_commands.cpp)
    target_link_libraries(vexa-desktop PRIVATE vexa_api)
    target_compile_definitions(vexa-desktop PRIVATE VEXA_HAS_SERVICE_COMMANDS=1)
  endif()
endif()

vexa_add_gtest(links_test SOURCES tests/links_test.cpp LIBS vexa_web)
# The screens call the program's window operations (windows.cpp, web_window.cpp);
# their test stands in for those, so the module is compiled into it directly.
vexa_add_gtest(screens_test SOURCES src/screens.cpp tests/screens_test.cpp LIBS vexa_web)
