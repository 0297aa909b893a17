# core: plain C++ modules every part of the program uses.

# The service operator's hosts, one set per region. Each web host must be its
# site domain or a host under it; the site domain is what the sign-in cookie
# must belong to.
set(VEXA_API_HOST_CHINA    "api.vexa.cn" CACHE STRING "API host of the China region")
set(VEXA_SITE_HOST_CHINA   "vexa.cn"     CACHE STRING "Web host of the China region")
set(VEXA_SITE_DOMAIN_CHINA "vexa.cn"     CACHE STRING "Site domain of the China region")
set(VEXA_API_HOST_GLOBAL    "api.vexa.ai" CACHE STRING "API host of the Global region")
set(VEXA_SITE_HOST_GLOBAL   "vexa.ai"     CACHE STRING "Web host of the Global region")
set(VEXA_SITE_DOMAIN_GLOBAL "vexa.ai"     CACHE STRING "Site domain of the Global region")
foreach(_r CHINA GLOBAL)
  set(_host "${VEXA_SITE_HOST_${_r}}")
  set(_domain "${VEXA_SITE_DOMAIN_${_r}}")
  string(LENGTH "${_domain}" _dlen)
  string(LENGTH "${_host}" _hlen)
  set(_under FALSE)
  if(_hlen GREATER _dlen)
    math(EXPR _start "${_hlen} - ${_dlen} - 1")
    string(SUBSTRING "${_host}" ${_start} -1 _tail)
    if(_tail STREQUAL ".${_domain}")
      set(_under TRUE)
    endif()
  endif()
  if(NOT _host STREQUAL _domain AND NOT _under)
    message(FATAL_ERROR "VEXA_SITE_HOST_${_r} (${_host}) must be ${_domain} or a host under it")
  endif()
endforeach()

add_library(vexa_core STATIC
  src/log.cpp
  src/platform/paths.cpp
  src/region.cpp
  src/settings.cpp
  src/text.cpp
  src/texts.cpp
  src/unique_files.cpp)
target_link_libraries(vexa_core PUBLIC vexa_base)
set_source_files_properties(src/region.cpp PROPERTIES COMPILE_DEFINITIONS
  "VEXA_API_HOST_CHINA=\"${VEXA_API_HOST_CHINA}\";VEXA_SITE_HOST_CHINA=\"${VEXA_SITE_HOST_CHINA}\";VEXA_SITE_DOMAIN_CHINA=\"${VEXA_SITE_DOMAIN_CHINA}\";VEXA_API_HOST_GLOBAL=\"${VEXA_API_HOST_GLOBAL}\";VEXA_SITE_HOST_GLOBAL=\"${VEXA_SITE_HOST_GLOBAL}\";VEXA_SITE_DOMAIN_GLOBAL=\"${VEXA_SITE_DOMAIN_GLOBAL}\"")

vexa_add_gtest(log_test SOURCES tests/log_test.cpp LIBS vexa_core)
vexa_add_gtest(settings_test SOURCES tests/settings_test.cpp LIBS vexa_core)
vexa_add_gtest(region_test SOURCES tests/region_test.cpp LIBS vexa_core)
vexa_add_gtest(texts_test SOURCES tests/texts_test.cpp LIBS vexa_core)
vexa_add_gtest(text_test SOURCES tests/text_test.cpp LIBS vexa_core)
vexa_add_gtest(unique_files_test SOURCES tests/unique_files_test.cpp LIBS vexa_core)
