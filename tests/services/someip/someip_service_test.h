// The shared fixture of the offered SOME/IP services' tests: PDU bytes go into the real Com, the
// service is dispatched as the map dispatches it, and the field is seen through its buffer or
// the in-process runtime.
#ifndef TSRO_TESTS_SERVICES_SOMEIP_SOMEIP_SERVICE_TEST_H
#define TSRO_TESTS_SERVICES_SOMEIP_SOMEIP_SERVICE_TEST_H

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "ara/log/logging.h"
#include "ara/log/testing.h"
#include "binding/serialization.h"
#include "classic_stack/Com.h"
#include "classic_stack/Rte_Adaption.h"
#include "core/pdu_receiver.h"
#include "core/signal_to_service_map.h"
#include "tests/common/com_matrix_payload.h"

namespace someip_service_test {

using Pdus = std::unordered_set<PduIdType>;

// A roster's client half for tests that build no client.
inline void NoClients(SignalToServiceMap&) {}

// An enumeration's raw value.
inline std::uint32_t Num(auto enumeration) { return static_cast<std::uint32_t>(enumeration); }

// Raw values by signal, placed where the Com matrix lays the signals out.
using Signals = std::vector<std::pair<Com_SignalIdType, std::uint32_t>>;
inline std::vector<std::uint8_t> PduOf(std::size_t length, const Signals& signals) {
    std::vector<std::uint8_t> bytes(length, 0);
    for (const auto& [sig, value] : signals) com_matrix::PutRxSignal(bytes, sig, value);
    return bytes;
}

// The value a field's buffer holds.
template <typename Field>
auto ValueOf(Field& field) {
    auto lock = field.parts->buffer.read_lock();
    return field.parts->buffer.value_unlocked();
}

// A field value as the wire carries it.
template <typename Value>
std::vector<std::uint8_t> Bytes(const Value& value) {
    std::vector<std::uint8_t> out;
    rk::com::someip::serialization::serialize_field_value(out, value);
    return out;
}

// Com started with every receive I-PDU group the services read.
inline void StartCom() {
    Com_Init(&Com_ConfigLayout);
    Com_IpduGroupVector groups{};
    Com_ClearIpduGroupVector(groups);
    for (const auto g : asr::kStartedIpduGroups) {
        Com_SetIpduGroup(groups, g, TRUE);
    }
    Com_IpduGroupControl(groups, TRUE);
}

// A reception as the receive thread makes it: under the stack mutex, through Com into the map.
inline void ReceiveUnderStackMutex(PduIdType pdu, std::vector<std::uint8_t> bytes) {
    const PduInfoType info{bytes.data(), static_cast<PduLengthType>(bytes.size())};
    asr::StackLock const stack;
    Com_RxIndication(pdu, &info);
}

// A reception through Com into the map, as the receive thread makes it, and the services (by the
// last name of their namespace) whose OnPduReceived ran, in the order they ran.
inline std::vector<std::string> DispatchOrder(PduIdType pdu, std::vector<std::uint8_t> bytes) {
    ara::log::testing::LogCapture capture;
    ReceiveUnderStackMutex(pdu, std::move(bytes));
    const std::string entry = "SomeIpService<TServ>::OnPduReceived(PduIdType, bool) [with TServ = nkt::services::";
    std::vector<std::string> order;
    for (const auto& text : capture.Texts("S2S")) {
        const auto at = text.find(entry);
        if (at != std::string::npos) {
            const auto from = at + entry.size();
            order.push_back(text.substr(from, text.find(':', from) - from));
        }
    }
    return order;
}

class ServiceTest : public ::testing::Test {
protected:
    void SetUp() override {
        PduReceiver::m_Logger = &ara::log::CreateLogger("S2S", "Signal to service");
        StartCom();
    }
    // One reception: Com takes the bytes, then the receiver runs as the map would run it.
    template <typename Sut>
    void Receive(Sut& sut, PduIdType id, std::vector<std::uint8_t> bytes) {
        PduInfoType info{bytes.data(), static_cast<PduLengthType>(bytes.size())};
        Com_RxIndication(id, &info);
        sut->OnPduReceived(id, false);
    }
};

}  // namespace someip_service_test

#endif  // TSRO_TESTS_SERVICES_SOMEIP_SOMEIP_SERVICE_TEST_H
