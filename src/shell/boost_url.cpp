// Boost.URL is used header-only: its compiled part lives in this one file for
// the whole program.
#include <boost/url/src.hpp>
