// A scripted Com_ReceiveSignal for the mapper tests: each signal's bytes and the read's result
// are set by the test; installed through gateway::ScopedComReader for the fixture's lifetime.
#ifndef TSRO_TESTS_GATEWAY_SCRIPTED_COM_H
#define TSRO_TESTS_GATEWAY_SCRIPTED_COM_H

#include <cstdint>
#include <cstring>
#include <map>
#include <vector>

#include "ara/log/logging.h"
#include "core/pdu_receiver.h"
#include "gateway/com_signal_read.h"

namespace scripted_com {

struct Script {
    std::map<Com_SignalIdType, std::vector<std::uint8_t>> bytes;  // what a read writes
    std::uint8_t result{0};                                       // what a read returns
    unsigned reads{0};
};

inline Script& TheScript() {
    static Script script;
    return script;
}

inline std::uint8_t Read(Com_SignalIdType signalId, void* data) {
    Script& s = TheScript();
    ++s.reads;
    const auto found = s.bytes.find(signalId);
    if (found != s.bytes.end()) {
        std::memcpy(data, found->second.data(), found->second.size());
    }
    return s.result;
}

// Installs the script (emptied) and the gateway's log context.
class Guard {
public:
    Guard() : m_Reader(&Read) {
        TheScript() = Script{};
        PduReceiver::m_Logger = &ara::log::CreateLogger("S2S", "Signal to service");
    }

private:
    gateway::ScopedComReader m_Reader;
};

template <typename T>
void Set(Com_SignalIdType sig, T value, std::size_t count = 1) {
    std::vector<std::uint8_t> b(sizeof(T) * count);
    for (std::size_t i = 0; i < count; ++i) {
        std::memcpy(b.data() + i * sizeof(T), &value, sizeof(T));
    }
    TheScript().bytes[sig] = b;
}

}  // namespace scripted_com

#endif  // TSRO_TESTS_GATEWAY_SCRIPTED_COM_H
