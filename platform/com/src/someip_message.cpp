/*
 * Turns SOME/IP messages and service discovery payloads into bytes and back, with multi-byte
 * numbers in big-endian order. Encoding appends the fields in wire order, so a change to one push
 * shifts everything after it. Parsing compares each length with the bytes that remain before it
 * reads on, and reports bad input as an empty optional instead of a partial result. Message views
 * point into the caller's datagram, which must outlive them, while the discovery parser copies
 * what it reads. The restart watch stands apart: it remembers the last session number and reboot
 * flag to tell when a sender has begun again.
 */
#include "rk/com/someip/message.h"

namespace rk::com::someip {
namespace {

// The casts keep the low eight bits, so the high byte goes out first: 0x1234 becomes 0x12, 0x34.
void put16(std::vector<std::uint8_t>& out, std::uint16_t v) {
    out.push_back(static_cast<std::uint8_t>(v >> 8U));
    out.push_back(static_cast<std::uint8_t>(v));
}
// Bits 24 to 31 of the value are dropped: 0xAB010203 is written as 01 02 03.
void put24(std::vector<std::uint8_t>& out, std::uint32_t v) {
    out.push_back(static_cast<std::uint8_t>(v >> 16U));
    out.push_back(static_cast<std::uint8_t>(v >> 8U));
    out.push_back(static_cast<std::uint8_t>(v));
}
void put32(std::vector<std::uint8_t>& out, std::uint32_t v) {
    out.push_back(static_cast<std::uint8_t>(v >> 24U));
    put24(out, v);
}
// Overwrites four bytes that are already there, without growing the buffer, so at + 3 must lie
// inside it.
void set32(std::vector<std::uint8_t>& out, std::size_t at, std::uint32_t v) {
    out[at] = static_cast<std::uint8_t>(v >> 24U);
    out[at + 1] = static_cast<std::uint8_t>(v >> 16U);
    out[at + 2] = static_cast<std::uint8_t>(v >> 8U);
    out[at + 3] = static_cast<std::uint8_t>(v);
}
// The get functions do no bounds check. Each caller has to know that the two, three or four bytes
// exist.
std::uint16_t get16(const std::uint8_t* p) { return static_cast<std::uint16_t>((p[0] << 8U) | p[1]); }
std::uint32_t get24(const std::uint8_t* p) { return (std::uint32_t{p[0]} << 16U) | (std::uint32_t{p[1]} << 8U) | p[2]; }
std::uint32_t get32(const std::uint8_t* p) { return (std::uint32_t{p[0]} << 24U) | get24(p + 1); }

}  // namespace

bool Sd_restart_watch::restarted(std::uint16_t session, std::uint8_t flags) noexcept {
    const bool reboot = (flags & sd_flag_reboot) != 0;
    // A restart shows as the reboot flag returning after it was clear, or as a session number that
    // did not grow while the flag stayed set. Sessions 7 then 2, both flagged, are a restart; 7
    // then 8 are not. An equal number counts too. The first message heard has nothing to be
    // compared with, and a message without the flag is never a restart.
    const bool restart = m_Heard && reboot && (!m_Reboot || session <= m_Last);
    // Updated on each call, also when a restart is reported, so the next message is compared with
    // the new life and not with the old one.
    m_Heard = true;
    m_Reboot = reboot;
    m_Last = session;
    return restart;
}

// The length field is computed here from the payload, and header.length is not used, so a header
// taken from a received request can be reused with another payload.
std::vector<std::uint8_t> encode_message(Header header, std::span<const std::uint8_t> payload) {
    std::vector<std::uint8_t> out;
    out.reserve(header_size + payload.size());
    put16(out, header.service_id);
    put16(out, header.method_id);
    // The length counts what follows the length field itself: the 8 remaining header bytes and the
    // payload. A 4-byte payload gives 12.
    put32(out, static_cast<std::uint32_t>(8 + payload.size()));
    put16(out, header.client_id);
    put16(out, header.session_id);
    out.push_back(header.protocol_version);
    out.push_back(header.interface_version);
    out.push_back(header.message_type);
    out.push_back(header.return_code);
    out.insert(out.end(), payload.begin(), payload.end());
    return out;
}

std::optional<std::vector<Message_view>> parse_datagram(std::span<const std::uint8_t> datagram) {
    std::size_t total = 0;
    // The datagram's size in bytes serves as a limit that cannot be reached, since each message
    // takes more than one byte.
    return parse_datagram(datagram, datagram.size(), total);
}

// Returns views of the first `keep` messages but walks through all of them, so `total` tells the
// caller how many were left out. One bad length anywhere rejects the whole datagram, and `total`
// then holds just the messages counted before it.
std::optional<std::vector<Message_view>> parse_datagram(std::span<const std::uint8_t> datagram, std::size_t keep,
                                                        std::size_t& total) {
    std::vector<Message_view> messages;
    std::size_t at = 0;
    total = 0;
    while (at < datagram.size()) {
        // Needed before the header reads below, and it keeps the subtraction of 8 from wrapping
        // around.
        if (datagram.size() - at < header_size) {
            return std::nullopt;
        }
        const std::uint8_t* p = datagram.data() + at;
        const std::uint32_t length = get32(p + 4);
        // The bytes after the service id, method id and length. In a 20-byte datagram 12 are
        // available, so a length of 12 fits, leaves 4 bytes of payload and moves on to offset 20.
        const std::size_t available = datagram.size() - at - 8;
        if (length < 8 || length > available) {
            return std::nullopt;
        }
        if (messages.size() < keep) {
            Message_view view;
            view.header.service_id = get16(p);
            view.header.method_id = get16(p + 2);
            view.header.length = length;
            view.header.client_id = get16(p + 8);
            view.header.session_id = get16(p + 10);
            view.header.protocol_version = p[12];
            view.header.interface_version = p[13];
            view.header.message_type = p[14];
            view.header.return_code = p[15];
            view.payload = datagram.subspan(at + header_size, length - 8);
            messages.push_back(view);
        }
        ++total;
        at += 8 + std::size_t{length};
    }
    // An empty datagram is a failure, not an empty list, so a successful result stands for at
    // least one message.
    if (total == 0) {
        return std::nullopt;
    }
    return messages;
}

// Collects the first run of options and then the second, in that order. The pointers refer to this
// message's own options and are valid only while that container is unchanged.
std::optional<std::vector<const Sd_option*>> Sd_message::options_of(const Sd_entry& entry) const {
    std::vector<const Sd_option*> result;
    const auto add_run = [&](std::size_t first, std::size_t count) {
        // An empty run is accepted whatever its index says, because nothing is looked up with it.
        if (count == 0) {
            return true;
        }
        // Index 2 with count 2 needs four options, so with three the entry fails. The sum is taken
        // in size_t and cannot wrap as an 8-bit index would.
        if (first + count > options.size()) {
            return false;
        }
        for (std::size_t i = 0; i < count; ++i) {
            result.push_back(&options[first + i]);
        }
        return true;
    };
    if (!add_run(entry.index_first, entry.count_first) || !add_run(entry.index_second, entry.count_second)) {
        return std::nullopt;
    }
    return result;
}

std::vector<std::uint8_t> encode_sd_payload(const Sd_message& message) {
    std::vector<std::uint8_t> out{message.flags, 0, 0, 0};  // flags, 24 reserved bits
    put32(out, static_cast<std::uint32_t>(message.entries.size() * sd_entry_size));
    for (const auto& e : message.entries) {
        out.push_back(e.type);
        out.push_back(e.index_first);
        out.push_back(e.index_second);
        // Two 4-bit counts share a byte: 1 and 2 give 0x12. A count above 15 loses its upper bits.
        out.push_back(static_cast<std::uint8_t>(((e.count_first & 0x0FU) << 4U) | (e.count_second & 0x0FU)));
        put16(out, e.service_id);
        put16(out, e.instance_id);
        out.push_back(e.major_version);
        put24(out, e.ttl & 0xFFFFFFU);
        // The last four bytes of an entry depend on its type. Both branches write exactly four,
        // which keeps entries at a fixed size; the parser picks the branch by the same test.
        if (e.is_eventgroup_entry()) {
            out.push_back(0);
            out.push_back(static_cast<std::uint8_t>((e.initial_data_requested ? 0x80U : 0U) | (e.counter & 0x0FU)));
            put16(out, e.eventgroup_id);
        } else {
            put32(out, e.minor_version);
        }
    }
    // The size of the options is not known until they are written, so a zero holds the place of
    // their length and is overwritten at the end.
    const std::size_t optionsLengthAt = out.size();
    put32(out, 0);
    for (const auto& o : message.options) {
        const bool endpoint6 = o.type == static_cast<std::uint8_t>(Option_type::ipv6_endpoint) ||
                               o.type == static_cast<std::uint8_t>(Option_type::ipv6_multicast);
        const bool endpoint4 = o.type == static_cast<std::uint8_t>(Option_type::ipv4_endpoint) ||
                               o.type == static_cast<std::uint8_t>(Option_type::ipv4_multicast);
        if (endpoint6 || endpoint4) {
            // 0x0015 is 21: a reserved byte, 16 address bytes, another reserved byte, the protocol
            // and a 2-byte port. With a 4-byte address the sum is 9.
            put16(out, endpoint6 ? 0x0015 : 0x0009);
            out.push_back(o.type);
            out.push_back(0);
            out.insert(out.end(), o.address.begin(), o.address.begin() + (endpoint6 ? 16 : 4));
            out.push_back(0);
            out.push_back(o.l4_protocol);
            put16(out, o.port);
        } else {
            put16(out, static_cast<std::uint16_t>(o.raw.size() + 1));
            out.push_back(o.type);
            out.push_back(0);
            out.insert(out.end(), o.raw.begin(), o.raw.end());
        }
    }
    // The 4 bytes of the length field itself are not part of the length.
    set32(out, optionsLengthAt, static_cast<std::uint32_t>(out.size() - optionsLengthAt - 4));
    return out;
}

std::optional<Sd_message> parse_sd_payload(std::span<const std::uint8_t> payload) {
    // The smallest payload is 12 bytes: flags and reserved bits, then the two array lengths, both
    // zero. This also keeps the subtraction in the next check from wrapping.
    if (payload.size() < 12) {
        return std::nullopt;
    }
    Sd_message message;
    message.flags = payload[0];
    const std::uint32_t entriesLength = get32(payload.data() + 4);
    // The array must hold whole entries and still leave the 4 bytes of the options length behind
    // it, which are read further down without another check.
    if (entriesLength % sd_entry_size != 0 || entriesLength > payload.size() - 8 - 4) {
        return std::nullopt;
    }
    const std::uint8_t* p = payload.data() + 8;
    for (std::uint32_t i = 0; i < entriesLength / sd_entry_size; ++i, p += sd_entry_size) {
        Sd_entry e;
        e.type = p[0];
        e.index_first = p[1];
        e.index_second = p[2];
        e.count_first = static_cast<std::uint8_t>(p[3] >> 4U);
        e.count_second = static_cast<std::uint8_t>(p[3] & 0x0FU);
        e.service_id = get16(p + 4);
        e.instance_id = get16(p + 6);
        e.major_version = p[8];
        e.ttl = get24(p + 9);
        if (e.is_eventgroup_entry()) {
            e.initial_data_requested = (p[13] & 0x80U) != 0;
            e.counter = static_cast<std::uint8_t>(p[13] & 0x0FU);
            e.eventgroup_id = get16(p + 14);
        } else {
            e.minor_version = get32(p + 12);
        }
        message.entries.push_back(e);
    }
    const std::size_t optionsAt = 8 + entriesLength + 4;
    const std::uint32_t optionsLength = get32(payload.data() + 8 + entriesLength);
    // The options must end exactly at the end of the payload; trailing bytes are refused as well
    // as missing ones.
    if (optionsLength != payload.size() - optionsAt) {
        return std::nullopt;
    }
    std::size_t at = optionsAt;
    while (at < payload.size()) {
        if (payload.size() - at < 4) {
            return std::nullopt;
        }
        const std::uint16_t length = get16(payload.data() + at);
        Sd_option o;
        o.type = payload[at + 2];
        // The length counts the bytes after the type field, the reserved byte included.
        if (length < 1 || length > payload.size() - at - 3) {
            return std::nullopt;
        }
        // Starts after the 2-byte length, the type and the reserved byte.
        const std::uint8_t* body = payload.data() + at + 4;
        const bool endpoint6 = o.type == static_cast<std::uint8_t>(Option_type::ipv6_endpoint) ||
                               o.type == static_cast<std::uint8_t>(Option_type::ipv6_multicast);
        const bool endpoint4 = o.type == static_cast<std::uint8_t>(Option_type::ipv4_endpoint) ||
                               o.type == static_cast<std::uint8_t>(Option_type::ipv4_multicast);
        if (endpoint6 || endpoint4) {
            const std::size_t addressSize = endpoint6 ? 16 : 4;
            // The exact size is required because the reads below use fixed offsets. The length was
            // already held against the payload, so they stay inside it.
            if (length != (endpoint6 ? 0x0015 : 0x0009)) {
                return std::nullopt;
            }
            std::copy(body, body + addressSize, o.address.begin());
            o.l4_protocol = body[addressSize + 1];
            o.port = get16(body + addressSize + 2);
        } else {
            o.raw.assign(body, body + (length - 1));
        }
        message.options.push_back(std::move(o));
        // The length leaves out its own two bytes and the type, hence the 3. An IPv6 endpoint with
        // length 21 advances by 24. As the length is at least 1, each round moves forward and the
        // loop ends.
        at += 3 + length;
    }
    return message;
}

// Matches any minor version; the caller narrows the search by service, instance and major version.
Sd_entry find_service_entry(std::uint16_t service, std::uint16_t instance, std::uint8_t major) {
    Sd_entry e;
    e.type = static_cast<std::uint8_t>(Entry_type::find_service);
    e.service_id = service;
    e.instance_id = instance;
    e.major_version = major;
    e.minor_version = any_minor;
    e.ttl = 3;
    return e;
}

Sd_option ipv6_endpoint(const std::array<std::uint8_t, 16>& address, std::uint16_t port, std::uint8_t l4) {
    Sd_option o;
    o.type = static_cast<std::uint8_t>(Option_type::ipv6_endpoint);
    o.address = address;
    o.l4_protocol = l4;
    o.port = port;
    return o;
}

}  // namespace rk::com::someip
