// tsro-someip-probe: a SOME/IP client for people and tests. Finds services by SD, subscribes to a
// field's event and prints each notification, or sends a Get or a Set and prints the answer.
// Payloads are printed in hex and, for the fields of the generated interfaces, decoded.
#include <arpa/inet.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include "rk/com/someip/deployment.h"
#include "rk/com/transport/someip_client.h"
#include "tools/command_line.h"
#include "tools/consumed_service.h"
#include "tools/known_fields.h"

namespace {

using namespace std::chrono_literals;
using rk::com::someip::Service_deployment;

// The catalogue's codec of a field; null for a field it does not know.
const tsro::tools::Known_field* known_of(const Service_deployment& s, const rk::com::someip::Field_deployment& f) {
    return tsro::tools::known_field(s.service_id_text, f.name);
}

// " decoded <value>" when the field is known and the bytes match its record, else nothing.
std::string decoded(const tsro::tools::Known_field* known, const std::vector<std::uint8_t>& payload) {
    if (known == nullptr) return {};
    const auto text = known->decode(payload);
    // The leading blank belongs to the result, so callers print it directly behind the payload and
    // get no stray blank when there is nothing decoded.
    return text ? " decoded " + *text : std::string{};
}

constexpr const char* kTool = "tsro-someip-probe";

// A subscription lives this long unless renewed, and is renewed every second: a probe killed so
// that it cannot end it (SIGKILL) holds the gateway's place for at most its TTL.
constexpr std::uint32_t kSubscriptionTtlS = 3;
// Renewing after one of the three seconds leaves about two for the Ack before the subscription
// would run out. Keep this well below kSubscriptionTtlS.
constexpr auto kRenewal = std::chrono::seconds(1);

// SIGINT or SIGTERM while subscribed: the subscription is ended first, then the signal ends the
// probe as it would have.
volatile std::sig_atomic_t g_Stop = 0;
// Only stores the number, as a handler may do little else. A signal number is not 0, so g_Stop
// serves both as the flag and as the signal to end with.
extern "C" void on_stop(int signal) { g_Stop = signal; }

// Called just before subscribing. During find, get and set the signals keep their default action,
// as there is no subscription to end then.
void catch_stop() {
    struct sigaction action {};
    action.sa_handler = on_stop;  // no SA_RESTART: a wait in poll returns
    sigemptyset(&action.sa_mask);
    for (const int s : {SIGINT, SIGTERM}) sigaction(s, &action, nullptr);
}

// A signal's default action does not flush stdio, hence the fflush first. Putting the default
// action back and raising the signal again lets the parent see a death by signal instead of a
// plain exit code.
[[noreturn]] void end_by_signal(int signal) {
    std::fflush(stdout);
    struct sigaction action {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    sigaction(signal, &action, nullptr);
    raise(signal);
    std::_Exit(128 + signal);  // not reached
}

// The text holds conversions for the default address and port, filled from the network table at
// the end; they must keep the order of those arguments.
void usage() {
    std::fprintf(stderr,
                 "usage: tsro-someip-probe [--address A] [--port SDPORT] [--count N] [--timeout MS] [--quiet] COMMAND\n"
                 "  find [SERVICE]            list the offered services of the deployment table (all within MS)\n"
                 "  get SERVICE FIELD         send a Get, print the return code and payload\n"
                 "  subscribe SERVICE FIELD   print each notification (time stamp, hex payload)\n"
                 "  set SERVICE FIELD VALUE   send a Set with the payload VALUE, print the return code and payload\n"
                 "SERVICE: name (AllWheelDrive), id text, or number (0x4001 or 16385); FIELD: name or getter id.\n"
                 "Their numbers are decimal (a leading 0 changes nothing) or hex after 0x or 0X; no sign or blank.\n"
                 "VALUE: hex bytes (spaces allowed, - for none), or for a known field JSON as it is printed decoded.\n"
                 "Known fields are also printed decoded: [{\"<data id>\":value,...},...].\n"
                 "  --address A    SD server address, and this end's (default %s)\n"
                 "  --port SDPORT  SD port, 1-65535 (default %u)\n"
                 "  --count N      notifications to wait for, 0 or more (default 1; 0: until one does not come\n"
                 "                 within MS, which ends the run as asked, with exit code 0)\n"
                 "  --timeout MS   each wait in ms, 1 or more (default 3000; find: for all its services together)\n"
                 "  --quiet        print only the count of notifications\n"
                 "Exit code 2 on a time-out (one line says what did not come within what time) and for a command\n"
                 "line it cannot use, 3 when answered with an error code, 1 when it cannot open its socket on A.\n",
                 rk::com::someip::network().unicast_address, static_cast<unsigned>(rk::com::someip::network().sd_port));
}

// Two lower-case digits a byte without blanks: 0x01 0xAB gives "01ab". An empty payload is shown
// as "-", the sign that a Set's VALUE also takes for no bytes, so output can be used as input.
std::string hex(const std::vector<std::uint8_t>& bytes) {
    std::string out;
    char b[4];
    for (const auto v : bytes) {
        std::snprintf(b, sizeof(b), "%02x", v);
        out += b;
    }
    return out.empty() ? "-" : out;
}

// The name is tried before the number. The range is checked before the cast, as 0x14001 would
// otherwise be cut to 0x4001 and find another service. Null when nothing matches.
const Service_deployment* service_of(const std::string& text) {
    if (const auto* s = rk::com::someip::find_service_by_name(text)) return s;
    const auto n = tsro::tools::parse_number(text);
    return (n && *n <= 0xFFFF) ? rk::com::someip::find_service(static_cast<std::uint16_t>(*n)) : nullptr;
}

// A number is compared with getter ids, not with the ids of setters or events.
const rk::com::someip::Field_deployment* field_of(const Service_deployment& s, const std::string& text) {
    if (const auto* f = s.field_by_name(text)) return f;
    const auto n = tsro::tools::parse_number(text);
    return (n && *n <= 0xFFFF) ? s.field_by_getter(static_cast<std::uint16_t>(*n)) : nullptr;
}

// UTC with microseconds, hence the Z. Seconds and fraction come from the same count: 1500000 us
// after the epoch give 1970-01-01T00:00:01.500000Z.
std::string wall_time(std::chrono::system_clock::time_point t) {
    const auto us = std::chrono::duration_cast<std::chrono::microseconds>(t.time_since_epoch()).count();
    const std::time_t secs = static_cast<std::time_t>(us / 1000000);
    std::tm tm{};
    gmtime_r(&secs, &tm);
    char buf[64];
    std::snprintf(buf, sizeof(buf), "%04d-%02d-%02dT%02d:%02d:%02d.%06lldZ", tm.tm_year + 1900, tm.tm_mon + 1,
                  tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, static_cast<long long>(us % 1000000));
    return buf;
}

// What each command takes after its name.
struct Command_shape {
    const char* name;
    std::size_t words;  // with the command's own
    const char* takes;
};
// The number of words is the most a command takes. For get, subscribe and set, main also requires
// at least as many; find may go without its SERVICE.
constexpr Command_shape kCommands[] = {
    {"find", 2, "[SERVICE]"},
    {"get", 3, "SERVICE FIELD"},
    {"subscribe", 3, "SERVICE FIELD"},
    {"set", 4, "SERVICE FIELD VALUE"},
};

}  // namespace

int main(int argc, char** argv) {
    using tsro::tools::Usage_error;
    const auto& net = rk::com::someip::network();
    std::string address = net.unicast_address;
    std::uint16_t port = net.sd_port;
    std::uint64_t count = 1;
    std::chrono::milliseconds timeout = 3000ms;
    bool quiet = false;
    std::vector<std::string> args;
    // Stays null for a find without SERVICE, which then means all of them. For the other commands
    // the checks below set both service and field or throw, so the code behind the try block may
    // dereference them.
    const Service_deployment* service = nullptr;
    const rk::com::someip::Field_deployment* field = nullptr;
    std::vector<std::uint8_t> setPayload;
    tsro::tools::Command_line line(argc, argv);
    try {
        while (!line.done()) {
            const std::string a = line.next();
            if (a == "--address") {
                address = line.value(a);
                in6_addr parsed{};
                // Only the form is tested and the parsed address is dropped; the client gets the
                // text. A typing error is thus a usage error, not a socket that does not open.
                if (inet_pton(AF_INET6, address.c_str(), &parsed) != 1) {
                    throw Usage_error(a + " " + address + ": not an IPv6 address");
                }
            } else if (a == "--port") {
                port = tsro::tools::port_value(a, line.value(a));
            } else if (a == "--count") {
                count = tsro::tools::count_value(a, line.value(a));
            } else if (a == "--timeout") {
                timeout = tsro::tools::milliseconds_value(a, line.value(a));
            } else if (a == "--quiet") {
                quiet = true;
            } else if (a == "-h" || a == "--help") {
                usage();
                return 0;
            } else if (a.size() > 1 && a[0] == '-') {
                // "-" alone is a Set's empty payload, not an option.
                std::fprintf(stderr, "%s: unknown option %s\n", kTool, a.c_str());
                usage();
                return tsro::tools::kUsageExit;
            } else {
                args.push_back(a);
            }
        }
        // The whole command is checked before a socket is opened, and every fault found here
        // leaves through the one handler below.
        if (args.empty()) throw Usage_error("no command (find, get, subscribe or set)");
        const auto shape = std::find_if(std::begin(kCommands), std::end(kCommands),
                                        [&](const Command_shape& c) { return args[0] == c.name; });
        if (shape == std::end(kCommands)) throw Usage_error("unknown command " + args[0]);
        // The index of the first surplus word equals the allowed number: "get A B C" has four
        // words, three are allowed, and args[3], C, is the one named.
        if (args.size() > shape->words) {
            throw Usage_error("unexpected argument " + args[shape->words] + " (" + args[0] + " takes " + shape->takes +
                              ")");
        }
        // After this check get and subscribe have exactly three words and set has four, which the
        // indexes up to args[3] below rely on.
        if (args.size() < shape->words && args[0] != "find") {
            throw Usage_error(args[0] + " wants " + shape->takes);
        }
        if (args.size() > 1) {
            service = service_of(args[1]);
            // Asked only when the table of offered services has no match, to say why a service
            // that does exist cannot be used here.
            if (service == nullptr && tsro::tools::consumed_service(args[1]) != nullptr) {
                throw Usage_error(args[1] + ": the gateway consumes this service and does not offer it");
            }
            if (service == nullptr)
                throw Usage_error(tsro::tools::with_fault("unknown service " + args[1], args[1], "it"));
        }
        // find has been limited to two words, so only the commands with a FIELD get here, and
        // service is not null.
        if (args.size() > 2) {
            field = field_of(*service, args[2]);
            if (field == nullptr) {
                throw Usage_error(
                    tsro::tools::with_fault("no field " + args[2] + " in " + args[1], args[2], "the field"));
            }
            // A field may lack a Get, a Set id or an event (a Set-only field has only the Set). A
            // reserved Set id is still sent: the provider's answer to it is what the caller asked for.
            const char* missing = args[0] == "get" ? (field->has_getter() ? nullptr : "Get method")
                                  : args[0] == "set"
                                      ? (field->has_setter() || field->setter_id != 0 ? nullptr : "Set method")
                                      : (field->has_event() ? nullptr : "event");
            if (missing != nullptr) throw Usage_error("field " + args[2] + " of " + args[1] + " has no " + missing);
        }
        if (args[0] == "set") {
            try {
                // Converted while still checking the command line, so a VALUE that cannot be read
                // never becomes a request.
                setPayload = tsro::tools::value_bytes(known_of(*service, *field), args[3]);
            } catch (const std::invalid_argument& e) {
                throw Usage_error("set " + args[2] + " " + args[3] + ": " + e.what());
            }
        }
    } catch (const Usage_error& e) {
        return tsro::tools::refuse(kTool, e.what());
    }
    // Both ends get the same address, as --address describes it.
    rk::com::transport::Someip_client client(address, port, address);
    if (!client.ok()) {
        std::fprintf(stderr, "cannot open a socket on %s\n", address.c_str());
        return 1;
    }
    const std::string& command = args[0];
    const auto ms = static_cast<long long>(timeout.count());
    if (command == "find") {
        // One time-out for the whole list: once it has passed, a service not yet found is not
        // waited for again.
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        std::string missing;
        int found = 0;
        for (const auto& s : rk::com::someip::services()) {
            // Compares addresses, not ids: service must point into the very table that is walked
            // here.
            if (service != nullptr && service != &s) continue;
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            // Negative once the deadline has passed, so it is raised to 0. If the first service
            // uses up all 3000 ms, the others are asked with no wait left.
            const auto offer = client.find(s.service_id, rk::com::someip::any_instance, std::max(left, 0ms));
            if (offer) {
                ++found;
                // The id text is a string view, which need not end in a NUL, so its length is
                // passed with it.
                std::printf("0x%04x 0x%04x v%u.%u ttl %u %.*s\n", offer->service_id, offer->instance_id,
                            offer->major_version, offer->minor_version, offer->ttl,
                            static_cast<int>(s.service_id_text.size()), s.service_id_text.data());
            } else {
                // Eight characters are just enough: a blank, "0x", four digits and the NUL.
                char id[8];
                std::snprintf(id, sizeof(id), " 0x%04x", s.service_id);
                missing += id;
            }
        }
        // Success means that every service asked for was found. With only some found, their lines
        // are already on stdout, the missing ids go to stderr and the exit code is still 2.
        if (missing.empty()) return 0;
        if (found == 0) {
            std::fprintf(stderr, "time-out: nothing offered at [%s]:%u within %lld ms\n", address.c_str(), port, ms);
        } else {
            std::fprintf(stderr, "time-out: not offered within %lld ms:%s\n", ms, missing.c_str());
        }
        return 2;
    }
    const auto* known = known_of(*service, *field);
    // The time-out holds for this wait and again for the answer, so a get with 3000 ms may take up
    // to about 6 s.
    const auto found = client.find(service->service_id, rk::com::someip::any_instance, timeout);
    if (!found) {
        std::fprintf(stderr, "time-out: service 0x%04x not offered at [%s]:%u within %lld ms\n", service->service_id,
                     address.c_str(), port, ms);
        return 2;
    }
    if (command == "get" || command == "set") {
        const bool get = command == "get";
        // setPayload has been filled for a set only, so a Get goes out with an empty payload.
        const auto r = client.request(*found, get ? field->getter_id : field->setter_id, setPayload, timeout);
        if (!r) {
            std::fprintf(stderr, "time-out: no answer to the %s within %lld ms\n", get ? "Get" : "Set", ms);
            return 2;
        }
        std::printf("return code 0x%02x message type 0x%02x payload %s%s\n", r->return_code, r->message_type,
                    hex(r->payload).c_str(), r->return_code == 0 ? decoded(known, r->payload).c_str() : "");
        // An answer with an error code is still printed, but not decoded, as its payload is not
        // taken for a value of the field. The exit code 3 keeps it apart from no answer at all.
        return r->return_code == 0 ? 0 : 3;
    }
    // Installed before the subscription is requested; a signal in between would otherwise kill the
    // probe and leave the subscription to its TTL.
    catch_stop();
    const bool acked = client.subscribe(*found, field->eventgroup_id, kSubscriptionTtlS, timeout);
    // Looked at before acked, since a signal may cut the wait short and would then be reported as
    // a missing Ack. The subscription is ended even without an Ack, because the request may have
    // arrived all the same.
    if (g_Stop != 0) {
        client.unsubscribe(*found, field->eventgroup_id);
        end_by_signal(g_Stop);
    }
    if (!acked) {
        std::fprintf(stderr, "subscription not acknowledged within %lld ms\n", ms);
        return 2;
    }
    using Clock = std::chrono::steady_clock;
    std::uint64_t received = 0;
    int rc = 0;
    auto renewal = Clock::now() + kRenewal;
    // Moves with each notification, while renewal moves with each Ack: the time-out limits the gap
    // between two notifications, not the whole run.
    auto waited = Clock::now() + timeout;  // the next notification's time-out
    while (count == 0 || received < count) {
        if (g_Stop != 0) {
            client.unsubscribe(*found, field->eventgroup_id);
            end_by_signal(g_Stop);
        }
        const auto now = Clock::now();
        if (now >= waited) {
            rc = count == 0 ? 0 : 2;  // with 0, the one that does not come is the end asked for
            break;
        }
        if (now >= renewal) {
            // Its Ack is waited for here; notifications that come meanwhile are kept.
            if (!client.subscribe(*found, field->eventgroup_id, kSubscriptionTtlS, timeout)) {
                std::fprintf(stderr, "subscription not renewed within %lld ms\n", ms);
                rc = 2;
                break;
            }
            // Counted from the Ack. The loop then starts afresh, because the time read before the
            // renewal may be out of date by now.
            renewal = Clock::now() + kRenewal;
            continue;
        }
        // Short waits, so that a signal is seen soon.
        const auto wait = std::min({waited, renewal, now + 100ms}) - now;
        // Rounded up, as a rest of 0.4 ms cut to 0 would make the loop spin until the moment is
        // reached.
        const auto n = client.next_notification(std::chrono::ceil<std::chrono::milliseconds>(wait));
        if (!n) continue;
        waited = Clock::now() + timeout;
        ++received;
        if (!quiet) {
            // The second time stamp, in seconds and microseconds. The fraction is padded to six
            // digits: 5000042 us are printed as 5.000042.
            const auto mono =
                std::chrono::duration_cast<std::chrono::microseconds>(n->arrival.time_since_epoch()).count();
            // Notifications of another event are printed and counted too, but only in hex, since
            // the codec belongs to the chosen field.
            std::printf("%s %lld.%06lld 0x%04x 0x%04x %s%s\n", wall_time(n->wall_arrival).c_str(),
                        static_cast<long long>(mono / 1000000), static_cast<long long>(mono % 1000000), n->service_id,
                        n->event_id, hex(n->payload).c_str(),
                        n->event_id == field->event_id ? decoded(known, n->payload).c_str() : "");
            // Into a pipe or a file stdout is buffered in blocks; the flush lets a reader see each
            // notification as it comes.
            std::fflush(stdout);
        }
    }
    // Every break out of the loop passes here, a failed renewal included, so the provider need not
    // wait for the TTL to run out.
    client.unsubscribe(*found, field->eventgroup_id);
    std::printf("received %llu notifications\n", static_cast<unsigned long long>(received));
    if (rc != 0) {
        std::fflush(stdout);  // the count before the line that ends the run, where both go one way
        std::fprintf(stderr, "time-out: %llu of %llu notifications, the next not within %lld ms\n",
                     static_cast<unsigned long long>(received), static_cast<unsigned long long>(count), ms);
    }
    return rc;
}
