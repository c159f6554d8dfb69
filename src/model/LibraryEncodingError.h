#pragma once

#include <stdexcept>

namespace ravesk {

// Thrown when the library cannot be encoded: a real number somewhere in it is
// not finite, which JSON cannot represent. Nothing is written in that case.
class LibraryEncodingError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

} // namespace ravesk
