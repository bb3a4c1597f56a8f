# Cross-builds for Windows x64 (10 and later) with Debian's mingw-w64, posix
# thread model (std::thread, std::mutex), static runtime, against the libraries
# that scripts/setup-windows.sh keeps in its cache (OSTREL_WIN64_PREFIX: the
# path `bash scripts/setup-windows.sh --print-prefix` prints). ctest runs the
# test executables under wine64 in a wine prefix of the build's own,
# <build>/wineprefix.
#
#   cmake -S . -B build/win64 -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-mingw64.cmake \
#         -DOSTREL_WIN64_PREFIX="$(bash scripts/setup-windows.sh --print-prefix)"
#
# The cache's include/ holds curl, gtest and gmock, and links to Debian's
# header-only boost, nlohmann and fmt (use fmt with FMT_HEADER_ONLY); find them
# with find_path/find_library, or GTest and CURL with find_package(... CONFIG).
# Static libcurl: compile its users with CURL_STATICLIB (CURL::libcurl does).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(OSTREL_MINGW x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${OSTREL_MINGW}-gcc-posix)
set(CMAKE_CXX_COMPILER ${OSTREL_MINGW}-g++-posix)
set(CMAKE_RC_COMPILER ${OSTREL_MINGW}-windres)

if(NOT OSTREL_WIN64_PREFIX AND DEFINED ENV{OSTREL_WIN64_PREFIX})
  set(OSTREL_WIN64_PREFIX "$ENV{OSTREL_WIN64_PREFIX}")
endif()
if(NOT OSTREL_WIN64_PREFIX)
  message(FATAL_ERROR "Set OSTREL_WIN64_PREFIX to the Windows library cache: "
    "-DOSTREL_WIN64_PREFIX=\"$(bash scripts/setup-windows.sh --print-prefix)\"")
endif()
# setup-windows.sh itself builds the cache with this file (OSTREL_WIN64_BOOTSTRAP).
if(NOT OSTREL_WIN64_BOOTSTRAP AND NOT EXISTS "${OSTREL_WIN64_PREFIX}/.complete")
  message(FATAL_ERROR "No finished Windows library cache at ${OSTREL_WIN64_PREFIX}: "
    "run bash scripts/setup.sh --windows")
endif()
# try_compile projects read this file again and need the same answers.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES OSTREL_WIN64_PREFIX OSTREL_WIN64_BOOTSTRAP)

# Only the mingw sysroot and the cache are searched for headers, libraries and
# packages, so nothing of the Linux /usr/include or /usr/lib is found.
set(CMAKE_FIND_ROOT_PATH "${OSTREL_WIN64_PREFIX}" /usr/${OSTREL_MINGW})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# The same language level as the Linux build (g++ 12 spells it -std=c++23 = c++2b).
set(CMAKE_CXX_STANDARD 23)
set(CMAKE_CXX_STANDARD_REQUIRED ON)
set(CMAKE_CXX_EXTENSIONS OFF)

# Windows 10 API level, wide-character API by default, a lean <windows.h>
# whose min/max macros do not break std::min and std::max, and the C
# library's localtime_r/gmtime_r.
set(OSTREL_WIN_DEFINES "-D_WIN32_WINNT=0x0A00 -DWINVER=0x0A00 -DNTDDI_VERSION=0x0A000000 -DUNICODE -D_UNICODE -DWIN32_LEAN_AND_MEAN -DNOMINMAX -D_POSIX_THREAD_SAFE_FUNCTIONS")
set(CMAKE_C_FLAGS_INIT "${OSTREL_WIN_DEFINES}")
set(CMAKE_CXX_FLAGS_INIT "${OSTREL_WIN_DEFINES}")
# The runtime (libgcc, libstdc++, winpthread) is linked in, so an .exe needs no
# DLL beside it.
set(OSTREL_STATIC_RUNTIME "-static -static-libgcc -static-libstdc++")
set(CMAKE_EXE_LINKER_FLAGS_INIT "${OSTREL_STATIC_RUNTIME}")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "${OSTREL_STATIC_RUNTIME}")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "${OSTREL_STATIC_RUNTIME}")

# Tests run under wine64 through a wrapper that keeps wine's output in files.
# gtest_discover_tests lists a test executable's cases when ctest runs, inside
# the wine session the test run sets up, instead of running wine during the build.
set(CMAKE_GTEST_DISCOVER_TESTS_DISCOVERY_MODE PRE_TEST)
find_program(OSTREL_WINE64 NAMES wine64 PATHS /usr/lib/wine NO_CMAKE_FIND_ROOT_PATH)
if(OSTREL_WINE64)
  set(CMAKE_CROSSCOMPILING_EMULATOR
    "${CMAKE_CURRENT_LIST_DIR}/wine-run.sh;${OSTREL_WINE64};${CMAKE_BINARY_DIR}/wineprefix")
endif()
