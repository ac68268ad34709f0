// A value outside the model's range, as an element setter finds it. Thrown as std::domain_error,
// except while a signal conversion on this thread listens: the conversions meet such values on
// many receptions, and a throw costs far more than the conversion itself.
#ifndef TSRO_SERVICES_REST_RANGE_ERRORS_H
#define TSRO_SERVICES_REST_RANGE_ERRORS_H

#include <stdexcept>

namespace teka::server::detail {

class RangeErrors final {
public:
    RangeErrors() noexcept : m_Previous(t_Listener) { t_Listener = this; }
    ~RangeErrors() { t_Listener = m_Previous; }
    RangeErrors(const RangeErrors&) = delete;
    RangeErrors& operator=(const RangeErrors&) = delete;

    // The setter's refusal: thrown without a listener, else kept for it. False: nothing written.
    static bool Refuse(const char* what) {
        if (t_Listener == nullptr) throw std::domain_error(what);
        t_Listener->m_What = what;
        return false;
    }

    // True once a setter refused since the last Take.
    bool Refused() const noexcept { return m_What != nullptr; }

    // The text of the refusal (as the exception's what()), nullptr when none; clears it.
    const char* Take() noexcept {
        const char* const what = m_What;
        m_What = nullptr;
        return what;
    }

private:
    static inline thread_local RangeErrors* t_Listener = nullptr;
    RangeErrors* m_Previous;
    const char* m_What = nullptr;
};

}  // namespace teka::server::detail

#endif  // TSRO_SERVICES_REST_RANGE_ERRORS_H
