# The Windows cross build (cmake/toolchain-mingw64.cmake): Boost, nlohmann-json
# and fmt are used header-only from the links in the library cache's include/
# (Debian's Linux packages; their CMake files describe Linux libraries), Boost.URL
# is compiled from its one source file, GoogleTest and libcurl come from the
# cache. The targets get the names the Linux build's packages give them, so the
# rest of the build does not tell the two apart.
find_path(OSTREL_HEADER_ONLY_INCLUDE NAMES boost/asio.hpp nlohmann/json.hpp fmt/format.h REQUIRED)

add_library(Boost::headers INTERFACE IMPORTED GLOBAL)
target_include_directories(Boost::headers SYSTEM INTERFACE ${OSTREL_HEADER_ONLY_INCLUDE})
target_link_libraries(Boost::headers INTERFACE ws2_32 mswsock bcrypt)

add_library(ostrel_boost_url STATIC ${CMAKE_CURRENT_LIST_DIR}/boost_url.cpp)
target_link_libraries(ostrel_boost_url PUBLIC Boost::headers)
add_library(Boost::url ALIAS ostrel_boost_url)

add_library(fmt::fmt INTERFACE IMPORTED GLOBAL)
target_include_directories(fmt::fmt SYSTEM INTERFACE ${OSTREL_HEADER_ONLY_INCLUDE})
target_compile_definitions(fmt::fmt INTERFACE FMT_HEADER_ONLY)

add_library(nlohmann_json::nlohmann_json INTERFACE IMPORTED GLOBAL)
target_include_directories(nlohmann_json::nlohmann_json SYSTEM INTERFACE ${OSTREL_HEADER_ONLY_INCLUDE})

find_package(CURL CONFIG REQUIRED)
find_package(GTest CONFIG REQUIRED)
