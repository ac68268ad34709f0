// The client side of a consumed service against the in-process provider of the sample interface:
// received field values into transmit signals, the client's life through search, loss, return
// and a new instance, received PDUs into remote Sets (stored, resent, failed), and transmit
// I-PDUs shared by several fields.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "ara/log/testing.h"
#include "classic_stack/Rte_Adaption.h"
#include "gateway/mapping_table.h"
#include "gateway/tx_pdu_demand.h"
#include "rk/com/transport/someip_client_transport.h"
#include "tests/binding/offering_peer.h"
#include "tests/binding/proxy_test_support.h"
#include "tests/gateway/scripted_com.h"

namespace {

using namespace proxy_test;
using namespace gateway::mapping;
using Provider = rk::com::transport::In_process_provider;
using Client = SomeIpClient<Proxy>;
using TariffField = SomeIpClientField<Proxy, ara::com::internal::proxy::Field<cs::ConsumedSample::tariffs>,
                                      &Proxy::tariffs, Tariff, std::uint32_t, &Tariff::elementId>;
using GuardField =
    SomeIpProxyField<Proxy, ara::com::internal::proxy::Field<cs::ConsumedSample::guards>, &Proxy::guards, Guard>;

// Key 1: slot into signal 12 (Tx I-PDU 2, bytes 0-1), isActive into signal 22 (Tx I-PDU 3, bit
// 56); key 2: startTariffRelative into signal 0 (Tx I-PDU 0).
std::unique_ptr<SomeIpClientFieldBase<Proxy>> Tariffs2() {
    return ClientField<&Proxy::tariffs, &Tariff::elementId>()
        .Key(1, {TxSignal<&Tariff::slot, unsigned short, 12, 0xFFFF>(),
                 TxSignal<&Tariff::isActive, unsigned char, 22, 0>()})
        .Key(2, {TxSignal<&Tariff::startTariffRelative, unsigned int, 0, 1160>()});
}
// One record: guardType 1 and info from receive signal 6 (Rx I-PDU 62).
std::shared_ptr<SomeipFieldVec<Proxy>> Guards1() {
    return SetField<&Proxy::guards>{
        Record<Guard>{Const<&Guard::guardType>(1), Signal<&Guard::info, unsigned short, 6>()}};
}

// The Tx I-PDUs as Com holds them, read under the stack mutex (handlers write them meanwhile).
Bytes Tx(PduIdType pdu, std::size_t length) {
    std::lock_guard<std::mutex> const stack(asr::Rte_Adaption::m_RxSignalMutex);
    return scripted_com::TxPdu(pdu, length);
}
std::uint16_t Slot() {
    const auto pdu = Tx(2, 8);
    return static_cast<std::uint16_t>(pdu[0] | (pdu[1] << 8));
}
bool Active() { return (Tx(3, 8)[7] & 1U) != 0U; }
std::uint32_t Start() {
    const auto pdu = Tx(0, 4);
    return static_cast<std::uint32_t>(pdu[0] | (pdu[1] << 8) | (pdu[2] << 16) | (pdu[3] << 24));
}

Tariff Rec(std::optional<std::uint32_t> id, std::uint16_t slot, bool active = true) {
    Tariff t;
    if (id) t.elementId = *id;
    t.slot = slot;
    t.isActive = active;
    return t;
}
Tariff Start2(std::uint32_t start) {
    Tariff t;
    t.elementId = 2U;
    t.startTariffRelative = start;
    return t;
}
Guard GuardOf(std::uint16_t info) {
    Guard g;
    g.guardType = cs::datatypes::DT_ConsumedSample_guards_guardType{1};
    g.info = info;
    return g;
}

class ClientTest : public ::testing::Test {
protected:
    // A reception of Rx I-PDU 62 with signal 6 = info, as the receive thread makes it.
    static void Receive(Client& client, std::uint16_t info) {
        std::lock_guard<std::mutex> const stack(asr::Rte_Adaption::m_RxSignalMutex);
        scripted_com::Set<std::uint16_t>(6, info);
        client.OnPduReceived(62, false);
    }
    // Guards Set requests the provider has seen.
    static std::vector<Bytes> Sets(const Provider& provider) {
        std::vector<Bytes> out;
        for (const auto& call : provider.calls()) {
            if (call.method_index == kGuardsSet) out.push_back(call.request);
        }
        return out;
    }
    static bool SetsAre(const Provider& provider, const std::vector<std::uint16_t>& infos) {
        std::vector<Bytes> expected;
        for (const auto info : infos) expected.push_back(serialized(Guards{GuardOf(info)}));
        return Eventually([&] { return Sets(provider) == expected; }, 3s);
    }

    scripted_com::Guard m_Reads;
    scripted_com::WriteGuard m_Com;
};

TEST_F(ClientTest, LifeFromSearchToLossAndReturn) {
    ara::log::testing::LogCapture capture;
    auto client = MakeClient<Proxy>({Guards1()}, Tariffs2());
    EXPECT_EQ(client->GetRxPdus(), (std::unordered_set<PduIdType>{62, kNoRxPduId}));
    client->StartProxy();
    EXPECT_EQ(client->ClientName(), "ConsumedSampleProxy]");

    // Searching: a reception is stored, not sent.
    Receive(*client, 7);
    Receive(*client, 8);
    auto provider = proxy_test::provider("life");
    provider->offer();
    // Found: the fields subscribe, then only the latest stored value goes out.
    ASSERT_TRUE(SetsAre(*provider, {8}));
    ASSERT_TRUE(Eventually([&] { return provider->subscribers(kTariffsEvent) == 1U; }));

    // Available: a changed value is set, an unchanged one (a timeout dispatch too) is not.
    Receive(*client, 8);
    Receive(*client, 9);
    ASSERT_TRUE(SetsAre(*provider, {8, 9}));

    provider->notify(kTariffsEvent, serialized(Tariffs{Rec(1, 0x1234), Start2(55)}));
    ASSERT_TRUE(Eventually([] { return Slot() == 0x1234 && Start() == 55 && Active(); }));
    EXPECT_EQ(capture.Count("Set transmission mode to [", "S2S"), 0U) << "the first values switch nothing";

    // Lost: the PDUs off, then the defaults.
    provider->stop_offer();
    ASSERT_TRUE(Eventually([] { return Slot() == 0xFFFF && Start() == 1160 && !Active(); }));
    EXPECT_EQ(capture.Count("Set transmission mode to [ false ] for PDU id", "S2S"), 3U);
    Receive(*client, 10);
    EXPECT_EQ(Sets(*provider).size(), 2U);

    // Back: the stored value goes out on the same proxy, no new subscription; the PDUs stay off
    // until the next keyed value.
    provider->offer();
    ASSERT_TRUE(SetsAre(*provider, {8, 9, 10}));
    EXPECT_EQ(capture.Count("Subscribing to field", "S2S"), 1U);
    provider->notify(kTariffsEvent, serialized(Tariffs{Rec(1, 0x0042)}));
    ASSERT_TRUE(Eventually([] { return Slot() == 0x0042; }));
    EXPECT_EQ(capture.Count("Set transmission mode to [ true ] for PDU id", "S2S"), 3U);
    client.reset();
    provider->stop_offer();
}

// A client field on its own proxy, without a client: what each value writes and switches.
class FieldTest : public ClientTest {
protected:
    void SetUp() override {
        m_Provider->offer();
        m_Proxy = std::make_shared<Proxy>(find_handle("field"));
        m_Field = Tariffs2();
        m_Field->Listen(m_Proxy);
        ASSERT_TRUE(Eventually([&] { return m_Provider->subscribers(kTariffsEvent) == 1U; }));
    }
    void TearDown() override {
        m_Field.reset();
        m_Proxy.reset();
        m_Provider->stop_offer();
    }
    // Sends the value and waits until the field has handled it.
    void Deliver(const Tariffs& value) {
        const std::uint64_t before = Sut().EventsProcessed();
        m_Provider->notify(kTariffsEvent, serialized(value));
        ASSERT_TRUE(Eventually([&] { return Sut().EventsProcessed() > before; }));
    }
    void Lose() {
        std::lock_guard<std::mutex> const stack(asr::Rte_Adaption::m_RxSignalMutex);
        m_Field->MarkServiceLost();
        m_Field->SetTxPdusTransmissionMode(false);
        m_Field->setToInit();
    }
    TariffField& Sut() { return dynamic_cast<TariffField&>(*m_Field); }

    ara::log::testing::LogCapture m_Capture;
    std::shared_ptr<Provider> m_Provider = proxy_test::provider("field");
    std::shared_ptr<Proxy> m_Proxy;
    std::unique_ptr<SomeIpClientFieldBase<Proxy>> m_Field;
};

TEST_F(FieldTest, KeyedDispatchTable) {
    struct Row {
        const char* name;
        Tariffs value;
        std::uint16_t slot;
        std::uint32_t start;
        const char* error;  // "" for none
        bool switchesOn;    // after a loss
    };
    // clang-format off
    const std::vector<Row> rows = {
        {"key 1",            {Rec(1, 0x1111)},                 0x1111, 1160, "",                                      true},
        {"no key",           {Rec(std::nullopt, 0x2222)},      0xFFFF, 1160, "Key property not set",                  false},
        {"unknown key",      {Rec(9, 0x3333)},                 0xFFFF, 1160, "No COM signals mapped to key property", true},
        {"duplicates",       {Rec(1, 1), Start2(5), Rec(1, 2)}, 2,     5,    "",                                      true},
        {"empty value",      {},                               0xFFFF, 1160, "",                                      false},
    };
    // clang-format on
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        Lose();
        const std::size_t on = m_Capture.Count("Set transmission mode to [ true ]", "S2S");
        const std::size_t errors = std::string(r.error).empty() ? 0 : m_Capture.Count(r.error, "S2S");
        Deliver(Tariffs{Rec(1, 0x7777)});  // a different value first, so every row's value is new
        Lose();
        Deliver(r.value);
        EXPECT_EQ(Slot(), r.slot);
        EXPECT_EQ(Start(), r.start);
        if (!std::string(r.error).empty()) {
            EXPECT_EQ(m_Capture.Count(r.error, "S2S"), errors + 1);
        }
        EXPECT_EQ(m_Capture.Count("Set transmission mode to [ true ]", "S2S") - on, r.switchesOn ? 6U : 3U);
    }
}

TEST_F(FieldTest, HandlerRunningAfterTheLossWritesAndSwitchesNothing) {
    Deliver(Tariffs{Rec(1, 0x0101)});
    ASSERT_EQ(Slot(), 0x0101);
    Lose();
    const std::size_t switches = m_Capture.Count("Set transmission mode to [", "S2S");
    // A handler call whose sample came before the loss, running after it.
    Sut().OnEventReceived();
    EXPECT_EQ(Slot(), 0xFFFF);
    EXPECT_EQ(m_Capture.Count("Set transmission mode to [", "S2S"), switches);
    // A value that arrives after the loss is written and switches the PDUs on.
    Deliver(Tariffs{Rec(1, 0x0202)});
    EXPECT_EQ(Slot(), 0x0202);
    EXPECT_EQ(m_Capture.Count("Set transmission mode to [ true ]", "S2S"), 3U);
}

TEST_F(FieldTest, ListenWithoutProxyAndDestroyWithoutListening) {
    auto idle = Tariffs2();
    idle->Listen(nullptr);
    EXPECT_EQ(m_Capture.Count("Subscribing to field", "S2S"), 2U);
    idle.reset();
    EXPECT_EQ(m_Capture.Count("Successfully un-subscribed", "S2S"), 1U);
    EXPECT_EQ(m_Provider->subscribers(kTariffsEvent), 1U);
}

TEST_F(ClientTest, TransmitPduSharedByTwoFieldsGoesOffWithTheLast) {
    ara::log::testing::LogCapture capture;
    // Both write Tx I-PDU 2 (signals 12 and 13).
    std::unique_ptr<SomeIpClientFieldBase<Proxy>> a = ClientField<&Proxy::tariffs, &Tariff::elementId>().Key(
        1, {TxSignal<&Tariff::slot, unsigned short, 12, 0xFFFF>()});
    std::unique_ptr<SomeIpClientFieldBase<Proxy>> b = ClientField<&Proxy::tariffs, &Tariff::elementId>().Key(
        1, {TxSignal<&Tariff::slot, unsigned short, 13, 0xFFFF>()});
    std::lock_guard<std::mutex> const stack(asr::Rte_Adaption::m_RxSignalMutex);
    const int base = gateway::TxDemandOf(2);
    a->SetTxPdusTransmissionMode(false);
    EXPECT_EQ(capture.Count("Set transmission mode to [ false ] for PDU id 2", "S2S"), 0U) << "b still wants it";
    b->SetTxPdusTransmissionMode(false);
    EXPECT_EQ(capture.Count("Set transmission mode to [ false ] for PDU id 2", "S2S"), 1U);
    EXPECT_EQ(gateway::TxDemandOf(2), base - 2);
    a->SetTxPdusTransmissionMode(true);
    EXPECT_EQ(capture.Count("Set transmission mode to [ true ] for PDU id 2", "S2S"), 1U);
    a->SetTxPdusTransmissionMode(true);
    EXPECT_EQ(capture.Count("Set transmission mode to [ true ] for PDU id 2", "S2S"), 1U) << "already on";
}

TEST_F(ClientTest, NewInstanceReplacesTheProxy) {
    ara::log::testing::LogCapture capture;
    auto first = proxy_test::provider("first");
    first->offer();
    auto client = MakeClient<Proxy>({Guards1()}, Tariffs2());
    client->StartProxy();
    ASSERT_TRUE(Eventually([&] { return first->subscribers(kTariffsEvent) == 1U; }));
    auto second = proxy_test::provider("second");
    second->offer();
    first->stop_offer();
    ASSERT_TRUE(Eventually([&] { return second->subscribers(kTariffsEvent) == 1U; }));
    EXPECT_EQ(capture.Count("Service instance replaced", "S2S"), 1U);
    second->notify(kTariffsEvent, serialized(Tariffs{Rec(1, 0x0B0B)}));
    ASSERT_TRUE(Eventually([] { return Slot() == 0x0B0B; }));
    Receive(*client, 21);
    EXPECT_TRUE(SetsAre(*second, {21}));
    client.reset();
    second->stop_offer();
}

TEST_F(ClientTest, FailedSetStaysPendingUntilItSucceeds) {
    ara::log::testing::LogCapture capture(ara::log::LogLevel::kWarn);
    auto provider = proxy_test::provider("failing");
    Provider::Answer reject;
    reject.kind = Provider::Answer::Kind::fixed;
    reject.code = 0x81;
    provider->set_answer(kGuardsSet, reject);
    provider->offer();
    std::shared_ptr<SomeipFieldVec<Proxy>> guards = Guards1();
    auto client = MakeClient<Proxy>({guards}, Tariffs2());
    client->StartProxy();
    ASSERT_TRUE(Eventually([&] { return provider->subscribers(kTariffsEvent) == 1U; }));

    Receive(*client, 31);
    ASSERT_TRUE(SetsAre(*provider, {31}));
    ASSERT_TRUE(Eventually([&] { return dynamic_cast<GuardField&>(*guards).SetFailures() == 1U; }));
    EXPECT_EQ(capture.Count("Set failed with error code 129", "S2S"), 1U);
    // The next dispatch of its PDU (here with unchanged signals, as a timeout gives it) resends.
    Receive(*client, 31);
    ASSERT_TRUE(SetsAre(*provider, {31, 31}));
    ASSERT_TRUE(Eventually([&] { return dynamic_cast<GuardField&>(*guards).SetFailures() == 2U; }));
    // A newer value supersedes the failed one; once a Set succeeds nothing is resent.
    provider->set_answer(kGuardsSet, Provider::Answer{});
    Receive(*client, 32);
    Receive(*client, 32);
    EXPECT_TRUE(SetsAre(*provider, {31, 31, 32}));
    client.reset();
    provider->stop_offer();
}

// Set replies from a provider over SOME/IP: every error code is logged and counted as a failed
// Set; the runtime's own codes (request not sent, no reply, abandoned, instance gone) cannot be
// sent by a provider and arrive as a service's error, 0x8A, like any code the runtime does not
// give. The binding's trace keeps the code that reached it.
TEST_F(ClientTest, SetRepliesFromTheWireAreLoggedAndCountedWithTheServicesErrorCode) {
    struct Row {
        std::uint8_t wire;
        int logged;  // the code of the Set's warning
        int traced;  // "5_error_code" of Method_call_response_invalid_code
    };
    // clang-format off
    const std::vector<Row> rows = {
        {0x01, 0x8A, 0x01},  // E_NOT_OK
        {0x00, 0x8A, 0x01},  // an ERROR that says E_OK
        {0x09, 0x8A, 0x09}, {0x80, 0x8A, 0x80}, {0x81, 0x8A, 0x8A}, {0x82, 0x8A, 0x8A},
        {0x83, 0x8A, 0x83}, {0x86, 0x8A, 0x8A}, {0x8A, 0x8A, 0x8A}, {0xFE, 0x8A, 0xFE},
        {0xFF, 0x8A, 0x8A},
    };
    // clang-format on
    proxy_test::Offering_peer peer(proxy_test::kSampleServiceId, {1}, 3);
    rk::com::transport::Someip_client_settings settings;
    settings.sd_port = peer.sd_port();
    rk::com::transport::Someip_client_transport transport(rk::com::runtime::Component_singleton::get_service_finder(),
                                                          settings, proxy_test::kSampleDeployment);
    ASSERT_TRUE(transport.start());
    std::shared_ptr<SomeipFieldVec<Proxy>> guards = Guards1();
    auto client = MakeClient<Proxy>({guards}, Tariffs2());
    client->StartProxy();
    ASSERT_TRUE(Eventually([&] { return peer.subscribers(0x0002) == 1U; }, 10s));
    std::uint16_t info = 100;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const Row& row = rows[i];
        SCOPED_TRACE(row.wire);
        ara::log::testing::LogCapture capture(ara::log::LogLevel::kWarn);
        peer.set_reply(proxy_test::Offering_peer::Reply::error, row.wire);
        Receive(*client, ++info);  // a changed value: one Set
        ASSERT_TRUE(Eventually([&] { return dynamic_cast<GuardField&>(*guards).SetFailures() == i + 1; }, 10s));
        ASSERT_TRUE(Eventually([&] { return capture.Count("failed Sets: " + std::to_string(i + 1), "S2S") == 1U; }));
        EXPECT_EQ(capture.Count("Set failed with error code " + std::to_string(row.logged) + " ,", "S2S"), 1U);
        EXPECT_EQ(capture.Count(R"("1_id":"Method_call_response_invalid_code")", "CBND"), 1U);
        EXPECT_EQ(capture.Count(R"("5_error_code":)" + std::to_string(row.traced) + "}", "CBND"), 1U);
        EXPECT_EQ(capture.Count("Method_call_request_err", "CBND"), 0U) << "no runtime code from the wire";
    }
    client.reset();
}

TEST_F(ClientTest, ReceptionOfAnUnknownPduIsReported) {
    ara::log::testing::LogCapture capture;
    auto client = MakeClient<Proxy>({Guards1()});
    std::lock_guard<std::mutex> const stack(asr::Rte_Adaption::m_RxSignalMutex);
    client->OnPduReceived(3, false);
    EXPECT_EQ(capture.Count("Received unknown PDU", "S2S"), 1U);
}

// Receptions, events, losses and returns at once; run under ThreadSanitizer.
TEST_F(ClientTest, StressReceptionsEventsLossAndReturn) {
    auto provider = proxy_test::provider("stress");
    auto client = MakeClient<Proxy>({Guards1()}, Tariffs2());
    client->StartProxy();
    std::atomic<bool> stop{false};
    std::thread receiver([&] {
        for (std::uint16_t i = 0; !stop.load(); ++i) {
            Receive(*client, static_cast<std::uint16_t>(i % 7));
            std::this_thread::sleep_for(200us);
        }
    });
    std::thread events([&] {
        for (std::uint16_t i = 0; !stop.load(); ++i) {
            provider->notify(kTariffsEvent, serialized(Tariffs{Rec(1, i), Start2(i)}));
            std::this_thread::sleep_for(300us);
        }
    });
    for (int round = 0; round < 20; ++round) {
        provider->offer();
        std::this_thread::sleep_for(10ms);
        provider->stop_offer();
        std::this_thread::sleep_for(5ms);
    }
    stop.store(true);
    receiver.join();
    events.join();
    // After the last loss every signal is back at its default.
    EXPECT_TRUE(Eventually([] { return Slot() == 0xFFFF && Start() == 1160; }));
    client.reset();
}

}  // namespace
