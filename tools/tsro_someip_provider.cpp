// tsro-someip-provider: the remote side of the consumed SOME/IP services, for people and tests.
// Offers the consumed services of the deployment table by SD on its own ports, answers Get with
// the values it was given, sends them to subscribers, and prints every Set request on one line.
// SIGUSR1 withdraws the offers, SIGUSR2 offers again (stdin lines do so for some services),
// SIGTERM (or SIGINT) sends StopOffer and ends the process with 0.
#include <poll.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "ara/log/logging.h"
#include "os/os_call.h"
#include "rk/com/someip/deployment.h"
#include "rk/com/transport/service_registry.h"
#include "rk/com/transport/someip_transport.h"
#include "rk/com/transport/udp_socket.h"
#include "tools/command_line.h"
#include "tools/consumed_service.h"
#include "tools/known_fields.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
using rk::com::someip::Field_deployment;
using rk::com::someip::no_binding;
using rk::com::someip::Service_deployment;
namespace transport = rk::com::transport;

constexpr const char* kTool = "tsro-someip-provider";

// The provider's own ports, apart from the gateway's (30490, 30501) on the same host.
constexpr std::uint16_t kDefaultSdPort = 30491;
constexpr std::uint16_t kDefaultServicePort = 30502;

// Lines of stdout are read by tests while the process runs: each is written whole and flushed.
std::mutex g_OutMutex;
// Set requests are printed from the transport's calls while the main thread may be printing an
// offer or an applied line; the lock covers text, line end and flush together.
void out_line(const std::string& line) {
    std::lock_guard<std::mutex> lock(g_OutMutex);
    std::fputs(line.c_str(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

// Bytes 0x01 0xAB give "01 AB". The buffer holds the blank, two digits and the NUL. Since VALUE
// takes blanks and "-", what is printed for a Set can be given back as a value.
std::string spaced_hex(const Bytes& bytes) {
    if (bytes.empty()) return "-";
    std::string text;
    char b[4];
    for (const auto v : bytes) {
        std::snprintf(b, sizeof(b), text.empty() ? "%02X" : " %02X", v);
        text += b;
    }
    return text;
}

// How Set requests are answered: the request's value back (code 0), ERROR with a code, or not.
struct Reply_mode {
    bool answer{true};
    // Counts only while answer is true. The defaults together are the mode "ok".
    std::uint8_t code{0};
};

// "ok", "none" or a return code 0x01-0xFF. 0 is refused, as an error code it would be an ok reply
// under another name; 0x80 too: the transport keeps it for requests it cannot read and sends
// E_MALFORMED_MESSAGE instead.
std::optional<Reply_mode> parse_reply(std::string_view text) {
    if (text == "ok") return Reply_mode{};
    if (text == "none") return Reply_mode{false, 0};
    const auto n = tsro::tools::parse_number(text);
    // The upper limit is tested before the cast, as 0x105 would otherwise be cut to 0x05. Both
    // "10" and "0x0A" give code 10.
    if (!n || *n == 0 || *n > 0xFF || *n == 0x80) return std::nullopt;
    return Reply_mode{true, static_cast<std::uint8_t>(*n)};
}

// One offered service: its values, its subscribers and its answers.
class Provided_service final : public transport::Service_endpoint,
                               public std::enable_shared_from_this<Provided_service> {
public:
    // The row, the reply mode and its mutex are kept by reference and have to outlive the service.
    // All services get the same mode, so one reply line changes the answers of all of them at
    // once. The object must be held by a shared_ptr, or subscribe cannot hand out a working weak
    // reference.
    Provided_service(const Service_deployment& row, const Reply_mode& reply, std::mutex& replyMutex)
        : m_Row(row),
          m_Name(tsro::tools::short_name(row)),
          m_Info{ox::com::runtime::Service_id(std::string(row.service_id_text)),
                 ox::com::runtime::Instance_id(std::string(row.instance_id_text))},
          m_Reply(reply),
          m_ReplyMutex(replyMutex) {}

    const Service_deployment& row() const noexcept { return m_Row; }
    const std::string& name() const noexcept { return m_Name; }
    const rk::com::cpp_binding::Service_info& service_info() const noexcept override { return m_Info; }
    // Two counts in one number, methods in the upper 16 bits and events in the lower. One field
    // with Get, Set and event and another with Get only have three methods and one event:
    // 0x00030001.
    rk::com::connector::Service_interface_description description() const noexcept override {
        std::uint32_t methods = 0;
        std::uint32_t events = 0;
        for (const auto& f : m_Row.fields) {
            methods += (f.has_getter() ? 1U : 0U) + (f.has_setter() ? 1U : 0U);
            events += f.has_event() ? 1U : 0U;
        }
        return (methods << 16U) | events;
    }

    // The field's new value, sent to its subscribers.
    void set_value(const Field_deployment& field, Bytes bytes) {
        // Storing and sending happen under one lock, which subscribe takes as well. A new
        // subscriber therefore gets either the old value followed by this one, or this one as its
        // first; no change falls in between.
        std::lock_guard<std::mutex> lock(m_Mutex);
        const auto& stored = m_Values[field.name] = std::move(bytes);
        // The value of a field without an event is stored all the same, as a Get still asks for
        // it.
        if (!field.has_event()) return;
        // Built once and handed to every sink.
        const auto payload = payload_of(stored);
        for (const auto& [id, sink] : m_Sinks[field.binding_event]) sink(payload);
    }

    // The value to the field's subscribers as fast as they can be sent, for `seconds`, without
    // storing it: a provider that floods. The number of notifications per subscriber.
    std::uint64_t flood(const Field_deployment& field, const Bytes& bytes, std::uint64_t seconds) {
        if (!field.has_event()) return 0;
        // Made before the loop, so that a round costs no copy of the value.
        const auto payload = payload_of(bytes);
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
        std::uint64_t sent = 0;
        while (std::chrono::steady_clock::now() < end) {
            // Taken anew in each round, so that a Get, a new subscription or the end of one gets
            // its turn while the flood is running.
            std::lock_guard<std::mutex> lock(m_Mutex);
            for (const auto& [id, sink] : m_Sinks[field.binding_event]) sink(payload);
            // Counts rounds, not calls of sinks: 1000 rounds to three subscribers give 1000. It
            // also counts when nobody is subscribed.
            ++sent;
        }
        return sent;
    }

    // Registers the sink and returns the handle whose destruction removes it again. Null means
    // that no field has an event with this index.
    std::unique_ptr<transport::Subscription> subscribe(std::uint16_t eventIndex, transport::Event_sink sink) override {
        const Field_deployment* field = nullptr;
        for (const auto& f : m_Row.fields) {
            if (f.has_event() && f.binding_event == eventIndex) field = &f;
        }
        if (field == nullptr) return nullptr;
        std::lock_guard<std::mutex> lock(m_Mutex);
        // The current value to the new subscriber alone; a field without a value sends nothing.
        const auto value = m_Values.find(field->name);
        // Called before the sink is moved into the map and under the lock of set_value, so the
        // current value comes ahead of any later change.
        if (value != m_Values.end()) sink(payload_of(value->second));
        // Ids start at 1 and are not used again, so an old handle cannot remove a newer
        // subscriber.
        const auto id = ++m_NextSink;
        m_Sinks[eventIndex][id] = std::move(sink);
        // The handle holds the service weakly: it does not keep it alive and may outlive it.
        return std::make_unique<Sink_handle>(weak_from_this(), eventIndex, id);
    }

    // Finds the field whose getter or setter has this index. True means the request was taken,
    // even if the reply mode then leaves it unanswered; false means no field knows the index.
    // Whether the field has a getter or setter is asked first, so the index of a missing one is
    // not compared.
    bool call_method(std::uint16_t methodIndex, std::uint16_t /*callId*/, ox::com::runtime::Serialized_payload request,
                     rk::com::cpp_binding::Reply_callback reply) override {
        for (const auto& f : m_Row.fields) {
            if (f.has_getter() && f.binding_method == methodIndex) {
                answer_get(f, reply);
                return true;
            }
            if (f.has_setter() && f.binding_setter == methodIndex) {
                answer_set(f, request.bytes(), reply);
                return true;
            }
        }
        return false;
    }

private:
    // Stands for one subscriber. Its destructor takes m_Mutex, which is not recursive and is held
    // while sinks run, so a sink must not destroy a handle of its own service.
    class Sink_handle final : public transport::Subscription {
    public:
        Sink_handle(std::weak_ptr<Provided_service> service, std::uint16_t eventIndex, std::uint64_t id)
            : m_Service(std::move(service)), m_EventIndex(eventIndex), m_Id(id) {}
        ~Sink_handle() override {
            // The locked pointer keeps the service alive during the removal. It is declared before
            // the lock guard and so released after it, which matters if it is the last owner: the
            // mutex must not go while it is held. If the service is already gone, its sinks went
            // with it.
            if (const auto service = m_Service.lock()) {
                std::lock_guard<std::mutex> lock(service->m_Mutex);
                // Waits for a send in progress; once the destructor is over, the sink is not
                // called again.
                service->m_Sinks[m_EventIndex].erase(m_Id);
            }
        }

    private:
        std::weak_ptr<Provided_service> m_Service;
        std::uint16_t m_EventIndex;
        std::uint64_t m_Id;
    };

    // Copies the bytes into a buffer of its own, so the payload stays as it is when the stored
    // value changes later.
    static ox::com::runtime::Serialized_payload payload_of(const Bytes& bytes) {
        return ox::com::runtime::make_payload(0, std::make_shared<Bytes>(bytes));
    }

    void answer_get(const Field_deployment& field, const rk::com::cpp_binding::Reply_callback& reply) {
        std::optional<Bytes> value;
        {
            // The value is copied inside this block so that the reply callback runs without
            // m_Mutex.
            std::lock_guard<std::mutex> lock(m_Mutex);
            const auto it = m_Values.find(field.name);
            if (it != m_Values.end()) value = it->second;
        }
        // No value and an empty value differ: a field given "-" has a stored value of no bytes and
        // answers OK with an empty payload.
        if (!value) {
            // A field that was given no value has none to report.
            reply(static_cast<std::uint8_t>(rk::com::someip::Return_code::not_ready), payload_of({}));
            return;
        }
        reply(rk::com::cpp_binding::kReturnCodeOk, payload_of(*value));
    }

    // Prints the request and answers it, but stores nothing: a later Get still returns the value
    // given by option, file or stdin.
    void answer_set(const Field_deployment& field, const Bytes& request,
                    const rk::com::cpp_binding::Reply_callback& reply) {
        Reply_mode mode;
        {
            // Mode and code are copied together, so the printed line and the reply agree even if a
            // reply line changes the mode meanwhile.
            std::lock_guard<std::mutex> lock(m_ReplyMutex);
            mode = m_Reply;
        }
        std::string line = "set " + m_Name + " " + std::string(field.name) + " " + spaced_hex(request);
        const auto* known = tsro::tools::known_field(m_Row.service_id_text, field.name);
        // A payload the codec cannot read is no fault here; the line then has the hex form only.
        if (const auto text = known ? known->decode(request) : std::nullopt) line += " decoded " + *text;
        char code[16];
        std::snprintf(code, sizeof(code), "0x%02X", mode.code);
        line += std::string(" reply ") + (mode.answer ? code : "none");
        // Written before the reply goes out, so whoever has received the answer can already find
        // the line.
        out_line(line);
        if (!mode.answer) return;  // the reply callback is dropped: the caller waits in vain
        // An ok reply carries the request's own bytes, an error reply none.
        reply(mode.code, payload_of(mode.code == 0 ? request : Bytes{}));
    }

    // A row of the deployment table. Provider compares its address to tell services apart, so it
    // must not become a copy.
    const Service_deployment& m_Row;
    const std::string m_Name;
    const rk::com::cpp_binding::Service_info m_Info;
    const Reply_mode& m_Reply;  // guarded by m_ReplyMutex
    std::mutex& m_ReplyMutex;

    // Guards the values and the subscribers, which the main thread and the transport's calls both
    // use.
    std::mutex m_Mutex;
    // The keys are views of the field names in the deployment table, not copies, so that table has
    // to outlive the map.
    std::map<std::string_view, Bytes> m_Values;  // guarded by m_Mutex
    // Event index -> subscriber -> sink; sinks only send, so they run under m_Mutex.
    std::map<std::uint16_t, std::map<std::uint64_t, transport::Event_sink>> m_Sinks;  // guarded by m_Mutex
    std::uint64_t m_NextSink{0};                                                      // guarded by m_Mutex
};

void usage() {
    std::fprintf(
        stderr,
        "usage: tsro-someip-provider [OPTIONS]\n"
        "  --service SERVICE          offer this consumed service (repeatable; default: all of them)\n"
        "  --value SERVICE FIELD VALUE  the field's value (repeatable)\n"
        "  --values FILE              value lines from a file\n"
        "  --stdin                    value lines from stdin while running\n"
        "  --reply ok|none|CODE       answer Set requests with their value (ok, the default), not at\n"
        "                             all (none), or with ERROR and the return code CODE (0x01-0xFF, not 0x80)\n"
        "  --address A                unicast IPv6 address of both sockets (default ::1)\n"
        "  --sd-port P                SD port, 1-65535 (default 30491)\n"
        "  --service-port P           services' port, 1-65535 (default 30502)\n"
        "  --ttl S                    TTL of the offers in seconds, 1-16777214 (default 3)\n"
        "Lines: 'SERVICE FIELD VALUE' or 'reply ok|none|CODE'; empty lines and lines from '#' on are skipped.\n"
        "Stdin also takes 'withdraw [SERVICE...]' (StopOffer) and 'offer [SERVICE...]' (offer again) for these\n"
        "services, all without one; the other services' offers and subscriptions stay. SIGUSR1 and SIGUSR2\n"
        "do the same for all. 'flood SECONDS SERVICE FIELD VALUE' sends VALUE to the field's subscribers as\n"
        "fast as it can for SECONDS, without keeping it, and prints 'flooded SERVICE FIELD COUNT'.\n"
        "VALUE: hex bytes (spaces allowed, '-' for none; sent as given, malformed or not) or JSON keyed\n"
        "by data id as the probe prints it: [{\"0\":1,\"1\":42}].\n"
        "SERVICE: name (SmartChargingTariff), id text, or number (0x4105 or 16645).\n"
        "A number (CODE, SERVICE) is decimal (a leading 0 changes nothing) or hex after 0x or 0X,\n"
        "SECONDS decimal only; none with a sign or a blank.\n"
        "Prints 'offered NAME...' (at start, SIGUSR2, offer) and 'withdrawn NAME...' (SIGUSR1, withdraw) with\n"
        "the services whose offer changed,\n"
        "'set SERVICE FIELD HEX [decoded JSON] reply CODE|none' per Set request, 'applied LINE' per stdin\n"
        "line taken, 'stopped' (SIGTERM).\n"
        "Exit code 2 for a command line it cannot use, 1 for a values file it cannot use or a port it\n"
        "cannot bind.\n");
}

// Keeps the chosen services, which of them are withdrawn, and the reply mode they share. Services
// have to be added first, as values and stdin commands find only those. The services refer to
// members of this object, so it must stay in place for as long as they live.
class Provider {
public:
    bool add_service(std::string_view text) {
        const auto* row = tsro::tools::consumed_service(text);
        if (row == nullptr) return false;
        for (const auto& s : m_Services) {
            // A service named twice, perhaps once by name and once by number, is kept once and
            // counts as added.
            if (&s->row() == row) return true;
        }
        m_Services.push_back(std::make_shared<Provided_service>(*row, m_Reply, m_ReplyMutex));
        // A new service counts as withdrawn, so the first offer finds it and announces it.
        m_Withdrawn.insert(m_Services.back().get());
        return true;
    }
    void add_all_services() {
        for (const auto& s : rk::com::someip::consumed_services()) add_service(s.service_id_text);
    }
    bool empty() const noexcept { return m_Services.empty(); }

    // One value or reply line; the fault as text when it cannot be used.
    std::optional<std::string> apply_line(std::string_view line) {
        // The '#' cuts the line wherever it stands, inside a value too.
        line = line.substr(0, line.find('#'));
        const auto first = next_word(line);
        // An empty result is success here, so blank lines and comments pass without a fault.
        if (first.empty()) return std::nullopt;
        if (first == "reply") {
            const auto code = next_word(line);
            const auto mode = parse_reply(code);
            // The second call looks for a further word: "reply ok now" is refused as a whole and
            // the mode stays as it was.
            if (!mode || !next_word(line).empty()) {
                return tsro::tools::with_fault("reply wants ok, none or a code 0x01-0xFF but 0x80", code, "the code");
            }
            std::lock_guard<std::mutex> lock(m_ReplyMutex);
            m_Reply = *mode;
            return std::nullopt;
        }
        const auto fieldName = next_word(line);
        // Whatever follows the second word is the value, so "SERVICE FIELD 01 AB" gives "01 AB",
        // and JSON with blanks stays in one piece.
        return set_value(first, fieldName, trim(line));
    }

    std::optional<std::string> set_value(std::string_view serviceText, std::string_view fieldName,
                                         std::string_view valueText) {
        Provided_service* service = nullptr;
        const Field_deployment* field = nullptr;
        Bytes bytes;
        // The three variables are filled by parse_value and may be used only when it returns no
        // fault.
        if (auto fault = parse_value(serviceText, fieldName, valueText, service, field, bytes)) return fault;
        service->set_value(*field, std::move(bytes));
        return std::nullopt;
    }

    // 'flood SECONDS SERVICE FIELD VALUE': prints 'flooded SERVICE FIELD COUNT' when done.
    std::optional<std::string> flood(std::string_view line) {
        const auto text = next_word(line);
        const auto seconds = tsro::tools::parse_decimal(text);
        // The upper limit is one hour. Zero is refused, as it would send nothing.
        if (!seconds || *seconds == 0 || *seconds > 3600) {
            const auto fault = tsro::tools::digit_fault(text, false, "SECONDS");
            return "flood wants SECONDS (1-3600) SERVICE FIELD VALUE" + (fault.empty() ? "" : ": " + fault);
        }
        const auto serviceText = next_word(line);
        const auto fieldName = next_word(line);
        Provided_service* service = nullptr;
        const Field_deployment* field = nullptr;
        Bytes bytes;
        if (auto fault = parse_value(serviceText, fieldName, trim(line), service, field, bytes)) return fault;
        // Runs in the main thread, so signals and further stdin lines are taken up only after it
        // has ended: "flood 10 ..." holds them back for ten seconds.
        const auto sent = service->flood(*field, bytes, *seconds);
        out_line("flooded " + service->name() + " " + std::string(field->name) + " " + std::to_string(sent));
        return std::nullopt;
    }

    // Offers the withdrawn services among `chosen` (all when empty) and prints them.
    void offer(transport::Service_registry& registry, const std::vector<const Provided_service*>& chosen = {}) {
        std::string names;
        for (const auto& s : m_Services) {
            // The order of the two tests matters: erase changes the set, so it must not run for a
            // service that was not chosen. It returns 0 for a service already offered, which is
            // then neither offered again nor printed.
            if (!is_chosen(*s, chosen) || m_Withdrawn.erase(s.get()) == 0) continue;
            registry.offer(s);
            names += " " + s->name();
        }
        // Nothing is printed when nothing changed, as after a second SIGUSR2 in a row.
        if (!names.empty()) out_line("offered" + names);
    }
    // Withdraws the offered services among `chosen` (all when empty) and prints them: StopOffer for
    // each, the other services' offers and subscriptions stay.
    void withdraw(transport::Service_registry& registry, const std::vector<const Provided_service*>& chosen = {}) {
        std::string names;
        for (const auto& s : m_Services) {
            // The mirror of offer: insert reports false for a service that is already withdrawn,
            // so no second StopOffer is asked for.
            if (!is_chosen(*s, chosen) || !m_Withdrawn.insert(s.get()).second) continue;
            registry.stop_offer(s->service_info());
            names += " " + s->name();
        }
        if (!names.empty()) out_line("withdrawn" + names);
    }

    // A stdin line: 'withdraw [SERVICE...]', 'offer [SERVICE...]', 'flood ...' or a value or reply
    // line.
    std::optional<std::string> apply_stdin_line(std::string_view line, transport::Service_registry& registry) {
        // Works on a copy of the view, because a value or reply line is passed on whole and split
        // again by apply_line.
        auto rest = line.substr(0, line.find('#'));
        const auto first = next_word(rest);
        if (first == "flood") return flood(rest);
        if (first != "withdraw" && first != "offer") return apply_line(line);
        std::vector<const Provided_service*> chosen;
        // All names are looked up before anything changes. One unknown name leaves every service
        // as it was, the correctly named ones too.
        for (auto word = next_word(rest); !word.empty(); word = next_word(rest)) {
            const auto* service = offered_service(word);
            if (service == nullptr)
                return tsro::tools::with_fault("not an offered service: " + std::string(word), word, "it");
            chosen.push_back(service);
        }
        if (first == "withdraw") {
            withdraw(registry, chosen);
        } else {
            offer(registry, chosen);
        }
        return std::nullopt;
    }

    bool set_reply(std::string_view text) {
        const auto mode = parse_reply(text);
        std::lock_guard<std::mutex> lock(m_ReplyMutex);
        // A text that cannot be read leaves the current mode in place.
        if (mode) m_Reply = *mode;
        return mode.has_value();
    }

private:
    // One of the services this process offers (withdrawn or not), or null.
    Provided_service* offered_service(std::string_view text) const {
        // Null for an unknown text, which equals no service's row, so the loop then ends without a
        // match and the result is null.
        const auto* row = tsro::tools::consumed_service(text);
        for (const auto& s : m_Services) {
            if (&s->row() == row) return s.get();
        }
        return nullptr;
    }
    // The service, its field and the bytes of a value given as hex or as JSON.
    std::optional<std::string> parse_value(std::string_view serviceText, std::string_view fieldName,
                                           std::string_view valueText, Provided_service*& service,
                                           const Field_deployment*& field, Bytes& bytes) const {
        // The outputs are filled one after the other, so after a fault some of them may already be
        // set; callers look at the returned text first. The faults come in the order of the words:
        // service, field, value.
        service = offered_service(serviceText);
        if (service == nullptr) {
            return tsro::tools::with_fault("not an offered service: " + std::string(serviceText), serviceText, "it");
        }
        const auto* row = &service->row();
        field = row->field_by_name(fieldName);
        if (field == nullptr) return "no field " + std::string(fieldName) + " in " + service->name();
        try {
            bytes = tsro::tools::value_bytes(tsro::tools::known_field(row->service_id_text, field->name), valueText);
        } catch (const std::invalid_argument& e) {
            return std::string(fieldName) + ": " + e.what();
        }
        return std::nullopt;
    }
    static bool is_chosen(const Provided_service& service, const std::vector<const Provided_service*>& chosen) {
        return chosen.empty() || std::find(chosen.begin(), chosen.end(), &service) != chosen.end();
    }
    static std::string_view trim(std::string_view text) {
        // '\r' counts as a blank, so lines that end in CR LF work. In " a b \r" the first other
        // character is at 1 and the last at 3, which gives "a b".
        const auto begin = text.find_first_not_of(" \t\r\n");
        if (begin == std::string_view::npos) return {};
        const auto end = text.find_last_not_of(" \t\r\n");
        return text.substr(begin, end - begin + 1);
    }
    // The next blank-separated word of `text`, which moves past it.
    static std::string_view next_word(std::string_view& text) {
        text = trim(text);
        // For the last word find_first_of gives npos, and the minimum makes that the length. "
        // reply 0x05" yields "reply" and leaves " 0x05"; once the text is used up, the word is
        // empty, which callers take as the end.
        const auto end = std::min(text.find_first_of(" \t"), text.size());
        const auto word = text.substr(0, end);
        text = text.substr(end);
        return word;
    }

    // Services are added but not removed, so the plain pointers in m_Withdrawn and in the chosen
    // lists stay valid.
    std::vector<std::shared_ptr<Provided_service>> m_Services;
    // Not offered now: all before the first offer; used by the main thread only.
    std::set<const Provided_service*> m_Withdrawn;
    // Every service refers to this one object.
    Reply_mode m_Reply;  // guarded by m_ReplyMutex
    std::mutex m_ReplyMutex;
};

// Why `port` cannot be bound on `address`, or nothing when it can (the socket is closed again).
std::optional<std::string> bind_fault(const std::string& address, std::uint16_t port) {
    const auto& api = tsro::os::CurrentApi();
    sockaddr_in6 local = transport::make_address(address, port);
    // make_address gives no error of its own; another family than IPv6 is the sign that the text
    // could not be read.
    if (local.sin6_family != AF_INET6) return "not an IPv6 address";
    const int fd = api.socket(AF_INET6, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return std::string(std::strerror(errno));
    const bool bound = api.bind(fd, reinterpret_cast<const sockaddr*>(&local), sizeof(local)) == 0;
    // Saved at once, because close may overwrite errno before the reason is turned into text.
    const int error = errno;
    api.close(fd);
    if (bound) return std::nullopt;
    return std::string(std::strerror(error));
}

// Stops at the first line that cannot be used, while the lines before it have already taken
// effect; main then ends the run. Lines go to apply_line, so withdraw, offer and flood are not
// commands in a file.
bool read_lines(std::istream& in, const char* source, Provider& provider) {
    std::string line;
    int number = 0;
    while (std::getline(in, line)) {
        ++number;
        if (const auto fault = provider.apply_line(line)) {
            std::fprintf(stderr, "%s: %s line %d: %s\n", kTool, source, number, fault->c_str());
            return false;
        }
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    ara::log::InitLogging("Tsro", "tsro-someip-provider", ara::log::LogLevel::kWarn, ara::log::LogMode::kConsole);
    // A copy, so the provider's own ports and address do not change the table that the rest of the
    // program reads.
    auto net = rk::com::someip::network();
    net.sd_port = kDefaultSdPort;
    net.service_port = kDefaultServicePort;
    net.sd_peer_address = "";
    std::string address = net.unicast_address;
    bool fromStdin = false;
    // Declared before the registry and the transport and so destroyed after them: the services
    // they work with refer to its reply mode and mutex.
    Provider provider;
    struct Value_arg {
        std::string service, field, value;
    };
    // Kept as text until all options are read, because --service may follow --value, and a value
    // can be set only for a service already added.
    std::vector<Value_arg> values;
    std::vector<std::string> files;
    std::vector<std::string> serviceArgs;
    tsro::tools::Command_line words(argc, argv);
    try {
        while (!words.done()) {
            const std::string a = words.next();
            if (a == "--value") {
                if (words.left() < 3) throw tsro::tools::Usage_error("--value wants SERVICE FIELD VALUE");
                auto serviceText = words.next();
                auto fieldName = words.next();
                values.push_back({std::move(serviceText), std::move(fieldName), words.next()});
            } else if (a == "--service") {
                serviceArgs.push_back(words.value(a));
            } else if (a == "--values") {
                files.push_back(words.value(a));
            } else if (a == "--reply") {
                const auto text = words.value(a);
                if (!provider.set_reply(text)) {
                    throw tsro::tools::Usage_error(tsro::tools::with_fault(
                        a + " " + text + ": not ok, none or a code 0x01-0xFF but 0x80", text, "it"));
                }
            } else if (a == "--address") {
                address = words.value(a);
                // Port 0 is only a filler, as the call is made to test the form of the address.
                if (transport::make_address(address, 0).sin6_family != AF_INET6) {
                    throw tsro::tools::Usage_error(a + " " + address + ": not an IPv6 address");
                }
            } else if (a == "--sd-port") {
                net.sd_port = tsro::tools::port_value(a, words.value(a));
            } else if (a == "--service-port") {
                net.service_port = tsro::tools::port_value(a, words.value(a));
            } else if (a == "--ttl") {
                const auto text = words.value(a);
                const auto ttl = tsro::tools::parse_decimal(text);
                // The message gives 16777214 as the largest TTL, one below the value that stands
                // for infinite. The assignment after this block relies on refuse_number not
                // returning.
                if (!ttl || *ttl == 0 || *ttl >= rk::com::someip::ttl_infinite) {
                    tsro::tools::refuse_number(a, text, "a TTL (1-16777214 s)");
                }
                net.offer_ttl_s = static_cast<std::uint32_t>(*ttl);
            } else if (a == "--stdin") {
                fromStdin = true;
            } else if (a == "-h" || a == "--help") {
                usage();
                return 0;
            } else if (!a.empty() && a[0] == '-') {
                std::fprintf(stderr, "%s: unknown option %s\n", kTool, a.c_str());
                usage();
                return tsro::tools::kUsageExit;
            } else {
                throw tsro::tools::Usage_error("unexpected argument " + a + " (it takes options only)");
            }
        }
        for (const auto& s : serviceArgs) {
            if (!provider.add_service(s)) {
                throw tsro::tools::Usage_error(tsro::tools::with_fault("not a consumed service: " + s, s, "it"));
            }
        }
        // The default of all services applies only when none was named; it must come before the
        // values are set.
        if (serviceArgs.empty()) provider.add_all_services();
        if (provider.empty()) {
            std::fprintf(stderr, "the deployment table has no consumed service\n");
            return 1;
        }
        for (const auto& v : values) {
            if (const auto fault = provider.set_value(v.service, v.field, v.value)) {
                throw tsro::tools::Usage_error("--value: " + *fault);
            }
        }
    } catch (const tsro::tools::Usage_error& e) {
        return tsro::tools::refuse(kTool, e.what());
    }
    // Files are read after the --value options, so where both set the same field the file's value
    // stays, and among several lines for it the last one.
    for (const auto& f : files) {
        std::ifstream in(f);
        if (!in) {
            std::fprintf(stderr, "%s: cannot read %s\n", kTool, f.c_str());
            return 1;
        }
        if (!read_lines(in, f.c_str(), provider)) return 1;
    }

    // The signals arrive on a descriptor read by this thread alone: blocked before any thread
    // starts, so none of the transport's threads takes them.
    sigset_t signals;
    sigemptyset(&signals);
    for (const int s : {SIGUSR1, SIGUSR2, SIGTERM, SIGINT}) sigaddset(&signals, s);
    if (pthread_sigmask(SIG_BLOCK, &signals, nullptr) != 0) return 1;
    // Only blocked signals wait to be read from the descriptor; an unblocked one would take its
    // default action and end the process without a StopOffer.
    const int signalFd = signalfd(-1, &signals, SFD_CLOEXEC);
    if (signalFd < 0) {
        std::perror("signalfd");
        return 1;
    }

    // net keeps only the pointer, so address must not be changed from here on and has to live as
    // long as the transport may use it.
    net.unicast_address = address.c_str();
    transport::Service_registry registry;
    // The registry is declared first, as the transport refers to it and has to be destroyed before
    // it.
    transport::Someip_transport someip(registry, net, rk::com::someip::consumed_services());
    if (!someip.start()) {
        // The transport says only that it failed: the port that cannot be bound, with the reason.
        std::string fault = "cannot start the SOME/IP transport on [" + address + "]";
        // The ports are tried only after a failed start, SD port first, and the first that cannot
        // be bound is named. If both can be bound, the general text stays.
        for (const auto& [what, p] : {std::pair{"SD port", net.sd_port}, std::pair{"service port", net.service_port}}) {
            if (const auto reason = bind_fault(address, p)) {
                fault = "cannot bind [" + address + "]:" + std::to_string(p) + " (" + what + "): " + *reason;
                break;
            }
        }
        std::fprintf(stderr, "%s\n", fault.c_str());
        return 1;
    }
    // By now the options and files have set the values, so the first subscriber already gets them.
    // The printed line tells a waiting test that the services are offered.
    provider.offer(registry);

    bool readStdin = fromStdin;
    std::string pending;
    int stdinLine = 0;
    for (;;) {
        // poll ignores an entry whose descriptor is -1; that is how stdin is left out without
        // --stdin or after its end. There is no time-out, as only signals and input give this
        // thread work.
        pollfd fds[2] = {{signalFd, POLLIN, 0}, {readStdin ? STDIN_FILENO : -1, POLLIN, 0}};
        if (poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            std::perror("poll");
            break;
        }
        if ((fds[0].revents & POLLIN) != 0) {
            signalfd_siginfo info{};
            // Takes one signal a time; others that are waiting keep the descriptor readable and
            // are found by the next poll.
            if (read(signalFd, &info, sizeof(info)) != static_cast<ssize_t>(sizeof(info))) continue;
            if (info.ssi_signo == SIGUSR1) {
                provider.withdraw(registry);
            } else if (info.ssi_signo == SIGUSR2) {
                provider.offer(registry);
            } else if (info.ssi_signo == SIGTERM || info.ssi_signo == SIGINT) {
                // Leaves the endless loop for the orderly stop below.
                break;
            }
        }
        // A pipe closed by its writer may report POLLHUP without POLLIN. It has to be read all the
        // same, to see the end of input and stop polling it; otherwise poll would return at once
        // each time.
        if ((fds[1].revents & (POLLIN | POLLHUP)) != 0) {
            char buffer[4096];
            const ssize_t n = read(STDIN_FILENO, buffer, sizeof(buffer));
            if (n <= 0) {
                readStdin = false;  // end of input: the values stay, the offers too
                continue;
            }
            // A read may end within a line or hold several. After "offer\nwith" the first line is
            // applied and "with" waits for the rest of its text and its line end.
            pending.append(buffer, static_cast<std::size_t>(n));
            for (auto end = pending.find('\n'); end != std::string::npos; end = pending.find('\n')) {
                ++stdinLine;
                // A bad line is reported and skipped: the run goes on with the values it has.
                const std::string line = pending.substr(0, end);
                if (const auto fault = provider.apply_stdin_line(line, registry)) {
                    std::fprintf(stderr, "stdin line %d: %s\n", stdinLine, fault->c_str());
                } else if (line.find_first_not_of(" \t\r") != std::string::npos && line.front() != '#' &&
                           line.rfind("flood ", 0) != 0) {
                    out_line("applied " + line);  // a test knows when the line takes effect
                }
                // Removes the line with its line end, so the next search starts at the following
                // line.
                pending.erase(0, end + 1);
            }
        }
    }
    someip.stop();  // StopOffer for every service still offered
    // Printed after stop has returned, so a test that reads it knows the shutdown call is over.
    out_line("stopped");
    close(signalFd);
    return 0;
}
