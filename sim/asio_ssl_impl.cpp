// Asio's TLS layer, compiled once for the sim (the shared ostrel_asio library
// leaves TLS out: nothing else in the project serves TLS).
#include <boost/asio/ssl/impl/src.hpp>
