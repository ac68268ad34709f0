// The fixture of the client tests: Com started with scripted reads and recorded writes, an
// in-process provider of a consumed interface, and receptions made as the receive thread makes
// them.
#ifndef TSRO_TESTS_SERVICES_CLIENTS_CLIENT_TEST_SUPPORT_H
#define TSRO_TESTS_SERVICES_CLIENTS_CLIENT_TEST_SUPPORT_H

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include "ara/log/testing.h"
#include "classic_stack/Rte_Adaption.h"
#include "rk/com/transport/in_process_provider.h"
#include "tests/binding/proxy_test_support.h"
#include "tests/gateway/scripted_com.h"

namespace client_test {

using proxy_test::Bytes;
using proxy_test::Eventually;
using proxy_test::serialized;
using Provider = rk::com::transport::In_process_provider;

// A provider of interface Svc under its own instance id (offered by the test).
template <typename Svc>
std::shared_ptr<Provider> ProviderOf(const std::string& instance) {
    return Provider::create({ox::com::runtime::Service_id(Svc::service_id), ox::com::runtime::Instance_id(instance)},
                            Svc::interface_description);
}

// The requests of one method that the provider has seen.
inline std::vector<Bytes> Calls(const Provider& provider, std::uint16_t method) {
    std::vector<Bytes> out;
    for (const auto& call : provider.calls()) {
        if (call.method_index == method) out.push_back(call.request);
    }
    return out;
}

// The fixture of the client of consumed interface TSvc that `Make` builds (a
// client_services::Make<Service> function), against a provider of TSvc under `instance`.
template <typename TSvc, auto Make>
class ClientFixture : public ::testing::Test {
protected:
    using Client = typename decltype(Make())::element_type;

    explicit ClientFixture(const std::string& instance) : m_Provider(ProviderOf<TSvc>(instance)), m_Client(Make()) {}
    void TearDown() override {
        m_Client.reset();
        m_Provider->stop_offer();
    }

    // The provider offers and the client looks for it.
    void Start() {
        m_Provider->offer();
        m_Client->StartProxy();
    }
    // Notifies `value` on the event (records, or Bytes as the wire carries them) and waits until the
    // client's handler has written `line` once more.
    template <typename Value>
    void Deliver(std::uint16_t event, const Value& value, const std::string& line) {
        const std::size_t before = m_Capture.Count(line, "S2S");
        if constexpr (std::is_same_v<Value, Bytes>) {
            m_Provider->notify(event, value);
        } else {
            m_Provider->notify(event, serialized(value));
        }
        ASSERT_TRUE(Until([&] { return m_Capture.Count(line, "S2S") > before; })) << line;
    }

    // A reception (or timeout dispatch) of the PDU, under the stack mutex as the map makes it.
    template <typename TClient>
    static void Receive(TClient& client, PduIdType pdu) {
        asr::StackLock const stack;
        client.OnPduReceived(pdu, false);
    }
    // Waits for what a handler call writes or logs under the stack mutex, then for the end of
    // that hold.
    static bool Until(const std::function<bool()>& condition) {
        const bool seen = Eventually(condition);
        asr::StackLock const stack;
        return seen;
    }

    // The last value written into a transmit signal (nullopt: none since Forget).
    static std::optional<std::uint64_t> Sent(Com_SignalIdType sig) {
        asr::StackLock const stack;
        if (scripted_com::TheWriteScript().values.count(sig) == 0U) return std::nullopt;
        return scripted_com::Written(sig);
    }
    static void Forget(Com_SignalIdType sig) {
        asr::StackLock const stack;
        scripted_com::TheWriteScript().values.erase(sig);
    }
    // What Com would send of a transmit I-PDU now.
    static Bytes Tx(PduIdType pdu, std::size_t length) {
        asr::StackLock const stack;
        return scripted_com::TxPdu(pdu, length);
    }

    // Lines of the gateway context that end with `tail` (so "PDU id 1" is not "PDU id 12").
    std::size_t Ending(const std::string& tail) const {
        std::size_t n = 0;
        for (const auto& text : m_Capture.Texts("S2S")) {
            if (text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0) ++n;
        }
        return n;
    }

    // In this order: what the client's construction logs and reads is captured and scripted.
    ara::log::testing::LogCapture m_Capture;
    scripted_com::Guard m_Reads;
    scripted_com::WriteGuard m_Com;
    std::shared_ptr<Provider> m_Provider;
    std::shared_ptr<Client> m_Client;
};

}  // namespace client_test

#endif  // TSRO_TESTS_SERVICES_CLIENTS_CLIENT_TEST_SUPPORT_H
