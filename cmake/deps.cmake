find_package(Threads REQUIRED)
find_package(Boost 1.81 REQUIRED COMPONENTS url CONFIG)
find_package(fmt REQUIRED)

# Asio and Beast compiled once, in their own library, instead of in every
# translation unit that includes them.
add_library(ostrel_asio STATIC ${CMAKE_SOURCE_DIR}/src/common/asio_impl.cpp)
target_compile_definitions(ostrel_asio PUBLIC
  BOOST_ASIO_SEPARATE_COMPILATION BOOST_BEAST_SEPARATE_COMPILATION
  BOOST_ASIO_NO_DEPRECATED BOOST_ASIO_DISABLE_BOOST_COROUTINE)
target_link_libraries(ostrel_asio PUBLIC Boost::headers Threads::Threads)
