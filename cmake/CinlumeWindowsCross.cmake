# Targets the Windows cross build takes from build/windows-deps (see
# scripts/build-windows-deps.sh) where the Linux build uses Debian's packages: {fmt} header-only,
# nlohmann-json from a folder that holds only its headers (Debian's own package config would add
# -I/usr/include, which breaks a cross build), and GoogleTest built from Debian's sources.
set(_deps "${CINLUME_WINDOWS_DEPS}")
if(NOT EXISTS "${_deps}/header-only/fmt/format.h")
  message(FATAL_ERROR "No cross-built libraries in ${_deps}: run scripts/build-windows-deps.sh")
endif()

add_library(fmt::fmt INTERFACE IMPORTED)
target_include_directories(fmt::fmt SYSTEM INTERFACE "${_deps}/header-only")
target_compile_definitions(fmt::fmt INTERFACE FMT_HEADER_ONLY=1)

add_library(nlohmann_json::nlohmann_json INTERFACE IMPORTED)
target_include_directories(nlohmann_json::nlohmann_json SYSTEM INTERFACE "${_deps}/header-only")

# cpp-httplib as its single header (scripts/build-windows-deps.sh takes it from Debian's source
# package), over winsock.
set(_httplib "${CMAKE_SOURCE_DIR}/build/windows-httplib")
if(NOT EXISTS "${_httplib}/httplib.h")
  message(FATAL_ERROR "No cpp-httplib header in ${_httplib}: run scripts/build-windows-deps.sh")
endif()
add_library(cpp_httplib INTERFACE IMPORTED)
target_include_directories(cpp_httplib SYSTEM INTERFACE "${_httplib}")
target_link_libraries(cpp_httplib INTERFACE ws2_32)

if(CINLUME_BUILD_TESTS)
  set(_gtest_source /usr/src/googletest)
  if(NOT EXISTS "${_gtest_source}/CMakeLists.txt")
    message(FATAL_ERROR "GoogleTest sources not found in ${_gtest_source} (Debian package googletest)")
  endif()
  set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  add_subdirectory("${_gtest_source}" "${CMAKE_BINARY_DIR}/googletest" EXCLUDE_FROM_ALL SYSTEM)
  # GoogleTest's own build defines the GTest::gtest and GTest::gtest_main aliases.
endif()
