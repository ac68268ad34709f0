// Common base of the runtime's and the binding's polymorphic objects: virtual destructor, and
// neither copyable nor movable, since callbacks capture their addresses.
#ifndef TSRO_PLATFORM_OX_COM_INTERFACE_H
#define TSRO_PLATFORM_OX_COM_INTERFACE_H

namespace ox::com {

class Interface {
public:
    Interface() = default;
    virtual ~Interface() = default;
    Interface(const Interface&) = delete;
    Interface& operator=(const Interface&) = delete;
    Interface(Interface&&) = delete;
    Interface& operator=(Interface&&) = delete;
};

}  // namespace ox::com

#endif  // TSRO_PLATFORM_OX_COM_INTERFACE_H
