// Every row of docs/pdus.md that feeds a SOME/IP Get, a Set of a consumed field or a REST property,
// and every row that a Set, the provider or a POST writes, tried against the running gateway at
// the edges its words name; a receive row also at the edges of its signal's type alone (a
// number's 0, 1, middle, max - 1 and max; a byte array's texts and lists), a transmit row at those
// of its member's type (a float's infinities, NaN and values past 32 bits; an integer's least and
// greatest; a text past its length), whatever its words know, so that what the rules do not see is
// tried too. The cases come from the generator of the
// document (docs/gen_pdu_doc.py --cases, run here on the source tree), which writes the words and
// the values from one rule per conversion: per receive PDU, payloads to send in turn, each with
// what every row says a Get or a GET shows then (a value, or absent). A PDU's signals change
// together; the PDUs run side by side; a step is resent until what it should show is shown (so a
// PDU's timeout never strikes); one whose new raw value should change nothing holds past the
// service's sampling, so that "keeps its last value" is seen after the service took the new one.
// A few PDUs of each kind of row then come shorter (the signals beyond keep what they had), longer
// and empty (resent past the PDU's timeout, the values stay). Last, each group of PDUs that feed
// the same elements and records times out one PDU after the other: what each timeout removes (the
// PDU's properties and members, an element or a record, or only some of its properties) is what
// the PDU's section says.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <httplib.h>
#include <nlohmann/json.hpp>

#include "gateway_process.h"
#include "rk/com/someip/deployment.h"
#include "rk/com/someip/message.h"
#include "rk/com/transport/someip_client.h"
#include "tests/common/com_matrix_payload.h"
#include "tests/common/http_client.h"
#include "tests/common/polling.h"
#include "tests/common/temp_folder.h"
#include "tools/consumed_service.h"
#include "tools/known_fields.h"
#include "tunnel_traffic.h"
#include "tx_listener.h"

namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using Clock = std::chrono::steady_clock;

constexpr std::uint16_t kSdPort = 30490;
constexpr std::uint16_t kRestPort = 8780;
constexpr unsigned kWorkers = 8;
// How long a step may take to show what it should, beyond the service's sampling.
constexpr auto kStepLimit = 4s;
// The resend period of a step's payload, well inside the shortest PDU timeout (100 ms).
constexpr auto kResend = 30ms;

std::vector<std::uint8_t> FromHex(const std::string& hex) {
    std::vector<std::uint8_t> bytes;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
        bytes.push_back(static_cast<std::uint8_t>(std::stoul(hex.substr(i, 2), nullptr, 16)));
    }
    return bytes;
}

// What docs/gen_pdu_doc.py --cases writes into `file`.
json Generated(const std::string& file) {
    const std::string command = std::string("PYTHONDONTWRITEBYTECODE=1 ") + TSRO_PYTHON + " " + TSRO_SOURCE_DIR +
                                "/docs/gen_pdu_doc.py --cases " + file + " 2>&1";
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
    std::string said;
    char buffer[512];
    while (pipe && std::fgets(buffer, sizeof buffer, pipe.get()) != nullptr) said += buffer;
    const int status = pipe ? pclose(pipe.release()) : -1;
    if (status != 0) throw std::runtime_error("gen_pdu_doc.py --cases failed: " + said);
    std::ifstream in(file);
    return json::parse(in);
}

// The cases as the generator writes them today, made once for the tests of the run.
const json& Cases() {
    static const json cases = [] {
        const test_common::TempFolder folder("tsro-pdu-rows");
        return Generated(folder.Path() + "/cases.json");
    }();
    return cases;
}

// How a check's numbers are compared: as the gateway computes them ("number" and "digits" of the
// check): a float as the same single-precision value, a whole number exactly, a double to the
// significant digits the tries list prints it with; anything else exactly.
struct Numbers {
    std::string kind;  // "float", "double", "integer" or "" (no number)
    int digits = 0;    // of a double
};

Numbers NumbersOf(const json& check) { return {check.value("number", std::string()), check.value("digits", 0)}; }

std::string Digits(double value, int digits) {
    char text[64];
    std::snprintf(text, sizeof text, "%.*g", digits, value);
    return text;
}

// Whether what is shown is what the row says.
bool Same(const json& expected, const json* shown, const Numbers& numbers = {}) {
    if (expected.is_null()) return shown == nullptr || shown->is_null();
    if (shown == nullptr) return false;
    if (expected.is_array() && shown->is_array()) {
        if (expected.size() != shown->size()) return false;
        for (std::size_t i = 0; i < expected.size(); ++i) {
            if (!Same(expected[i], &(*shown)[i], numbers)) return false;
        }
        return true;
    }
    const bool numeric = expected.is_number() && shown->is_number();
    if (numeric && numbers.kind == "float") {
        return static_cast<float>(expected.get<double>()) == static_cast<float>(shown->get<double>());
    }
    if (numeric && numbers.kind == "double") {
        return Digits(expected.get<double>(), numbers.digits) == Digits(shown->get<double>(), numbers.digits);
    }
    if (numbers.kind == "integer" && !(expected.is_number_integer() && shown->is_number_integer())) return false;
    // nlohmann compares a signed and an unsigned integer by value.
    return expected == *shown;
}

std::string Text(const json* value) { return value == nullptr ? std::string("absent") : value->dump(); }

// One worker's reads: a Get of a field, a GET of a resource, each once per look.
class Reader {
public:
    Reader() : m_Client("::1", kSdPort), m_Http(test_common::HttpClient(kRestPort)) {}

    // The decoded records of a field, empty when the Get fails or its value has none.
    std::optional<json> Field(const json& target) {
        const auto serviceId = target["service_id"].get<std::uint16_t>();
        auto found = m_Services.find(serviceId);
        if (found == m_Services.end()) {
            auto service = m_Client.find(serviceId, rk::com::someip::any_instance, 5s);
            if (!service) return std::nullopt;
            found = m_Services.emplace(serviceId, *service).first;
        }
        const auto reply = m_Client.request(found->second, target["get"].get<std::uint16_t>(), {}, 2s);
        if (!reply || reply->return_code != 0) return std::nullopt;
        const auto* deployment = rk::com::someip::find_service(serviceId);
        const auto* known = deployment == nullptr ? nullptr
                                                  : tsro::tools::known_field(deployment->service_id_text,
                                                                             target["field"].get<std::string>());
        if (known == nullptr) return std::nullopt;
        const auto decoded = known->decode(reply->payload);
        if (!decoded) return std::nullopt;
        return json::parse(*decoded);
    }

    std::optional<json> Resource(const std::string& path) {
        auto result = m_Http.Get(path);
        if (!result || result->status != 200) return std::nullopt;
        return json::parse(result->body, nullptr, false);
    }

    bool Ok() const { return m_Client.ok(); }

private:
    rk::com::transport::Someip_client m_Client;
    httplib::Client m_Http;
    std::map<std::uint16_t, rk::com::transport::Found_service> m_Services;
};

// The record a SOME/IP check names: the one with its constant members, or the one at its place.
const json* Record(const json& records, const json& target) {
    if (!records.is_array()) return nullptr;
    const json& consts = target["consts"];
    const json* record = nullptr;
    if (consts.empty()) {
        const auto index = target["index"].get<std::size_t>();
        if (index < records.size() && records.size() == target["records"].get<std::size_t>()) record = &records[index];
        if (target["records"].get<std::size_t>() == 1 && !records.empty()) record = &records[0];
    } else {
        for (const auto& r : records) {
            bool all = true;
            for (const auto& [id, value] : consts.items()) {
                if (!r.contains(id) || !Same(value, &r[id])) all = false;
            }
            if (all) {
                record = &r;
                break;
            }
        }
    }
    return record;
}

// The member a SOME/IP check names, in its record.
const json* Member(const json& records, const json& target) {
    const json* record = Record(records, target);
    if (record == nullptr) return nullptr;
    const std::string id = target["member"].get<std::string>();
    return record->contains(id) ? &(*record)[id] : nullptr;
}

// The element of a REST check's identity.
const json* Element(const json& resource, const json& target) {
    if (!resource.is_object() || !resource.contains("elements")) return nullptr;
    const std::string label = target["identity"][0].get<std::string>();
    const std::string value = target["identity"][1].get<std::string>();
    for (const auto& element : resource["elements"]) {
        if (!element.contains(label)) continue;
        const json& id = element[label];
        if ((id.is_string() && id.get<std::string>() == value) || (id.is_number() && id.dump() == value)) {
            return &element;
        }
    }
    return nullptr;
}

// The property a REST check names, in the element of its identity.
const json* Property(const json& resource, const json& target) {
    const json* element = Element(resource, target);
    if (element == nullptr) return nullptr;
    const std::string name = target["property"].get<std::string>();
    return element->contains(name) ? &(*element)[name] : nullptr;
}

// The records of the last Set of a consumed field that the provider printed ("set SERVICE FIELD
// HEX decoded JSON reply 0xNN"); nothing before the first.
std::optional<json> LastSet(system_test::GatewayProcess& provider, const json& target) {
    const std::string start =
        "set " + target["service"].get<std::string>() + " " + target["field"].get<std::string>() + " ";
    const auto lines = provider.Lines();
    for (auto it = lines.rbegin(); it != lines.rend(); ++it) {
        if (it->rfind(start, 0) != 0) continue;
        const auto from = it->find(" decoded ");
        const auto to = it->rfind(" reply ");
        if (from == std::string::npos || to == std::string::npos || to < from) return std::nullopt;
        return json::parse(it->substr(from + 9, to - from - 9), nullptr, false);
    }
    return std::nullopt;
}

// What one look at the gateway finds for a step's checks: "" when every row holds, else the rows
// that do not, with what they say and what is shown. A check with "present" asks whether the
// record or the element is there at all.
std::string Look(Reader& reader, system_test::GatewayProcess& provider, const json& checks) {
    std::map<std::string, std::optional<json>> fields;
    std::map<std::string, std::optional<json>> resources;
    std::string misses;
    for (const auto& check : checks) {
        const json* shown = nullptr;
        std::optional<json>* read = nullptr;
        if (check.contains("someip")) {
            const json& target = check["someip"];
            const std::string key = target["service"].get<std::string>() + "." + target["field"].get<std::string>();
            auto it = fields.find(key);
            if (it == fields.end()) {
                it = fields.emplace(key, target.contains("provider") ? LastSet(provider, target) : reader.Field(target))
                         .first;
            }
            read = &it->second;
            if (*read) shown = check.contains("present") ? Record(**read, target) : Member(**read, target);
        } else {
            const json& target = check["rest"];
            const std::string path = target["path"].get<std::string>();
            auto it = resources.find(path);
            if (it == resources.end()) it = resources.emplace(path, reader.Resource(path)).first;
            read = &it->second;
            if (*read) shown = check.contains("present") ? Element(**read, target) : Property(**read, target);
        }
        if (check.contains("present")) {
            if (check["present"].get<bool>() != (shown != nullptr)) {
                misses += "  " + check["row"].get<std::string>() + (shown ? " is there" : " is not there") +
                          (*read ? "" : " (no answer)") + ", the row says it " +
                          (check["present"].get<bool>() ? "stays" : "goes") + "\n";
            }
        } else if (!Same(check["expect"], shown, NumbersOf(check))) {
            const std::string at = check.contains("raw") ? " at raw " + check["raw"].dump() : std::string();
            misses += "  " + check["row"].get<std::string>() + at + ": the row says " +
                      Text(check["expect"].is_null() ? nullptr : &check["expect"]) + ", the gateway shows " +
                      Text(shown) + (*read ? "" : " (no answer)") + "\n";
        }
    }
    return misses;
}

// A rule off by one ulp of a float or by one count of a large whole number is told apart from the
// gateway's value; a double is the same to the digits the tries list shows.
TEST(PduRowNumbers, AreComparedAsTheGatewayComputesThem) {
    const double tenth = 0.1F;  // a float's value, as the probe prints it
    const double above = std::nextafter(0.1F, 1.0F);
    struct Case {
        json expected;
        json shown;
        Numbers numbers;
        bool same;
    };
    const Case cases[] = {
        {tenth, tenth, {"float"}, true},
        {tenth, 0.1, {"float"}, true},  // the same float, written as a double
        {tenth, above, {"float"}, false},
        {json::array({tenth, tenth}), json::array({tenth, above}), {"float"}, false},
        {100000, 100001, {"integer"}, false},
        {4294967295U, 4294967294U, {"integer"}, false},
        {4294967295U, 4294967295, {"integer"}, true},
        {-1, 4294967295U, {"integer"}, false},
        {5, 5.0, {"integer"}, false},
        {0.3, 0.1 + 0.2, {"double", 10}, true},
        {1.0000001, 1.0000002, {"double", 10}, false},
        {204.4, 204.40000915527344, {"double", 10}, false},
        {true, 1, {}, false},
        {"ab", "ab", {}, true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Same(c.expected, &c.shown, c.numbers), c.same)
            << c.expected.dump() << " against " << c.shown.dump() << " as " << c.numbers.kind;
    }
    EXPECT_TRUE(Same(json(), nullptr));
    EXPECT_FALSE(Same(json(1), nullptr, {"integer"}));
}

class PduRows : public ::testing::Test {
protected:
    // The cases of one kind ("pdus", "sets", "posts") and the gateway, ready to take PDUs; with
    // `listen`, tsro-pdu-listen beside it.
    void Start(const char* kind, bool listen) {
        m_Cases = Cases()[kind];
        ASSERT_FALSE(m_Cases.empty()) << "the generator gave no " << kind;
        m_Gateway = std::make_unique<system_test::GatewayProcess>(TSRO_GATEWAY_PATH);
        ASSERT_TRUE(m_Gateway->WaitForLine("TcpIp_MainFunction thread started", 30s));
        if (!listen) return;
        m_Listener = std::make_unique<system_test::TxListener>(TSRO_PDU_LISTEN_PATH, 120s);
        ASSERT_TRUE(m_Listener->ok());
    }

    json m_Cases;
    std::unique_ptr<system_test::GatewayProcess> m_Gateway;
    std::unique_ptr<system_test::TxListener> m_Listener;
};

// The bytes of a step's value (the generator's, which a NaN or an infinity needs), checked against
// the tools' own encoding of its JSON wherever the JSON holds the value.
std::vector<std::uint8_t> Payload(const tsro::tools::Known_field& known, const json& step) {
    const auto bytes = FromHex(step["hex"].get<std::string>());
    if (step["exact"].get<bool>()) {
        EXPECT_EQ(bytes, known.encode(step["value"].dump())) << "the generator's bytes of " << step["value"].dump();
    }
    return bytes;
}

// The raw value of the signal at bits first.. of a transmit PDU (little-endian, as Com packs it).
std::uint64_t RawAt(const std::vector<std::uint8_t>& data, unsigned first, unsigned bits) {
    std::uint64_t raw = 0;
    for (unsigned i = 0; i < bits; ++i) {
        const unsigned bit = first + i;
        if (bit / 8 < data.size() && ((data[bit / 8] >> (bit % 8)) & 1U) != 0) raw |= std::uint64_t{1} << i;
    }
    return raw;
}

std::uint32_t HeaderOf(const json& c) {
    return static_cast<std::uint32_t>(std::stoul(c["header"].get<std::string>(), nullptr, 16));
}

// The bytes of a byte-array signal at bits first.., in hex.
std::string BytesAt(const std::vector<std::uint8_t>& data, unsigned first, unsigned bits) {
    const std::size_t from = std::min<std::size_t>(first / 8, data.size());
    const std::size_t to = std::min<std::size_t>((first + bits) / 8, data.size());
    return com_matrix::Hex(std::vector<std::uint8_t>(data.begin() + static_cast<std::ptrdiff_t>(from),
                                                     data.begin() + static_cast<std::ptrdiff_t>(std::max(from, to))));
}

// What a send carries against the raw values (or, of a text or array writer, the bytes) the rows
// give its transmit PDU: "" when all agree.
std::string Against(const system_test::TxListener::Send& send, const json& expect) {
    std::string found;
    for (const auto& e : expect) {
        if (HeaderOf(e) != send.header) continue;
        if (e.contains("bytes")) {
            const auto bytes = BytesAt(send.data, e["first"].get<unsigned>(), e["bits"].get<unsigned>());
            if (bytes != e["bytes"].get<std::string>()) {
                found += "  " + e["row"].get<std::string>() + " = " + e["value"].dump() + ": the row says bytes " +
                         e["bytes"].get<std::string>() + ", Tx I-PDU " + e["pdu"].dump() + " carries " + bytes + "\n";
            }
            continue;
        }
        const auto raw = RawAt(send.data, e["first"].get<unsigned>(), e["bits"].get<unsigned>());
        if (raw != e["raw"].get<std::uint64_t>()) {
            found += "  " + e["row"].get<std::string>() + " = " + e["value"].dump() + ": the row says raw " +
                     e["raw"].dump() + ", Tx I-PDU " + e["pdu"].dump() + " carries " + std::to_string(raw) + "\n";
        }
    }
    return found;
}

std::map<std::uint32_t, std::string> NoSends(const json& expect) {
    std::map<std::uint32_t, std::string> misses;  // per header
    for (const auto& e : expect) misses[HeaderOf(e)] = "  no send of Tx I-PDU " + e["pdu"].dump() + "\n";
    return misses;
}

std::string Joined(const std::map<std::uint32_t, std::string>& misses) {
    std::string all;
    for (const auto& m : misses) all += m.second;
    return all;
}

// "" when a send of each transmit PDU the rows name, read since `since`, carries every raw value
// they give it within `limit`; else what the last send of each carries against them.
std::string Written(system_test::TxListener& listener, system_test::TxListener::Clock::time_point since,
                    const json& expect, std::chrono::milliseconds limit) {
    auto misses = NoSends(expect);  // "" once a send matched
    auto open = [&] {
        return std::any_of(misses.begin(), misses.end(), [](const auto& m) { return !m.second.empty(); });
    };
    const auto deadline = system_test::TxListener::Clock::now() + limit;
    while (open() && system_test::TxListener::Clock::now() < deadline) {
        std::this_thread::sleep_for(20ms);
        for (const auto& send : listener.Between(since, system_test::TxListener::Clock::now())) {
            auto it = misses.find(send.header);
            if (it != misses.end() && !it->second.empty()) it->second = Against(send, expect);
        }
    }
    return Joined(misses);
}

// "" when every send since `since` of each transmit PDU the rows name carries their raw values,
// and there is one; else the first that does not.
std::string AllWritten(system_test::TxListener& listener, system_test::TxListener::Clock::time_point since,
                       const json& expect) {
    auto misses = NoSends(expect);
    std::map<std::uint32_t, bool> differs;
    for (const auto& send : listener.Between(since, system_test::TxListener::Clock::now())) {
        auto it = misses.find(send.header);
        if (it == misses.end() || differs[send.header]) continue;
        it->second = Against(send, expect);
        differs[send.header] = !it->second.empty();
    }
    return Joined(misses);
}

// A group of PDUs that feed the same elements and records, once their steps are done: each sent
// until every holder shows, then each let time out in turn (the generator spaces the expiries), and
// after each expiry what the rows say is left: "" when all held, else the rows that did not.
std::string TimeOutInTurn(const json& group, system_test::GatewayProcess& provider) {
    Reader reader;
    system_test::TunnelSender sender;
    if (!reader.Ok() || !sender.Ok()) return "a timeout group has no socket\n";
    struct Sent {
        std::uint32_t header;
        std::vector<std::uint8_t> data;
        std::optional<Clock::duration> stop;  // from the start of the expiries; none: sent to the end
        Clock::time_point last;
    };
    std::vector<Sent> sent;
    for (const auto& pdu : group["pdus"]) {
        std::optional<Clock::duration> stop;
        if (!pdu["stop_ms"].is_null()) stop = std::chrono::milliseconds(pdu["stop_ms"].get<long>());
        sent.push_back({HeaderOf(pdu), FromHex(pdu["hex"].get<std::string>()), stop, Clock::time_point{}});
    }
    auto zero = Clock::time_point::max();  // the expiries' start, once every holder shows
    auto resend = [&] {
        const auto now = Clock::now();
        for (auto& s : sent) {
            if (s.stop && zero != Clock::time_point::max() && now >= zero + *s.stop) continue;
            if (now - s.last < kResend) continue;
            sender.SendPdu(s.header, s.data);
            s.last = now;
        }
    };
    auto title = [&](const json& step) {
        return step.contains("pdu") ? "Rx I-PDU " + step["pdu"].dump() + " timed out:\n" : std::string("at first:\n");
    };
    const json& steps = group["steps"];
    std::string misses;
    for (auto limit = Clock::now() + kStepLimit + 1s;;) {
        resend();
        misses = Look(reader, provider, steps[0]["checks"]);
        if (misses.empty() || Clock::now() > limit) break;
        std::this_thread::sleep_for(10ms);
    }
    if (!misses.empty()) return title(steps[0]) + misses;
    zero = Clock::now();
    std::string all;
    for (std::size_t i = 1; i < steps.size(); ++i) {
        // From a look's worth after the expiry to shortly before the next one.
        const auto from = zero + std::chrono::milliseconds(steps[i]["at_ms"].get<long>()) + 250ms;
        const auto until = i + 1 < steps.size()
                               ? zero + std::chrono::milliseconds(steps[i + 1]["at_ms"].get<long>()) - 150ms
                               : from + 2s;
        for (;;) {
            resend();
            if (Clock::now() >= from) {
                misses = Look(reader, provider, steps[i]["checks"]);
                if (misses.empty() || Clock::now() > until) break;
            }
            std::this_thread::sleep_for(10ms);
        }
        if (!misses.empty()) all += title(steps[i]) + misses;
    }
    return all;
}

TEST_F(PduRows, EveryRowShowsAtItsEdgesWhatTheDocumentSays) {
    ASSERT_NO_FATAL_FAILURE(Start("pdus", false));
    const json& pdus = m_Cases;
    ASSERT_GT(pdus.size(), 50U) << "the generator gave few PDUs: " << pdus.size();
    // The remote side of the consumed services, for the rows that a received PDU sets on one.
    system_test::GatewayProcess provider(TSRO_SOMEIP_PROVIDER_PATH);
    ASSERT_TRUE(provider.WaitForLine("offered ", 10s));

    // The PDUs that take longest (many steps, each held past a long sampling) first.
    auto span = [&](const json& pdu) {
        long sampled = 0;
        for (const auto& step : pdu["steps"]) {
            for (const auto& check : step["checks"]) {
                if (check.contains("rest")) sampled = std::max(sampled, check["rest"]["sampled_ms"].get<long>());
            }
        }
        long held = 0;
        for (const auto& step : pdu["steps"]) held += step.value("hold_ms", 0L);
        // A bound: most steps take less.
        return static_cast<long>(pdu["steps"].size()) * (sampled + 60) + held;
    };
    // Each PDU's group of timeout steps, which begins once the group's PDUs are done.
    const json& groups = Cases()["timeouts"];
    ASSERT_FALSE(groups.empty()) << "the generator gave no timeout steps";
    std::map<std::uint32_t, std::size_t> groupOf;     // header -> group
    std::vector<std::size_t> left(groups.size(), 0);  // guarded by lock: the group's PDUs not done
    for (std::size_t g = 0; g < groups.size(); ++g) {
        for (const auto& pdu : groups[g]["pdus"]) {
            groupOf[HeaderOf(pdu)] = g;
            ++left[g];
        }
    }
    auto tail = [&](const json& pdu) {
        const auto it = groupOf.find(HeaderOf(pdu));
        return it == groupOf.end() ? 0L : groups[it->second]["ms"].get<long>();
    };
    std::vector<std::size_t> order(pdus.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    // The longest way to the end first: a PDU's steps and then its group's timeouts.
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        return span(pdus[a]) + tail(pdus[a]) > span(pdus[b]) + tail(pdus[b]);
    });
    std::mutex lock;
    std::vector<std::string> failures;
    std::vector<std::thread> timeouts;  // guarded by lock
    std::atomic<std::size_t> expiries{0};
    std::atomic<std::size_t> next{0};
    std::atomic<std::size_t> steps{0};
    std::atomic<std::size_t> rows{0};
    std::atomic<std::size_t> failed{0};
    const auto started = Clock::now();
    auto work = [&] {
        Reader reader;
        system_test::TunnelSender sender;
        if (!reader.Ok() || !sender.Ok()) {
            std::lock_guard<std::mutex> hold(lock);
            failures.push_back("a worker has no socket");
            return;
        }
        for (std::size_t k = next++; k < pdus.size(); k = next++) {
            const json& pdu = pdus[order[k]];
            const auto header = HeaderOf(pdu);
            for (const auto& step : pdu["steps"]) {
                const auto data = FromHex(step["hex"].get<std::string>());
                long sampled = 0;
                for (const auto& check : step["checks"]) {
                    if (check.contains("rest")) sampled = std::max(sampled, check["rest"]["sampled_ms"].get<long>());
                }
                // A step whose rows say a new raw value changes nothing is held past a sampling
                // pass and a main cycle before a look may pass it; the others pass once the
                // values they change are shown.
                // A PDU resent for hold_ms (an empty one past its timeout) must still show it after.
                const auto settled =
                    Clock::now() + std::chrono::milliseconds(std::max(step["settle"].get<bool>() ? sampled + 60 : 0,
                                                                      step.value("hold_ms", 0L)));
                // Once many steps have failed, the others wait half a second: a wrong rule fails
                // at every edge, and the run still ends within the test's time.
                const bool many = failed.load() >= 10;
                const auto limit = settled + (many ? std::chrono::milliseconds(500) : kStepLimit);
                std::string misses;
                auto resent = Clock::now() - kResend;
                for (;;) {
                    if (Clock::now() - resent >= kResend) {
                        sender.SendPdu(header, data);
                        resent = Clock::now();
                    }
                    if (Clock::now() < settled) {
                        std::this_thread::sleep_for(10ms);
                        continue;
                    }
                    misses = Look(reader, provider, step["checks"]);
                    if (misses.empty() || Clock::now() > limit) break;
                    std::this_thread::sleep_for(10ms);
                }
                ++steps;
                rows += step["checks"].size();
                if (!misses.empty()) {
                    ++failed;
                    std::lock_guard<std::mutex> hold(lock);
                    failures.push_back("Rx I-PDU " + pdu["pdu"].dump() + " (" + pdu["header"].get<std::string>() +
                                       ") " + step.value("what", std::string()) + " bytes " +
                                       step["hex"].get<std::string>() + ":\n" + misses);
                }
            }
            // The last PDU of a group done: its timeouts, on a thread of their own (mostly waits).
            std::lock_guard<std::mutex> hold(lock);
            const auto g = groupOf.find(header);
            if (g != groupOf.end() && --left[g->second] == 0) {
                timeouts.emplace_back([&, &group = groups[g->second]] {
                    const std::string misses = TimeOutInTurn(group, provider);
                    expiries += group["steps"].size() - 1;
                    if (misses.empty()) return;
                    std::lock_guard<std::mutex> failing(lock);
                    failures.push_back(misses);
                });
            }
        }
    };
    std::vector<std::thread> workers;
    for (unsigned i = 0; i < kWorkers; ++i) workers.emplace_back(work);
    for (auto& w : workers) w.join();
    for (auto& t : timeouts) t.join();  // no worker adds one now
    const double seconds = std::chrono::duration<double>(Clock::now() - started).count();
    std::printf("%zu PDUs, %zu steps, %zu row checks, %zu timeouts in %zu groups in %.1f s\n", pdus.size(),
                steps.load(), rows.load(), expiries.load(), groups.size(), seconds);
    std::string all;
    for (std::size_t i = 0; i < failures.size() && i < 40; ++i) all += failures[i];
    EXPECT_TRUE(failures.empty()) << failures.size() << " steps show what their rows do not say:\n" << all;
}

// Every Set record of an offered Set-only field, its scalar members at the ends of their ranges,
// past them and left out, written into its transmit PDU as the rows say; then a record of a key
// no row names and one without its key, answered and written (or not) as the rows say.
TEST_F(PduRows, EverySetRecordWritesAtItsEdgesWhatTheDocumentSays) {
    ASSERT_NO_FATAL_FAILURE(Start("sets", true));
    const json& sets = m_Cases;
    auto& listener = *m_Listener;
    rk::com::transport::Someip_client client("::1", kSdPort);
    ASSERT_TRUE(client.ok());
    std::size_t steps = 0;
    for (const auto& set : sets) {
        const auto serviceId = set["service_id"].get<std::uint16_t>();
        const auto service = client.find(serviceId, rk::com::someip::any_instance, 5s);
        ASSERT_TRUE(service.has_value()) << set["service"];
        const auto* deployment = rk::com::someip::find_service(serviceId);
        ASSERT_NE(deployment, nullptr);
        const auto* known = tsro::tools::known_field(deployment->service_id_text, set["field"].get<std::string>());
        ASSERT_NE(known, nullptr) << set["field"];
        for (const auto& step : set["steps"]) {
            ++steps;
            const std::string value = step["value"].dump();
            const auto payload = Payload(*known, step);
            const auto reply = client.request(*service, set["set"].get<std::uint16_t>(), payload, 2s);
            ASSERT_TRUE(reply.has_value()) << set["field"] << " " << value << ": no reply";
            EXPECT_EQ(reply->return_code, step["reply_code"].get<int>()) << set["field"] << " " << value;
            // The reply carries the request's records as sent, written or not.
            EXPECT_EQ(reply->payload, payload) << set["field"] << " " << value;
            if (step.value("unchanged", false)) {
                // A record written nowhere: from a cycle and a half after the reply on, every send
                // still carries what the step before wrote.
                const auto answered = system_test::TxListener::Clock::now();
                std::this_thread::sleep_for(450ms);
                const std::string misses = AllWritten(listener, answered + 150ms, step["expect"]);
                EXPECT_TRUE(misses.empty())
                    << "a Set of " << set["field"].get<std::string>() << " " << value << " wrote:\n"
                    << misses;
                continue;
            }
            const std::string misses = Written(listener, system_test::TxListener::Clock::now(), step["expect"], 3000ms);
            EXPECT_TRUE(misses.empty()) << "a Set of " << set["service"].get<std::string>() << "."
                                        << set["field"].get<std::string>() << " " << value << ":\n"
                                        << misses;
        }
    }
    std::printf("%zu Sets\n", steps);
}

// Every record of a consumed field, given by the provider with its scalar members at the ends of
// their ranges, past them and left out: the raw values its rows give in their transmit PDUs.
TEST_F(PduRows, EveryConsumedRecordWritesAtItsEdgesWhatTheDocumentSays) {
    ASSERT_NO_FATAL_FAILURE(Start("clients", true));
    const json& clients = m_Cases;
    system_test::GatewayProcess provider(TSRO_SOMEIP_PROVIDER_PATH, {"--stdin"}, true);
    ASSERT_TRUE(provider.WaitForLine("offered ", 10s));
    std::size_t steps = 0;
    bool first = true;
    for (const auto& client : clients) {
        const auto* deployment = tsro::tools::consumed_service(client["service"].get<std::string>());
        ASSERT_NE(deployment, nullptr) << client["service"];
        const auto* known = tsro::tools::known_field(deployment->service_id_text, client["field"].get<std::string>());
        ASSERT_NE(known, nullptr) << client["field"];
        for (const auto& step : client["steps"]) {
            ++steps;
            // As bytes: a float member may be NaN or infinite, which no JSON value holds.
            const std::string line = client["service"].get<std::string>() + " " + client["field"].get<std::string>() +
                                     " " + com_matrix::Hex(Payload(*known, step));
            const auto before = provider.Lines().size();
            ASSERT_TRUE(provider.Write(line + "\n"));
            ASSERT_TRUE(test_common::Eventually(
                [&] {
                    const auto lines = provider.Lines();
                    for (std::size_t i = before; i < lines.size(); ++i) {
                        if (lines[i] == "applied " + line) return true;
                    }
                    return false;
                },
                5s))
                << "the provider did not take " << line;
            // The gateway looks for the provider every second; the first value waits for it.
            const std::string misses =
                Written(*m_Listener, system_test::TxListener::Clock::now(), step["expect"], first ? 15000ms : 3000ms);
            first = false;
            EXPECT_TRUE(misses.empty()) << "the provider's " << line << ":\n" << misses;
        }
    }
    std::printf("%zu values of consumed fields\n", steps);
}

// Every text a REST switch takes, and one it does not, POSTed in turn: the row's raw value in its
// transmit PDU, and the last one kept after a refusal.
TEST_F(PduRows, EveryPostWritesWhatTheDocumentSays) {
    ASSERT_NO_FATAL_FAILURE(Start("posts", true));
    const json& posts = m_Cases;
    auto& listener = *m_Listener;
    system_test::TunnelSender sender;
    ASSERT_TRUE(sender.Ok());
    Reader reader;
    auto http = test_common::HttpClient(kRestPort);
    for (const auto& post : posts) {
        const std::string row = post["row"].get<std::string>();
        const auto feed = HeaderOf(post["feed"]);
        // The element exists once its PDU has arrived.
        std::string id;
        const auto found = Clock::now() + 5s;
        while (id.empty() && Clock::now() < found) {
            sender.SendPdu(feed, FromHex(post["feed"]["hex"].get<std::string>()));
            std::this_thread::sleep_for(100ms);
            const auto resource = reader.Resource(post["path"].get<std::string>());
            if (!resource || !resource->contains("elements")) continue;
            for (const auto& element : (*resource)["elements"]) {
                const std::string label = post["identity"][0].get<std::string>();
                if (element.contains(label) && element[label] == post["identity"][1]) id = element["id"];
            }
        }
        ASSERT_FALSE(id.empty()) << row << ": no element";
        const auto header = HeaderOf(post);
        for (const auto& step : post["steps"]) {
            const std::string text = step["text"].get<std::string>();
            const json body = {{post["property"].get<std::string>(), text}};
            const auto result = http.Post(post["path"].get<std::string>() + "/" + id, body.dump(), "application/json");
            ASSERT_TRUE(result) << row << " " << text << ": no answer";
            EXPECT_EQ(result->status, step["status"].get<int>()) << row << " " << text << ": " << result->body;
            // From a cycle and a half after the answer (a send read after it may have left before
            // the write), every send carries the row's raw value.
            const auto answered = Clock::now();
            std::this_thread::sleep_for(450ms);
            int sends = 0;
            for (const auto& send : listener.Between(answered + 150ms, Clock::now())) {
                if (send.header != header) continue;
                ++sends;
                EXPECT_EQ(RawAt(send.data, post["first"].get<unsigned>(), post["bits"].get<unsigned>()),
                          step["raw"].get<std::uint64_t>())
                    << row << " " << text << ": Tx I-PDU " << post["pdu"] << " carries " << send.hex;
            }
            EXPECT_GE(sends, 1) << row << " " << text << ": no send of Tx I-PDU " << post["pdu"];
        }
    }
}

}  // namespace
