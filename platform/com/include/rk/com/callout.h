// Calls a handler that a client registered (found-service, receive or state handler). What the
// handler throws (an empty handler counts as throwing) goes to on_exception, which writes the
// incident; it goes no further, so the runtime thread and the handler's later calls carry on.
#ifndef TSRO_PLATFORM_RK_COM_CALLOUT_H
#define TSRO_PLATFORM_RK_COM_CALLOUT_H

namespace rk::com {

template <typename Function, typename On_exception>
void apply_callout_with_on_exception(Function&& function, On_exception&& onException) noexcept {
    try {
        function();
    } catch (...) {
        try {
            onException();
        } catch (...) {
            // The incident could not be written either; the caller goes on regardless.
        }
    }
}

}  // namespace rk::com

#endif  // TSRO_PLATFORM_RK_COM_CALLOUT_H
