// Boost.URL compiled once for builds without Debian's compiled library (the
// Windows cross build).
#include <boost/url/src.hpp>
