// Signal-to-resource conversion: each helper reads one Com signal into the caller's cache, skips
// a value already passed on, converts it and hands it to one element setter. Failures become log
// lines and a result; no exception leaves a helper. The caller holds the stack mutex.
#ifndef TSRO_SERVICES_REST_CONVERSION_HELPERS_H
#define TSRO_SERVICES_REST_CONVERSION_HELPERS_H

#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <exception>
#include <map>
#include <stdexcept>
#include <string>
#include <type_traits>

#include "ara/log/logging.h"
#include "classic_stack/Com.h"
#include "services/rest/range_errors.h"

namespace helper_classes::teka_helpers::server {

// "Init", "Error", "LogicalValue" or "PhysicalValue"; init is tested before error.
std::string GetValType(std::uint32_t raw, std::uint32_t init, std::uint32_t error, std::uint32_t min,
                       std::uint32_t max);

namespace detail {

// Reads the signal into the cache. On a failed read the cache keeps the value last passed on, so
// a later available read of the same value is still seen as a change.
template <typename C>
bool ReadSignal(unsigned short signalId, C& cache, const char* helper, ara::log::Logger& logger) {
    C delivered = cache;
    const std::uint8_t result = Com_ReceiveSignal(signalId, &delivered);
    if (result != 0U) {
        logger.LogWarn() << "Warning in" << helper
                         << ": COM_SERVICE_NOT_AVAILABLE Com is disabled, no valid value passed over for signal: "
                         << static_cast<std::uint16_t>(signalId);
        return false;
    }
    cache = delivered;
    return true;
}

using teka::server::detail::RangeErrors;

// Runs one conversion and logs what it throws or a setter refuses; true in every case (a write
// was attempted). The conversion returns right after a refusal, as a throw would have left it.
template <typename F>
bool Guarded(unsigned short signalId, const char* helper, ara::log::Logger& logger, F&& convert) {
    auto logDomain = [&](const char* what) {
        logger.LogDebug() << "Domain Error in" << helper << ": " << what
                          << " for signal: " << static_cast<std::uint16_t>(signalId);
    };
    try {
        RangeErrors refusals;
        convert(refusals);
        if (const char* what = refusals.Take()) logDomain(what);
    } catch (const std::domain_error& e) {
        logDomain(e.what());
    } catch (const std::exception& e) {
        logger.LogError() << "Exception Error in" << helper << ": " << e.what()
                          << " for signal: " << static_cast<std::uint16_t>(signalId);
    } catch (...) {
        logger.LogError() << "General Error in" << helper << " for signal: " << static_cast<std::uint16_t>(signalId);
    }
    return true;
}

}  // namespace detail

// The raw value, zero-extended (a bool setter gets raw != 0).
template <typename E, typename C, typename A>
bool SetSignalValue(unsigned short signalId, E& element, C& cache, bool (E::*setter)(A), bool& seen,
                    ara::log::Logger& logger) {
    const C previous = cache;
    if (!detail::ReadSignal(signalId, cache, "SetSignalValue", logger)) return false;
    if (cache == previous && seen) {
        logger.LogDebug() << "Debug Info"
                          << "SetSignalValue"
                          << ": No value changed for signal: " << static_cast<std::uint16_t>(signalId);
        return false;
    }
    return detail::Guarded(signalId, "SetSignalValue", logger, [&](detail::RangeErrors& refusals) {
        (element.*setter)(static_cast<A>(cache));
        if (refusals.Refused()) return;
        seen = true;
    });
}

// A value type and the value: scaled inside min..max, the raw value outside.
template <typename E, typename C, typename V, typename T, typename Off, typename Fac, typename Ini, typename Err,
          typename Min, typename Max>
bool SetVal_ValType(unsigned short signalId, E& element, C& cache, Off& offset, Fac& factor, Ini& init, Err& error,
                    Min& min, Max& max, bool (E::*valueSetter)(V), bool (E::*typeSetter)(T), bool& seen,
                    ara::log::Logger& logger) {
    const C previous = cache;
    if (!detail::ReadSignal(signalId, cache, "SetVal_ValType", logger)) return false;
    if (cache == previous && seen) return false;
    return detail::Guarded(signalId, "SetVal_ValType", logger, [&](detail::RangeErrors& refusals) {
        const auto raw = static_cast<std::uint32_t>(cache);
        (element.*typeSetter)(GetValType(raw, static_cast<std::uint32_t>(init), static_cast<std::uint32_t>(error),
                                         static_cast<std::uint32_t>(min), static_cast<std::uint32_t>(max)));
        if (refusals.Refused()) return;
        using Value = std::remove_cv_t<std::remove_reference_t<V>>;
        if (raw < static_cast<std::uint32_t>(min) || raw > static_cast<std::uint32_t>(max)) {
            (element.*valueSetter)(static_cast<Value>(cache));
        } else {
            (element.*valueSetter)(static_cast<Value>(factor * cache + offset));
        }
        if (refusals.Refused()) return;
        seen = true;
    });
}

// The text mapped to the raw value; an unknown raw value is retried (and warned) every pass.
template <typename E, typename C, typename A>
bool SetMappedSignalValue(unsigned short signalId, E& element, C& cache, bool (E::*setter)(A), bool& seen,
                          const std::map<unsigned char, std::string>& table, ara::log::Logger& logger) {
    const C previous = cache;
    if (!detail::ReadSignal(signalId, cache, "SetMappedSignalValue", logger)) return false;
    if (cache == previous && seen) return false;
    return detail::Guarded(signalId, "SetMappedSignalValue", logger, [&](detail::RangeErrors& refusals) {
        const auto found = table.find(static_cast<unsigned char>(cache));
        if (found == table.end()) {
            logger.LogWarn() << "TeKa: Could not map unknown signal value; function: "
                             << "SetMappedSignalValue"
                             << " for signal: " << static_cast<std::uint16_t>(signalId);
            return;
        }
        const std::string text = found->second;
        (element.*setter)(text);
        if (refusals.Refused()) return;
        seen = true;
    });
}

// Value type, physical and logical value: p = raw × factor + offset inside min..max, the raw value
// outside; the physical setter gets p (truncated when it takes an integer), the logical one p
// rounded. With an integer factor and offset both equal offset + factor × raw. A setter's domain
// error does not stop the other.
template <typename E, typename C, typename R, typename T, typename I, typename Off, typename Fac, typename Ini,
          typename Err, typename Min, typename Max>
bool SetValues_ValType(unsigned short signalId, E& element, C& cache, Off& offset, Fac& factor, Ini& init, Err& error,
                       Min& min, Max& max, bool (E::*typeSetter)(T), bool (E::*realSetter)(R), bool (E::*intSetter)(I),
                       bool& seen, ara::log::Logger& logger) {
    const C previous = cache;
    if (!detail::ReadSignal(signalId, cache, "SetValues_ValType", logger)) return false;
    if (cache == previous && seen) return false;
    return detail::Guarded(signalId, "SetValues_ValType", logger, [&](detail::RangeErrors& refusals) {
        const auto raw = static_cast<std::uint32_t>(cache);
        (element.*typeSetter)(GetValType(raw, static_cast<std::uint32_t>(init), static_cast<std::uint32_t>(error),
                                         static_cast<std::uint32_t>(min), static_cast<std::uint32_t>(max)));
        if (refusals.Refused()) return;
        const bool inside = raw >= static_cast<std::uint32_t>(min) && raw <= static_cast<std::uint32_t>(max);
        long double real = static_cast<long double>(raw);
        long integer = static_cast<long>(raw);
        if (inside) {
            const double p = static_cast<double>(raw) * static_cast<double>(factor) + static_cast<double>(offset);
            real = static_cast<long double>(p);
            integer = std::lround(p);
        }
        // Each setter's refusal, thrown or not, is logged on its own and does not stop the other.
        auto logDomain = [&](const char* function, const char* what) {
            logger.LogDebug() << function << "SetValues_ValType"
                              << ": " << what << " for signal: " << static_cast<std::uint16_t>(signalId);
        };
        auto apply = [&](auto&& set, const char* inRange, const char* outOfRange) {
            try {
                set();
                if (const char* what = refusals.Take()) logDomain(inside ? inRange : outOfRange, what);
            } catch (const std::domain_error& e) {
                logDomain(inside ? inRange : outOfRange, e.what());
            }
        };
        using Physical = std::remove_cv_t<std::remove_reference_t<R>>;
        apply([&] { (element.*realSetter)(static_cast<Physical>(real)); },
              "Domain Error of function_1 (within min and max digital range) in", "Domain Error of function_1 in");
        apply([&] { (element.*intSetter)(integer); },
              "Domain Error of function_2 (within min and max digital range) in", "Domain Error of function_2 in");
        seen = true;
    });
}

namespace detail {
template <typename E, typename C, typename V, typename Off, typename Fac, typename Min, typename Max, typename Scale>
bool Bounded(const char* helper, unsigned short signalId, E& element, C& cache, Min& min, Max& max,
             bool (E::*setter)(V), bool& seen, ara::log::Logger& logger, Scale&& scale) {
    const C previous = cache;
    if (!ReadSignal(signalId, cache, helper, logger)) return false;
    if (cache == previous && seen) return false;
    return Guarded(signalId, helper, logger, [&](RangeErrors& refusals) {
        const auto raw = static_cast<std::uint32_t>(cache);
        using Value = std::remove_cv_t<std::remove_reference_t<V>>;
        if (raw >= static_cast<std::uint32_t>(min) && raw <= static_cast<std::uint32_t>(max)) {
            (element.*setter)(static_cast<Value>(scale(raw)));
        } else {
            (element.*setter)(static_cast<Value>(raw));
        }
        if (refusals.Refused()) return;
        seen = true;
    });
}
}  // namespace detail

// A fractional value: fma(raw, factor, offset) in double precision inside min..max, else raw.
template <typename E, typename C, typename V, typename Off, typename Fac, typename Min, typename Max>
bool SetScaledSignalValue(unsigned short signalId, E& element, C& cache, Off& offset, Fac& factor, Min& min, Max& max,
                          bool (E::*setter)(V), bool& seen, ara::log::Logger& logger) {
    return detail::Bounded<E, C, V, Off, Fac>(
        "SetScaledSignalValue", signalId, element, cache, min, max, setter, seen, logger, [&](std::uint32_t raw) {
            return static_cast<long double>(
                std::fma(static_cast<double>(raw), static_cast<double>(factor), static_cast<double>(offset)));
        });
}

// An integer value: factor × raw + offset in integer arithmetic inside min..max, else raw.
template <typename E, typename C, typename V, typename Off, typename Fac, typename Min, typename Max>
bool SetValue(unsigned short signalId, E& element, C& cache, Off& offset, Fac& factor, Min& min, Max& max,
              bool (E::*setter)(V), bool& seen, ara::log::Logger& logger) {
    return detail::Bounded<E, C, V, Off, Fac>(
        "SetValue", signalId, element, cache, min, max, setter, seen, logger, [&](std::uint32_t raw) {
            return static_cast<long>(factor) * static_cast<long>(raw) + static_cast<long>(offset);
        });
}

// A text from a fixed byte array, up to the first zero byte.
template <typename E, typename C, typename V>
bool SetStringSignalValue(unsigned short signalId, E& element, C& cache, bool (E::*setter)(V), bool& seen,
                          ara::log::Logger& logger) {
    const C previous = cache;
    if (!detail::ReadSignal(signalId, cache, "SetStringSignalValue", logger)) return false;
    if (cache == previous && seen) {
        logger.LogDebug() << "Debug Info"
                          << "SetStringSignalValue"
                          << ": No value changed for signal: " << static_cast<std::uint16_t>(signalId);
        return false;
    }
    return detail::Guarded(signalId, "SetStringSignalValue", logger, [&](detail::RangeErrors& refusals) {
        const auto* bytes = reinterpret_cast<const char*>(cache.data());
        const std::size_t length = strnlen(bytes, cache.size());
        (element.*setter)(std::string(bytes, length));
        if (refusals.Refused()) return;
        seen = true;
    });
}

}  // namespace helper_classes::teka_helpers::server

#endif  // TSRO_SERVICES_REST_CONVERSION_HELPERS_H
