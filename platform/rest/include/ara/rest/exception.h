// Exceptions of the REST common library.
#ifndef TSRO_PLATFORM_ARA_REST_EXCEPTION_H
#define TSRO_PLATFORM_ARA_REST_EXCEPTION_H

#include <stdexcept>

namespace ara::rest {

// A misuse of the library, for example an allocation without an allocator.
class LogicException : public std::logic_error {
public:
    using std::logic_error::logic_error;
};

// A text that is not the JSON an interface description must be.
class ParseException : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

}  // namespace ara::rest

#endif  // TSRO_PLATFORM_ARA_REST_EXCEPTION_H
