# host: the desktop host (page scheme, bridge, permission sets, dispatcher,
# runtime), the Qt-side platform layers, and the program `vexa-desktop` with the
# library of the desktop application that it loads.
find_package(Qt6 6.4 REQUIRED COMPONENTS Core Gui Widgets Network DBus WebEngineCore WebEngineWidgets WebChannel)

set(_host_gen ${CMAKE_BINARY_DIR}/generated/host)
file(MAKE_DIRECTORY ${_host_gen})

# The permission sets and the script hashes are made from their files at build
# time, so an edited file is picked up by the next build.
file(GLOB _host_sets CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/capabilities/*.json)
file(GLOB _host_scripts CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/ui/*.js)
list(SORT _host_sets)
list(SORT _host_scripts)
string(REPLACE ";" "|" _host_sets_arg "${_host_sets}")
string(REPLACE ";" "|" _host_scripts_arg "${_host_scripts}")
add_custom_command(
  OUTPUT ${_host_gen}/capabilities.cpp
  COMMAND ${CMAKE_COMMAND} -DMODE=sets -DOUT=${_host_gen}/capabilities.cpp -DFILES=${_host_sets_arg}
          -P ${CMAKE_SOURCE_DIR}/src/host/embed.cmake
  DEPENDS ${_host_sets} ${CMAKE_SOURCE_DIR}/src/host/embed.cmake
  COMMENT "Embedding the permission sets"
  VERBATIM)
add_custom_command(
  OUTPUT ${_host_gen}/script_hashes.cpp
  COMMAND ${CMAKE_COMMAND} -DMODE=hashes -DOUT=${_host_gen}/script_hashes.cpp -DFILES=${_host_scripts_arg}
          -P ${CMAKE_SOURCE_DIR}/src/host/embed.cmake
  DEPENDS ${_host_scripts} ${CMAKE_SOURCE_DIR}/src/host/embed.cmake
  COMMENT "Hashing the page scripts"
  VERBATIM)

# The host's plain half: no Qt, so its tests need no display.
add_library(vexa_host STATIC
  src/host/commands.cpp
  src/host/dispatch.cpp
  src/host/permissions.cpp
  src/host/pages.cpp
  src/host/runtime.cpp
  src/host/window_state.cpp
  ${_host_gen}/capabilities.cpp
  ${_host_gen}/script_hashes.cpp)
target_link_libraries(vexa_host PUBLIC vexa_base vexa_core asio_standalone)

# The pages, compiled into the program as Qt resources (which compress them).
# Values known only at run time (the region picker's site domains) are filled
# in as the pages are served.
file(GLOB _ui_files CONFIGURE_DEPENDS RELATIVE ${CMAKE_SOURCE_DIR}/ui ${CMAKE_SOURCE_DIR}/ui/*)
set(_ui_built "")
foreach(_f IN LISTS _ui_files)
  configure_file(${CMAKE_SOURCE_DIR}/ui/${_f} ${_host_gen}/ui/${_f} COPYONLY)
  list(APPEND _ui_built ${_host_gen}/ui/${_f})
endforeach()

# The program is two files in one folder. `vexa-desktop` (target vexa_launcher)
# is what runs: started as a document reader it reads the file and exits, and
# otherwise it loads the desktop application from libvexa-desktop-app.so beside
# it (target vexa-desktop, to which the other fragments add their Qt-side
# sources) and calls its entry point. So the many reader children of a folder
# scan, which are this program started again, never map Qt and its web engine.
add_library(vexa-desktop SHARED
  src/app_main.cpp
  src/windows.cpp
  src/host/window_geometry.cpp
  src/host/bridge.cpp
  src/host/command_table.cpp
  src/host/host.cpp
  src/host/scheme.cpp
  src/platform/notifications.cpp
  src/platform/single_instance.cpp)
# Only the entry point leaves the library: nothing of ours, linked into both
# files, can bind across them, and the loader has less to resolve.
set_target_properties(vexa-desktop PROPERTIES
  AUTOMOC ON
  OUTPUT_NAME vexa-desktop-app
  CXX_VISIBILITY_PRESET hidden
  VISIBILITY_INLINES_HIDDEN ON
  LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})
target_link_options(vexa-desktop PRIVATE -Wl,--exclude-libs,ALL -Wl,--no-undefined)
target_link_libraries(vexa-desktop PRIVATE
  vexa_host vexa_core
  Qt6::Core Qt6::Gui Qt6::Widgets Qt6::Network Qt6::DBus
  Qt6::WebEngineCore Qt6::WebEngineWidgets Qt6::WebChannel)
qt_add_resources(vexa-desktop ui_pages PREFIX /ui BASE ${_host_gen}/ui FILES ${_ui_built})
qt_add_resources(vexa-desktop host_scripts PREFIX /host BASE ${CMAKE_SOURCE_DIR}/src/host
  FILES ${CMAKE_SOURCE_DIR}/src/host/bridge.js)

# Parts built by others may be absent in a partial build.
foreach(_part vexa_reader vexa_index vexa_api)
  if(TARGET ${_part})
    target_link_libraries(vexa-desktop PRIVATE ${_part})
  endif()
endforeach()

# The program file links only what a reader child uses; --as-needed keeps out
# every library that the reader code does not call itself.
add_executable(vexa_launcher src/main.cpp)
set_target_properties(vexa_launcher PROPERTIES
  OUTPUT_NAME vexa-desktop
  RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})
target_link_options(vexa_launcher PRIVATE -Wl,--as-needed)
target_link_libraries(vexa_launcher PRIVATE vexa_base ${CMAKE_DL_LIBS})
target_compile_definitions(vexa_launcher PRIVATE VEXA_APP_LIBRARY="$<TARGET_FILE_NAME:vexa-desktop>")
if(TARGET vexa_reader)
  target_link_libraries(vexa_launcher PRIVATE vexa_reader)
  target_compile_definitions(vexa_launcher PRIVATE VEXA_HAS_READER=1)
endif()
# Building the program builds the library it loads.
add_dependencies(vexa_launcher vexa-desktop)

# ---- tests ----------------------------------------------------------------------
vexa_add_gtest(dispatch_test SOURCES tests/dispatch_test.cpp LIBS vexa_host)
vexa_add_gtest(permissions_test SOURCES tests/permissions_test.cpp LIBS vexa_host)
vexa_add_gtest(host_pages_test SOURCES tests/host_pages_test.cpp LIBS vexa_host OpenSSL::Crypto)
target_compile_definitions(host_pages_test PRIVATE VEXA_UI_DIR="${CMAKE_SOURCE_DIR}/ui")
vexa_add_gtest(host_window_state_test SOURCES tests/host_window_state_test.cpp LIBS vexa_host)

# The real program under a virtual display, driven over the DevTools protocol.
find_program(VEXA_NODE node)
find_program(VEXA_XVFB_RUN xvfb-run)
find_program(VEXA_DBUS_RUN_SESSION dbus-run-session)
if(VEXA_NODE AND VEXA_XVFB_RUN AND VEXA_DBUS_RUN_SESSION)
  add_test(NAME pages
           COMMAND ${VEXA_XVFB_RUN} -a -s "-screen 0 1600x1000x24"
                   ${VEXA_DBUS_RUN_SESSION} -- ${VEXA_NODE} --test ${CMAKE_SOURCE_DIR}/tests/pages/)
  set_tests_properties(pages PROPERTIES
    ENVIRONMENT "VEXA_BINARY=$<TARGET_FILE:vexa_launcher>"
    TIMEOUT 900
    RUN_SERIAL TRUE)
endif()

include(${CMAKE_SOURCE_DIR}/src/web.cmake OPTIONAL)
