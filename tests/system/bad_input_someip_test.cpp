// Malformed SOME/IP and SOME/IP-SD messages against the real process: a REQUEST that can be
// answered gets an ERROR with the right return code, everything else is dropped, and the value
// set before through the tunnel is still what Get and a new subscriber see.
#include <netinet/in.h>

#include <cstdint>
#include <set>

#include "bad_input_common.h"
#include "rk/com/someip/deployment.h"
#include "tests/common/someip_sd.h"

namespace {

using namespace bad_input;
using rk::com::someip::Entry_type;
using rk::com::someip::Message_type;
using rk::com::someip::Return_code;
using rk::com::someip::Sd_entry;
using rk::com::someip::Sd_message;
using rk::com::transport::Udp_socket;
using test_common::SdDatagram;
using test_common::SubscribeEntry;
namespace someip = rk::com::someip;

constexpr std::uint16_t kServicePort = 30501;

someip::Header Request(std::uint16_t session) {
    someip::Header h;
    h.service_id = kAllWheelDrive;
    h.method_id = kGet;
    h.client_id = 0x2222;
    h.session_id = session;
    h.interface_version = 1;
    h.message_type = static_cast<std::uint8_t>(Message_type::request);
    return h;
}

Bytes Encode(const someip::Header& h, const Bytes& payload = {}) { return someip::encode_message(h, payload); }

// The message answering `session` on `socket`, skipping others; nothing within `limit`.
std::optional<someip::Header> AnswerTo(Udp_socket& socket, std::uint16_t session, std::chrono::milliseconds limit,
                                       Bytes* payload = nullptr) {
    Bytes buffer(65536);
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        sockaddr_in6 from{};
        const std::size_t n = socket.receive(buffer, from, std::max(left, 1ms));
        if (n == 0) continue;
        const auto messages = someip::parse_datagram(std::span<const std::uint8_t>(buffer.data(), n));
        if (!messages) continue;
        for (const auto& m : *messages) {
            if (m.header.session_id == session) {
                if (payload) payload->assign(m.payload.begin(), m.payload.end());
                return m.header;
            }
        }
    }
    return std::nullopt;
}

Bytes SubscribeFrom(const Udp_socket& socket, Sd_entry entry) {
    return SdDatagram(test_common::SdMessage({{entry, test_common::EndpointOption("::1", socket.local_port())}}));
}

// An SD message as it reached a peer.
struct SdReceived {
    std::uint16_t session{0};
    std::uint8_t flags{0};
    std::size_t bytes{0};  // of its datagram
    std::vector<Sd_entry> entries;
};

// The SD messages that reach `socket` within `limit` (fewer once `enough` came).
std::vector<SdReceived> SdMessages(Udp_socket& socket, std::chrono::milliseconds limit, std::size_t enough = SIZE_MAX) {
    std::vector<SdReceived> found;
    Bytes buffer(65536);
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (found.size() < enough && std::chrono::steady_clock::now() < deadline) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        sockaddr_in6 from{};
        const std::size_t n = socket.receive(buffer, from, std::max(left, 1ms));
        if (n == 0) continue;
        const auto messages = someip::parse_datagram(std::span<const std::uint8_t>(buffer.data(), n));
        if (!messages) continue;
        for (const auto& m : *messages) {
            if (m.header.service_id != someip::sd_service_id) continue;
            const auto sd = someip::parse_sd_payload(m.payload);
            if (sd) found.push_back(SdReceived{m.header.session_id, sd->flags, n, sd->entries});
        }
    }
    return found;
}

// The SD entries of the given type that reach `socket` within `limit`.
std::vector<Sd_entry> SdEntries(Udp_socket& socket, Entry_type type, std::chrono::milliseconds limit,
                                std::size_t enough = 1) {
    std::vector<Sd_entry> found;
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (found.size() < enough && std::chrono::steady_clock::now() < deadline) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        for (const auto& m : SdMessages(socket, std::max(left, 1ms), 1)) {
            for (const auto& e : m.entries) {
                if (e.type == static_cast<std::uint8_t>(type)) found.push_back(e);
            }
        }
    }
    return found;
}

// An entry that references an option its message does not carry.
Sd_entry PastTheOptions(Sd_entry e) {
    e.index_first = 2;
    e.count_first = 1;
    return e;
}

class BadSomeipInput : public GatewaySuite {
protected:
    static void SetUpTestSuite() { StartGateway(); }
    static void TearDownTestSuite() { StopGateway(); }
    void SetUp() override {
        if (!sut || !service) GTEST_SKIP() << "gateway not started";
        ASSERT_TRUE(raw.open("::1", 0));
    }
    void TearDown() override { EXPECT_TRUE(Alive()) << "the gateway ended"; }

    bool ToService(const Bytes& bytes) {
        return raw.send_to(bytes, rk::com::transport::make_address("::1", kServicePort));
    }
    bool ToSd(const Bytes& bytes) { return raw.send_to(bytes, rk::com::transport::make_address("::1", kSdPort)); }

    Udp_socket raw;
    std::uint16_t session = 0x100;
};

struct ErrorCase {
    const char* name;
    void (*change)(someip::Header&);
    Return_code expected;
};

TEST_F(BadSomeipInput, RequestsThatCannotBeServedGetAnErrorWithTheirReturnCode) {
    SetValue(0x11);
    const std::vector<ErrorCase> cases = {
        {"protocol version 0xAA", [](someip::Header& h) { h.protocol_version = 0xAA; },
         Return_code::wrong_protocol_version},
        {"unknown service", [](someip::Header& h) { h.service_id = 0x7777; }, Return_code::unknown_service},
        {"unknown method", [](someip::Header& h) { h.method_id = 0x0055; }, Return_code::unknown_method},
        {"REQUEST to the notification id", [](someip::Header& h) { h.method_id = kEvent; },
         Return_code::unknown_method},
        {"interface version 9", [](someip::Header& h) { h.interface_version = 9; },
         Return_code::wrong_interface_version},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        someip::Header h = Request(++session);
        c.change(h);
        ASSERT_TRUE(ToService(Encode(h)));
        Bytes payload{0xFF};
        const auto answer = AnswerTo(raw, h.session_id, 3s, &payload);
        ASSERT_TRUE(answer.has_value()) << "no answer";
        EXPECT_EQ(answer->message_type, static_cast<std::uint8_t>(Message_type::error));
        EXPECT_EQ(answer->return_code, static_cast<std::uint8_t>(c.expected));
        EXPECT_EQ(answer->service_id, h.service_id);
        EXPECT_EQ(answer->method_id, h.method_id);
        EXPECT_EQ(answer->client_id, h.client_id);
        EXPECT_EQ(answer->interface_version, h.interface_version);
        EXPECT_EQ(answer->protocol_version, someip::protocol_version);
        EXPECT_TRUE(payload.empty());
    }
    ExpectValue(0x11, "after the refused requests");
    // Answered refusals are logged as such, never as dropped datagrams. The log is read from the
    // gateway's output, which may come after its answers on a loaded machine.
    EXPECT_TRUE(sut->WaitForLine("SOME/IP: answered with an error:", 5s));
    long answeredLines = 0;
    for (const auto& line : sut->Lines()) {
        if (line.find(" warn ") != std::string::npos &&
            line.find("SOME/IP: answered with an error:") != std::string::npos)
            ++answeredLines;
        for (const char* kind : {"protocol version", "unknown method", "interface version"}) {
            EXPECT_EQ(line.find(std::string("dropped: ") + kind), std::string::npos) << line;
        }
    }
    EXPECT_EQ(answeredLines, 1) << "the first answered refusal is logged, once";
}

TEST_F(BadSomeipInput, FindServiceForAnyServiceFromAFreshSocketGetsEveryOfferedService) {
    // What the gateway offers, asked service by service in one message (one Find entry each).
    Sd_message each;
    each.flags = someip::sd_flag_reboot | someip::sd_flag_unicast;
    for (const auto& deployment : someip::services())
        each.entries.push_back(someip::find_service_entry(deployment.service_id));
    ASSERT_TRUE(ToSd(SdDatagram(each)));
    std::set<std::uint16_t> offered;
    for (const auto& m : SdMessages(raw, 3s, 1)) {
        for (const auto& e : m.entries) offered.insert(e.service_id);
    }
    ASSERT_TRUE(offered.count(kAllWheelDrive)) << "no answer to the Finds of every deployed service";

    Udp_socket fresh;
    ASSERT_TRUE(fresh.open("::1", 0));
    Sd_message any;
    any.flags = someip::sd_flag_reboot | someip::sd_flag_unicast;
    any.entries.push_back(someip::find_service_entry(someip::any_service));
    ASSERT_TRUE(fresh.send_to(SdDatagram(any), rk::com::transport::make_address("::1", kSdPort)));
    // Up to 31 offers and their endpoint option fit one message of about 550 bytes.
    const auto answers = SdMessages(fresh, 3s, 1);
    ASSERT_EQ(answers.size(), 1u) << "no answer to FindService 0xFFFF";
    EXPECT_EQ(answers[0].session, 1) << "a fresh peer's first SD message";
    EXPECT_EQ(answers[0].flags, someip::sd_flag_reboot | someip::sd_flag_unicast);
    EXPECT_LE(answers[0].bytes, rk::com::transport::Someip_transport::max_sd_message_bytes);
    std::set<std::uint16_t> answered;
    for (const auto& e : answers[0].entries) {
        EXPECT_EQ(e.type, static_cast<std::uint8_t>(Entry_type::offer_service));
        EXPECT_GT(e.ttl, 0u);
        EXPECT_TRUE(answered.insert(e.service_id).second) << "offered twice: " << e.service_id;
    }
    EXPECT_EQ(answered, offered);
}

TEST_F(BadSomeipInput, TwoPeersFindingInTurnEachSeeTheirOwnSessionIds) {
    Udp_socket a;
    Udp_socket b;
    ASSERT_TRUE(a.open("::1", 0));
    ASSERT_TRUE(b.open("::1", 0));
    Sd_message find;
    find.flags = someip::sd_flag_reboot | someip::sd_flag_unicast;
    find.entries.push_back(someip::find_service_entry(kAllWheelDrive));
    const auto sd = rk::com::transport::make_address("::1", kSdPort);
    for (std::uint16_t expected = 1; expected <= 3; ++expected) {
        for (Udp_socket* peer : {&a, &b}) {
            SCOPED_TRACE(peer == &a ? "peer A" : "peer B");
            ASSERT_TRUE(peer->send_to(SdDatagram(find, expected), sd));
            const auto answers = SdMessages(*peer, 3s, 1);
            ASSERT_EQ(answers.size(), 1u);
            EXPECT_EQ(answers[0].session, expected);
            EXPECT_NE(answers[0].flags & someip::sd_flag_reboot, 0);
        }
    }
}

// Entries whose options lie past the options array are ignored alone: the Find beside them is
// answered, and neither the other service is offered nor the Subscribe answered.
TEST_F(BadSomeipInput, AnSdMessageWithBadEntriesStillGetsTheOfferOfItsGoodFind) {
    constexpr std::uint16_t kOther = 0x4002;
    Sd_message m;
    m.flags = someip::sd_flag_reboot | someip::sd_flag_unicast;
    m.entries = {PastTheOptions(someip::find_service_entry(kOther)),
                 PastTheOptions(SubscribeEntry(kAllWheelDrive, kEventgroup, 3)),
                 someip::find_service_entry(kAllWheelDrive)};
    ASSERT_TRUE(ToSd(SdDatagram(m)));
    std::vector<Sd_entry> entries;
    for (const auto& answer : SdMessages(raw, 1s)) {
        entries.insert(entries.end(), answer.entries.begin(), answer.entries.end());
    }
    ASSERT_EQ(entries.size(), 1u) << "one offer and nothing else";
    EXPECT_EQ(entries[0].type, static_cast<std::uint8_t>(Entry_type::offer_service));
    EXPECT_EQ(entries[0].service_id, kAllWheelDrive);
    EXPECT_GT(entries[0].ttl, 0u);
}

struct DroppedCase {
    const char* name;
    Bytes datagram;
};

Bytes WithLength(Bytes message, std::uint32_t length) {
    const Bytes l = Be32(length);
    std::copy(l.begin(), l.end(), message.begin() + 4);
    return message;
}

TEST_F(BadSomeipInput, MalformedOrUnanswerableMessagesAreDroppedWithoutAnAnswer) {
    const std::uint16_t s = 0x0EEE;  // every case carries this session: none may be answered
    const Bytes good = Encode(Request(s));
    const auto with = [&](auto change) {
        someip::Header h = Request(s);
        change(h);
        return Encode(h);
    };
    const std::vector<DroppedCase> cases = {
        {"length 0", WithLength(good, 0)},
        {"length 7", WithLength(good, 7)},
        {"length 0xFFFFFFFF", WithLength(good, 0xFFFFFFFFu)},
        {"length 0xFFFFFFF8", WithLength(good, 0xFFFFFFF8u)},
        {"length past the datagram", WithLength(good, 100)},
        {"shorter than a header", Bytes(good.begin(), good.begin() + 10)},
        {"a valid REQUEST then a message with length 3", Join({good, WithLength(good, 3)})},
        {"REQUEST_NO_RETURN", with([](someip::Header& h) { h.message_type = 0x01; })},
        {"NOTIFICATION", with([](someip::Header& h) { h.message_type = 0x02; })},
        {"RESPONSE", with([](someip::Header& h) { h.message_type = 0x80; })},
        {"ERROR", with([](someip::Header& h) { h.message_type = 0x81; })},
        {"message type 0x05", with([](someip::Header& h) { h.message_type = 0x05; })},
        {"message type 0x7F", with([](someip::Header& h) { h.message_type = 0x7F; })},
        {"TP REQUEST (not reassembled)", with([](someip::Header& h) { h.message_type = 0x20; })},
        {"message type 0xFF", with([](someip::Header& h) { h.message_type = 0xFF; })},
        {"protocol version 0xAA on a NOTIFICATION", with([](someip::Header& h) {
             h.protocol_version = 0xAA;
             h.message_type = 0x02;
         })},
        {"unknown service, REQUEST_NO_RETURN", with([](someip::Header& h) {
             h.service_id = 0x7777;
             h.message_type = 0x01;
         })},
    };
    std::uint8_t value = 0x30;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Set anew each time: the PDU's supervision would empty it within a few cases.
        SetValue(++value);
        ASSERT_TRUE(ToService(c.datagram));
        const auto answer = AnswerTo(raw, s, 300ms);
        EXPECT_FALSE(answer.has_value()) << "answered with type " << int(answer->message_type) << " code "
                                         << int(answer->return_code);
        ExpectValue(value, "after the dropped message");
    }
    // Counted, and logged at warn a few times at most, not once per datagram.
    long warned = 0;
    for (const auto& line : sut->Lines()) {
        if (line.find(" warn ") != std::string::npos && line.find("malformed") != std::string::npos) ++warned;
    }
    EXPECT_GE(warned, 1);
    EXPECT_LT(warned, static_cast<long>(cases.size()) / 2);
}

// Not among the checks a receiver makes: a return code that does not exist on a REQUEST, a
// payload on a Get that takes none, bytes after the last message that are too few for another.
// Each is answered as the Get it is, or refused or dropped, never answered with anything else.
TEST_F(BadSomeipInput, UnusualRequestsAreAnsweredAsGetOrRefused) {
    SetValue(0x13);
    struct Case {
        const char* name;
        std::uint8_t returnCode;
        Bytes payload;
        Bytes trailer;
    };
    const std::vector<Case> cases = {
        {"return code 0x77", 0x77, {}, {}},
        {"return code 0xFF", 0xFF, {}, {}},
        {"a 60,000-byte payload", 0x00, Bytes(60000, 0xA5), {}},
        {"5 bytes after the message", 0x00, {}, Bytes(5, 0)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        someip::Header h = Request(++session);
        h.return_code = c.returnCode;
        ASSERT_TRUE(ToService(Join({Encode(h, c.payload), c.trailer})));
        Bytes payload;
        const auto answer = AnswerTo(raw, h.session_id, 1s, &payload);
        if (!answer) continue;
        if (answer->message_type == static_cast<std::uint8_t>(Message_type::response)) {
            EXPECT_EQ(answer->return_code, 0u);
            ASSERT_EQ(payload.size(), 20u);
            EXPECT_EQ(payload[19], 0x13);
        } else {
            EXPECT_EQ(answer->message_type, static_cast<std::uint8_t>(Message_type::error));
        }
    }
    ExpectValue(0x13, "after the unknown return codes");
}

TEST_F(BadSomeipInput, SeveralMessagesInOneDatagramAreEachAnswered) {
    SetValue(0x14);
    someip::Header first = Request(++session);
    someip::Header second = Request(++session);
    second.method_id = 0x0055;
    ASSERT_TRUE(ToService(Join({Encode(first), Encode(second)})));
    // The Get is answered by a worker, the refusal at once: they may come in either order.
    std::optional<someip::Header> a;
    std::optional<someip::Header> b;
    Bytes buffer(65536);
    const auto deadline = std::chrono::steady_clock::now() + 3s;
    while ((!a || !b) && std::chrono::steady_clock::now() < deadline) {
        sockaddr_in6 from{};
        const std::size_t n = raw.receive(buffer, from, 100ms);
        const auto messages = someip::parse_datagram(std::span<const std::uint8_t>(buffer.data(), n));
        if (n == 0 || !messages) continue;
        for (const auto& m : *messages) {
            if (m.header.session_id == first.session_id) a = m.header;
            if (m.header.session_id == second.session_id) b = m.header;
        }
    }
    ASSERT_TRUE(a.has_value());
    EXPECT_EQ(a->message_type, static_cast<std::uint8_t>(Message_type::response));
    ASSERT_TRUE(b.has_value());
    EXPECT_EQ(b->message_type, static_cast<std::uint8_t>(Message_type::error));
    EXPECT_EQ(b->return_code, static_cast<std::uint8_t>(Return_code::unknown_method));
}

TEST_F(BadSomeipInput, SubscriptionsToWhatIsNotOfferedAreRefused) {
    struct Case {
        const char* name;
        Sd_entry entry;
    };
    Sd_entry wrongMajor = SubscribeEntry(kAllWheelDrive, kEventgroup, 3);
    wrongMajor.major_version = 5;
    Sd_entry wrongInstance = SubscribeEntry(kAllWheelDrive, kEventgroup, 3);
    wrongInstance.instance_id = 7;
    const std::vector<Case> cases = {
        {"unknown event group", SubscribeEntry(kAllWheelDrive, 0x0077, 3)},
        {"unknown service", SubscribeEntry(0x7777, kEventgroup, 3)},
        {"wrong major version", wrongMajor},
        {"wrong instance", wrongInstance},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(ToSd(SubscribeFrom(raw, c.entry)));
        const auto acks = SdEntries(raw, Entry_type::subscribe_eventgroup_ack, 3s);
        ASSERT_EQ(acks.size(), 1u) << "no answer";
        EXPECT_EQ(acks[0].ttl, 0u) << "not a Nack";
        EXPECT_EQ(acks[0].eventgroup_id, c.entry.eventgroup_id);
    }
    // Without an endpoint option there is nowhere to send events to.
    Sd_message m;
    Sd_entry e = SubscribeEntry(kAllWheelDrive, kEventgroup, 3);
    e.count_first = 0;
    m.entries.push_back(e);
    ASSERT_TRUE(ToSd(SdDatagram(m)));
    const auto acks = SdEntries(raw, Entry_type::subscribe_eventgroup_ack, 3s);
    ASSERT_EQ(acks.size(), 1u);
    EXPECT_EQ(acks[0].ttl, 0u);
}

// SD payloads broken in their entries or options: the whole message is dropped (a Find whose
// options lie past the array is ignored alone, and here it is the only entry), no Offer comes
// back; the same Find well-formed is still answered.
TEST_F(BadSomeipInput, FindAndOfferWithBadOptionIndexesOrLengthsAreDropped) {
    const auto findWith = [](auto change) {
        Sd_message m;
        Sd_entry e = someip::find_service_entry(kAllWheelDrive);
        e.count_first = 1;
        m.entries.push_back(e);
        m.options.push_back(test_common::EndpointOption("::1", 40000));
        Bytes payload = someip::encode_sd_payload(m);
        change(m, payload);
        return payload;
    };
    // Payload layout: flags 4, entries length 4, entry 16 (index 1st at 9, counts at 11),
    // options length 4 at 24, option length 2 at 28.
    const auto at16 = [](Bytes& p, std::size_t at, std::uint16_t v) {
        p[at] = static_cast<std::uint8_t>(v >> 8);
        p[at + 1] = static_cast<std::uint8_t>(v);
    };
    struct Case {
        const char* name;
        Bytes payload;
    };
    const std::vector<Case> cases = {
        {"1st option index past the options", findWith([](Sd_message&, Bytes& p) { p[9] = 4; })},
        {"2nd option run past the options", findWith([](Sd_message&, Bytes& p) { p[11] = 0x13; })},
        {"15 options announced", findWith([](Sd_message&, Bytes& p) { p[11] = 0xF0; })},
        {"endpoint option length 0x0014", findWith([&](Sd_message&, Bytes& p) { at16(p, 28, 0x0014); })},
        {"option length 0", findWith([&](Sd_message&, Bytes& p) { at16(p, 28, 0x0000); })},
        {"option length 0xFFFF", findWith([&](Sd_message&, Bytes& p) { at16(p, 28, 0xFFFF); })},
        {"options length one short",
         findWith([](Sd_message&, Bytes& p) { p[27] = static_cast<std::uint8_t>(p[27] - 1); })},
        {"options length 0xFFFFFFFF",
         findWith([](Sd_message&, Bytes& p) { std::fill(p.begin() + 24, p.begin() + 28, 0xFF); })},
        {"entries length not a multiple of 16", findWith([](Sd_message&, Bytes& p) { p[7] = 15; })},
        {"entries length 0xFFFFFFF0", findWith([](Sd_message&, Bytes& p) {
             std::fill(p.begin() + 4, p.begin() + 7, 0xFF);
             p[7] = 0xF0;
         })},
        {"payload cut inside the entry", findWith([](Sd_message&, Bytes& p) { p.resize(20); })},
    };
    std::uint16_t sdSession = 0x40;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(ToSd(SdDatagram(c.payload, ++sdSession)));
        EXPECT_TRUE(SdEntries(raw, Entry_type::offer_service, 300ms).empty()) << "a broken Find was answered";
    }
    // An Offer from a client, broken the same way, is dropped as well; a good one is ignored.
    Sd_message offer;
    Sd_entry o = someip::find_service_entry(0x4001);
    o.type = static_cast<std::uint8_t>(Entry_type::offer_service);
    o.instance_id = 1;
    o.major_version = 1;
    o.index_first = 9;
    o.count_first = 2;
    offer.entries.push_back(o);
    ASSERT_TRUE(ToSd(SdDatagram(offer, ++sdSession)));
    offer.entries[0].index_first = 0;
    offer.entries[0].count_first = 1;
    offer.options.push_back(test_common::EndpointOption("::1", 40001));
    Bytes badLength = someip::encode_sd_payload(offer);
    at16(badLength, 28, 0x0016);
    ASSERT_TRUE(ToSd(SdDatagram(badLength, ++sdSession)));

    Sd_message good;
    good.flags = someip::sd_flag_unicast;
    good.entries.push_back(someip::find_service_entry(kAllWheelDrive));
    ASSERT_TRUE(ToSd(SdDatagram(good, ++sdSession)));
    const auto offers = SdEntries(raw, Entry_type::offer_service, 3s);
    ASSERT_EQ(offers.size(), 1u) << "a good Find is no longer answered";
    EXPECT_EQ(offers[0].service_id, kAllWheelDrive);
    EXPECT_GT(offers[0].ttl, 0u);
    // The server still serves the service it offered, at its own endpoint.
    SetValue(0x15);
}

// Many subscribers on many ports subscribe and stop at once; afterwards a new subscriber gets
// its Ack, the current value and the next change, and none of the stopped ones gets that change.
TEST_F(BadSomeipInput, AStormOfSubscribeAndStopSubscribeLeavesNoSubscriptionBehind) {
    SetValue(0x21);
    constexpr int kPorts = 200;
    std::vector<std::unique_ptr<Udp_socket>> storm;
    for (int i = 0; i < kPorts; ++i) {
        storm.push_back(std::make_unique<Udp_socket>());
        ASSERT_TRUE(storm.back()->open("::1", 0));
    }
    for (int round = 0; round < 3; ++round) {
        for (int i = 0; i < kPorts; ++i) {
            ASSERT_TRUE(storm[i]->send_to(SubscribeFrom(*storm[i], SubscribeEntry(kAllWheelDrive, kEventgroup, 30)),
                                          rk::com::transport::make_address("::1", kSdPort)));
            // Paced a little, so that the storm tests the gateway rather than the socket buffer.
            if (i % 5 == 4) std::this_thread::sleep_for(2ms);
        }
        for (int i = 0; i < kPorts; ++i) {
            ASSERT_TRUE(storm[i]->send_to(SubscribeFrom(*storm[i], SubscribeEntry(kAllWheelDrive, kEventgroup, 0)),
                                          rk::com::transport::make_address("::1", kSdPort)));
            if (i % 5 == 4) std::this_thread::sleep_for(2ms);
        }
    }
    // Subscribe and StopSubscribe of one port are handled in order by one thread; a fresh
    // subscriber's Ack comes after all of them.
    rk::com::transport::Someip_client fresh("::1", kSdPort);
    ASSERT_TRUE(fresh.ok());
    ASSERT_TRUE(fresh.subscribe(*service, kEventgroup, 30, 15s)) << "no Ack after the storm";
    const auto initial = fresh.next_notification(10s);
    ASSERT_TRUE(initial.has_value()) << "no initial value after the Ack";
    ASSERT_EQ(initial->payload.size(), 20u);
    EXPECT_EQ(initial->payload[19], 0x21);

    // Drain what the storm sockets got so far (Acks, initial values).
    Bytes buffer(65536);
    for (auto& s : storm) {
        sockaddr_in6 from{};
        while (s->receive(buffer, from, 0ms) > 0) {
        }
    }
    ASSERT_TRUE(SendTunnel(AwdPdu(0x22)));
    std::optional<rk::com::transport::Someip_notification> change;
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    while (std::chrono::steady_clock::now() < deadline) {
        change = fresh.next_notification(200ms);
        if (change && change->payload.size() == 20 && change->payload[19] == 0x22) break;
        change.reset();
    }
    ASSERT_TRUE(change.has_value()) << "the new subscriber missed the change";
    std::this_thread::sleep_for(200ms);
    int leftovers = 0;
    for (auto& s : storm) {
        sockaddr_in6 from{};
        for (std::size_t n; (n = s->receive(buffer, from, 0ms)) > 0;) {
            const auto messages = someip::parse_datagram(std::span<const std::uint8_t>(buffer.data(), n));
            if (!messages) continue;
            for (const auto& m : *messages) {
                if (m.header.method_id == kEvent && m.payload.size() == 20 && m.payload[19] == 0x22) ++leftovers;
            }
        }
    }
    EXPECT_EQ(leftovers, 0) << "stopped subscribers still get notifications";
    fresh.unsubscribe(*service, kEventgroup);
}

}  // namespace
