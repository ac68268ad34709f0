// The offer conditions of a service's fields, run before the service is offered.
#ifndef TSRO_PLATFORM_RK_COM_CPP_BINDING_SKELETON_FIELD_HANDLER_H
#define TSRO_PLATFORM_RK_COM_CPP_BINDING_SKELETON_FIELD_HANDLER_H

#include <functional>
#include <utility>
#include <vector>

namespace rk::com::cpp_binding::skeleton {

class Field_handler {
public:
    void register_offer_cond_check(std::function<void()> check) { m_Checks.push_back(std::move(check)); }
    // Runs the checks in registration order; the first exception ends the run and passes on.
    void run_offer_cond_checks() const {
        for (const auto& check : m_Checks) {
            check();
        }
    }

private:
    std::vector<std::function<void()>> m_Checks;  // main thread only: registered while built, run at offer
};

}  // namespace rk::com::cpp_binding::skeleton

#endif  // TSRO_PLATFORM_RK_COM_CPP_BINDING_SKELETON_FIELD_HANDLER_H
