# nlohmann-json, GoogleTest, Google Benchmark and OpenSSL libcrypto.

# nlohmann-json: header only. For the cross build only the library's own header folder is made
# visible (staged under the build tree), never the host's /usr/include as a whole.
set(ZIVRA_JSON_HEADER_DIR "" CACHE PATH "Folder that holds nlohmann/json.hpp's 'nlohmann' directory contents")
if(NOT ZIVRA_JSON_HEADER_DIR)
    foreach(_cand /usr/include/nlohmann /mingw64/include/nlohmann /ucrt64/include/nlohmann /usr/local/include/nlohmann)
        if(EXISTS "${_cand}/json.hpp")
            set(ZIVRA_JSON_HEADER_DIR "${_cand}" CACHE PATH "" FORCE)
            break()
        endif()
    endforeach()
endif()
if(NOT EXISTS "${ZIVRA_JSON_HEADER_DIR}/json.hpp")
    message(FATAL_ERROR "nlohmann/json.hpp not found; install nlohmann-json3-dev or set ZIVRA_JSON_HEADER_DIR")
endif()
set(_zivra_json_stage "${CMAKE_BINARY_DIR}/_deps/nlohmann-json/include")
file(MAKE_DIRECTORY "${_zivra_json_stage}")
file(COPY "${ZIVRA_JSON_HEADER_DIR}/" DESTINATION "${_zivra_json_stage}/nlohmann")
add_library(zivra_json INTERFACE)
target_include_directories(zivra_json SYSTEM INTERFACE "${_zivra_json_stage}")
target_compile_definitions(zivra_json INTERFACE JSON_USE_IMPLICIT_CONVERSIONS=0)

# GoogleTest from the distribution's sources, compiled by the current toolchain and flags.
if(ZIVRA_TESTS)
    set(ZIVRA_GTEST_SOURCE_DIR "/usr/src/googletest" CACHE PATH "GoogleTest source tree")
    if(NOT EXISTS "${ZIVRA_GTEST_SOURCE_DIR}/CMakeLists.txt")
        message(FATAL_ERROR "GoogleTest sources not found at ${ZIVRA_GTEST_SOURCE_DIR} (Debian: googletest)")
    endif()
    set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
    set(BUILD_GMOCK ON CACHE BOOL "" FORCE)
    set(gtest_force_shared_crt ON CACHE BOOL "" FORCE)
    add_subdirectory("${ZIVRA_GTEST_SOURCE_DIR}" "${CMAKE_BINARY_DIR}/_deps/googletest" EXCLUDE_FROM_ALL SYSTEM)
endif()

if(ZIVRA_BENCH)
    find_package(benchmark REQUIRED)
endif()

if(NOT WIN32)
    find_package(OpenSSL REQUIRED COMPONENTS Crypto)
    find_package(Threads REQUIRED)
endif()
