/*
 * Sorts a raw signal value into one of four kinds for the value-type converters.
 */
#include "services/rest/conversion_helpers.h"

namespace helper_classes::teka_helpers::server {

std::string GetValType(std::uint32_t raw, std::uint32_t init, std::uint32_t error, std::uint32_t min,
                       std::uint32_t max) {
    // An init or error value that lies inside min..max is still reported as such, not as a
    // PhysicalValue.
    if (raw == init) return "Init";
    if (raw == error) return "Error";
    if (raw < min || raw > max) return "LogicalValue";
    return "PhysicalValue";
}

}  // namespace helper_classes::teka_helpers::server
