find_package(Qt6 6.4 REQUIRED COMPONENTS Core Gui Widgets Multimedia Concurrent)
# The exchange's own login page, in an embedded browser.
find_package(Qt6 6.4 REQUIRED COMPONENTS WebEngineWidgets)
find_package(Qt6 6.4 QUIET COMPONENTS Test)
find_package(CURL REQUIRED)
find_package(OpenSSL REQUIRED)
find_package(ZLIB REQUIRED)
find_package(nlohmann_json 3 REQUIRED)
find_package(simdjson QUIET)
find_package(Threads REQUIRED)
find_package(PkgConfig REQUIRED)
# The desktop's secret service (qtkeychain, over D-Bus).
find_package(Qt6 6.4 REQUIRED COMPONENTS DBus)
find_package(Qt6Keychain REQUIRED)

# ALGLIB ships no CMake package: wrap the library in a target of our own.
# Its headers have generic names: include them as <libalglib/linalg.h>, never
# with /usr/include/libalglib on the include path.
find_library(ALGLIB_LIB NAMES alglib)
if(NOT ALGLIB_LIB)
  message(FATAL_ERROR "ALGLIB not found: install libalglib-dev (scripts/install-deps.sh)")
endif()
add_library(skelvor_alglib INTERFACE)
target_link_libraries(skelvor_alglib INTERFACE ${ALGLIB_LIB})

if(SKELVOR_BUILD_TESTS)
  find_package(GTest REQUIRED)
  pkg_check_modules(HTTPLIB REQUIRED IMPORTED_TARGET cpp-httplib)
  include(${PROJECT_SOURCE_DIR}/cmake/TestBatches.cmake)
endif()
if(SKELVOR_BUILD_BENCH)
  find_package(benchmark QUIET)
endif()
