// Helpers of the generated interface code.
#ifndef TSRO_BINDING_GENERATED_H
#define TSRO_BINDING_GENERATED_H

#include <exception>
#include <vector>

namespace rk::com::cpp_binding::generated {

// Base of the method types of interfaces without application errors: no error code maps to
// an exception.
struct No_application_errors {
    static std::exception_ptr GetApplicationErrorExceptionPtr(unsigned char /*code*/,
                                                              const std::vector<unsigned char>& /*data*/) {
        return {};
    }
};

}  // namespace rk::com::cpp_binding::generated

#endif  // TSRO_BINDING_GENERATED_H
