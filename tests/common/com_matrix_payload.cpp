/*
 * Loads receive PDUs and signals from a JSON Com matrix and writes raw values into byte vectors at
 * the places the matrix gives. The constructor fills two maps keyed by id, and the const methods
 * then read from them. Payload makes a zeroed vector of the PDU's length and passes its values to
 * Put, while PutRxSignal looks up the PDU from the signal first. Array signals go through
 * PutArray, since Put rejects them.
 */
#include "tests/common/com_matrix_payload.h"

#include <fstream>
#include <stdexcept>

#include <nlohmann/json.hpp>

namespace com_matrix {

Matrix::Matrix(const std::string& path) {
    std::ifstream file(path);
    if (!file) throw std::runtime_error("no Com matrix at " + path);
    const auto json = nlohmann::json::parse(file);
    // A missing key throws here, and a repeated id keeps the last entry.
    for (const auto& p : json.at("rx_ipdus")) m_Lengths[p.at("id").get<unsigned>()] = p.at("length").get<std::size_t>();
    for (const auto& s : json.at("rx_signals")) {
        RxSignal signal;
        signal.id = s.at("id").get<unsigned>();
        signal.pdu = s.at("pdu").get<unsigned>();
        signal.type = s.at("type").get<std::string>();
        signal.kind = s.at("kind").get<std::string>();
        // Which placement keys matter depends on the kind, so an absent one reads as 0 instead of
        // throwing.
        signal.byte = s.value("byte", 0U);
        signal.bytes = s.value("bytes", 0U);
        signal.lsb = s.value("lsb", 0U);
        signal.bits = s.value("bits", 0U);
        signal.bit = s.value("bit", 0U);
        m_Signals[signal.id] = signal;
    }
}

const Matrix& Matrix::Build() {
    // Parsed on the first call and shared afterwards; if the constructor throws, the next call
    // tries again.
    static const Matrix matrix(TSRO_COM_MATRIX_PATH);
    return matrix;
}

const RxSignal& Matrix::Signal(unsigned id) const {
    const auto found = m_Signals.find(id);
    if (found == m_Signals.end()) throw std::out_of_range("no Rx signal " + std::to_string(id));
    return found->second;
}

std::size_t Matrix::Length(unsigned pdu) const { return m_Lengths.at(pdu); }

std::uint64_t Matrix::MaxRaw(unsigned id) const {
    const RxSignal& s = Signal(id);
    // A field of 12 bits gives 4095, a bit 1, and a signal of 2 bytes 65535.
    const unsigned width = s.kind == "field" ? s.bits : s.kind == "bit" ? 1U : 8U * s.bytes;
    // Shifting a 64-bit value by 64 is undefined, so the full width has its own case.
    return width >= 64 ? ~0ULL : (1ULL << width) - 1U;
}

std::vector<std::uint8_t> Matrix::Payload(unsigned pdu,
                                          std::initializer_list<std::pair<unsigned, std::uint64_t>> values) const {
    std::vector<std::uint8_t> bytes(Length(pdu), 0);
    for (const auto& [id, raw] : values) Put(bytes, pdu, id, raw);
    return bytes;
}

void Matrix::Put(std::vector<std::uint8_t>& bytes, unsigned pdu, unsigned id, std::uint64_t raw) const {
    const RxSignal& s = Signal(id);
    if (s.pdu != pdu) throw std::logic_error("signal " + std::to_string(id) + " is not in PDU " + std::to_string(pdu));
    if (s.kind == "array") throw std::logic_error("signal " + std::to_string(id) + " is an array: PutArray");
    // The checks come before the first write, so a rejected value leaves the bytes as they were.
    if (raw > MaxRaw(id)) throw std::logic_error("value too wide for signal " + std::to_string(id));
    if (s.kind == "field" || s.kind == "bit") {
        const unsigned first = s.kind == "field" ? s.lsb : s.bit;
        const unsigned count = s.kind == "field" ? s.bits : 1U;
        for (unsigned i = 0; i < count; ++i) {
            // Bits count on across bytes: lsb 6 with 4 bits covers bits 6 and 7 of byte 0, then
            // bits 0 and 1 of byte 1.
            const unsigned at = first + i;
            const auto mask = static_cast<std::uint8_t>(1U << (at % 8U));
            // Zero bits are cleared as well as ones set, so a second Put replaces the first and
            // neighbours in the same byte keep their values.
            bytes.at(at / 8U) =
                static_cast<std::uint8_t>(((raw >> i) & 1U) ? (bytes.at(at / 8U) | mask) : (bytes.at(at / 8U) & ~mask));
        }
        return;
    }
    // The lowest byte goes first: 0x1234 in two bytes becomes 34 12.
    for (unsigned i = 0; i < s.bytes; ++i) bytes.at(s.byte + i) = static_cast<std::uint8_t>(raw >> (8U * i));
}

void Matrix::PutArray(std::vector<std::uint8_t>& bytes, unsigned pdu, unsigned id,
                      const std::vector<std::uint8_t>& text) const {
    const RxSignal& s = Signal(id);
    if (s.pdu != pdu || s.kind != "array" || text.size() > s.bytes) throw std::logic_error("not an array of that size");
    // Runs over the whole array, so a shorter text leaves nothing of an earlier one behind.
    for (unsigned i = 0; i < s.bytes; ++i) bytes.at(s.byte + i) = i < text.size() ? text[i] : 0U;
}

void PutRxSignal(std::vector<std::uint8_t>& bytes, unsigned id, std::uint64_t raw) {
    const Matrix& matrix = Matrix::Build();
    matrix.Put(bytes, matrix.Signal(id).pdu, id, raw);
}

std::string Hex(const std::vector<std::uint8_t>& bytes) {
    static const char* digits = "0123456789abcdef";
    std::string out;
    for (std::uint8_t b : bytes) {
        out += digits[b >> 4];
        out += digits[b & 0x0f];
    }
    return out;
}

}  // namespace com_matrix
