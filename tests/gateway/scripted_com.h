// A scripted Com_ReceiveSignal for the mapper tests: each signal's bytes and the read's result
// are set by the test; installed through gateway::ScopedComReader for the fixture's lifetime.
// A scripted Com_SendSignal for the writer tests: every write is recorded and passed on to the
// real Com (started as the stack driver starts it), whose result the test may override per
// signal; installed through gateway::ScopedComWriter.
#ifndef TSRO_TESTS_GATEWAY_SCRIPTED_COM_H
#define TSRO_TESTS_GATEWAY_SCRIPTED_COM_H

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <map>
#include <vector>

#include "ara/log/logging.h"
#include "classic_stack/Com.h"
#include "classic_stack/Rte_Adaption.h"
#include "core/pdu_receiver.h"
#include "gateway/com_signal_read.h"
#include "gateway/com_signal_table.h"
#include "gateway/com_signal_write.h"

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

// ---- writes ----

struct WriteScript {
    std::vector<Com_SignalIdType> writes;                          // in call order
    std::map<Com_SignalIdType, std::uint8_t> results;              // overrides Com's result for a signal
    std::map<Com_SignalIdType, std::vector<std::uint8_t>> values;  // the last bytes written per signal
};

inline WriteScript& TheWriteScript() {
    static WriteScript script;
    return script;
}

// Called under the stack mutex by the code under test, like Com_SendSignal.
inline std::uint8_t Write(Com_SignalIdType signalId, const void* data) {
    WriteScript& s = TheWriteScript();
    s.writes.push_back(signalId);
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    s.values[signalId].assign(bytes, bytes + gateway::ComValueBytes(gateway::TxSignal(signalId)));
    const std::uint8_t real = Com_SendSignal(signalId, data);
    const auto found = s.results.find(signalId);
    return found == s.results.end() ? real : found->second;
}

// Com initialised and its I-PDU groups started as the stack driver starts them, and the
// gateway's log context.
inline void StartComLikeTheDriver() {
    PduReceiver::m_Logger = &ara::log::CreateLogger("S2S", "Signal to service");
    Com_Init(&Com_ConfigLayout);
    Com_IpduGroupVector groups{};
    Com_ClearIpduGroupVector(groups);
    for (const auto g : asr::kStartedIpduGroups) {
        Com_SetIpduGroup(groups, g, TRUE);
    }
    Com_IpduGroupControl(groups, TRUE);
}

// Starts Com and installs the write script (emptied).
class WriteGuard {
public:
    WriteGuard() : m_Writer(&Write) {
        TheWriteScript() = WriteScript{};
        StartComLikeTheDriver();
    }

private:
    gateway::ScopedComWriter m_Writer;
};

// The last value written into a scalar transmit signal (little endian as the host holds it).
inline std::uint64_t Written(Com_SignalIdType sig) {
    const auto found = TheWriteScript().values.find(sig);
    std::uint64_t value = 0;
    if (found != TheWriteScript().values.end()) {
        std::memcpy(&value, found->second.data(), std::min<std::size_t>(found->second.size(), sizeof(value)));
    }
    return value;
}

// What Com would send of a transmit I-PDU now.
inline std::vector<std::uint8_t> TxPdu(PduIdType id, std::size_t length) {
    std::vector<std::uint8_t> bytes(length);
    PduInfoType info{bytes.data(), static_cast<PduLengthType>(bytes.size())};
    (void)Com_TriggerTransmit(id, &info);
    bytes.resize(info.SduLength);
    return bytes;
}

}  // namespace scripted_com

#endif  // TSRO_TESTS_GATEWAY_SCRIPTED_COM_H
