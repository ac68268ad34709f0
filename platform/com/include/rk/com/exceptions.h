// Exceptions of the communication runtime.
#ifndef TSRO_PLATFORM_RK_COM_EXCEPTIONS_H
#define TSRO_PLATFORM_RK_COM_EXCEPTIONS_H

#include <cstdint>
#include <exception>
#include <stdexcept>
#include <string>
#include <vector>

namespace rk::com {

class Infrastructure_exception : public std::logic_error {
public:
    using std::logic_error::logic_error;
};

class Invalid_argument_exception : public Infrastructure_exception {
public:
    using Infrastructure_exception::Infrastructure_exception;
};

class Illegal_state_exception : public Infrastructure_exception {
public:
    using Infrastructure_exception::Infrastructure_exception;
};

// A message could not be handed to or taken from a transport.
class Transport_exception : public Infrastructure_exception {
public:
    explicit Transport_exception(std::uint8_t code = 0)
        : Infrastructure_exception("Transport exception"), m_Code(code) {}
    Transport_exception(const std::string& what, std::uint8_t code = 0)
        : Infrastructure_exception(what), m_Code(code) {}

    std::uint8_t error_code() const noexcept { return m_Code; }

private:
    std::uint8_t m_Code;
};

// The service instance of a proxy is not available (now, or any more for a pending call).
class Service_not_available_exception : public Infrastructure_exception {
public:
    Service_not_available_exception() : Infrastructure_exception("Service not available exception") {}
};

namespace cpp_binding {

// An application error of a method, answered with its own return code and error payload.
class Application_error_exception : public std::exception {
public:
    Application_error_exception(std::string what, std::uint8_t errorCode, std::vector<std::uint8_t> payload = {})
        : m_What(std::move(what)), m_Code(errorCode), m_Payload(std::move(payload)) {}
    const char* what() const noexcept override { return m_What.c_str(); }

    // Appends the error payload to a reply's payload.
    virtual void serialize(std::vector<std::uint8_t>& payload) const {
        payload.insert(payload.end(), m_Payload.begin(), m_Payload.end());
    }
    // The return code of the reply.
    virtual std::uint8_t get_error_code() const noexcept { return m_Code; }

private:
    std::string m_What;
    std::uint8_t m_Code;
    std::vector<std::uint8_t> m_Payload;
};

}  // namespace cpp_binding
}  // namespace rk::com

#endif  // TSRO_PLATFORM_RK_COM_EXCEPTIONS_H
