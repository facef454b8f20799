# Warnings and sanitizers shared by every target of the project.

add_library(zivra_options INTERFACE)
if(CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
    target_compile_options(zivra_options INTERFACE -Wall -Wextra -Wpedantic -Wno-missing-field-initializers)
endif()
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    # GCC 12 reports impossible overlaps inside std::string concatenation (GCC bug 105329).
    target_compile_options(zivra_options INTERFACE -Wno-restrict)
endif()

if(ZIVRA_SANITIZE STREQUAL "asan")
    set(_zivra_san -fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
elseif(ZIVRA_SANITIZE STREQUAL "tsan")
    set(_zivra_san -fsanitize=thread -fno-omit-frame-pointer)
elseif(NOT ZIVRA_SANITIZE STREQUAL "")
    message(FATAL_ERROR "ZIVRA_SANITIZE must be empty, asan or tsan")
endif()
if(_zivra_san)
    # Applied globally so that GoogleTest is instrumented like the code under test.
    add_compile_options(${_zivra_san})
    add_link_options(${_zivra_san})
endif()

if(WIN32 AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    # GCC for 64-bit Windows assumes a 16-byte aligned stack but may spill AVX registers with
    # aligned 32/64-byte moves; the assembler turns those into unaligned moves (GCC bug 54412).
    target_compile_options(zivra_options INTERFACE -Wa,-muse-unaligned-vector-move)
endif()

if(WIN32)
    # Unicode Win32 API everywhere; Windows 10 for per-monitor DPI v2 and BCryptHash.
    target_compile_definitions(zivra_options INTERFACE UNICODE _UNICODE WIN32_LEAN_AND_MEAN NOMINMAX
                                                       _WIN32_WINNT=0x0A00 WINVER=0x0A00)
endif()
