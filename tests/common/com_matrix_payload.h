// Raw signal values placed into PDU bytes where the Com matrix lays the signals out, the one way
// the tests build a payload: a test keeps working when an I-PDU is laid out anew. The matrix is
// the one the build's Com image is generated from.
#ifndef TSRO_TESTS_COMMON_COM_MATRIX_PAYLOAD_H
#define TSRO_TESTS_COMMON_COM_MATRIX_PAYLOAD_H

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace com_matrix {

struct RxSignal {
    unsigned id = 0;
    unsigned pdu = 0;
    std::string type;  // "uint8", "uint16", "uint32", "boolean", "uint8[n]"
    std::string kind;  // "byte", "bytes", "field", "bit", "array"
    unsigned byte = 0, bytes = 0, lsb = 0, bits = 0, bit = 0;
};

class Matrix {
public:
    explicit Matrix(const std::string& path);

    // The matrix of this build.
    static const Matrix& Build();

    const RxSignal& Signal(unsigned id) const;
    std::size_t Length(unsigned pdu) const;

    // The largest raw value the signal's place holds.
    std::uint64_t MaxRaw(unsigned id) const;

    // A payload of the PDU's length, zero but for the given raw values.
    std::vector<std::uint8_t> Payload(unsigned pdu,
                                      std::initializer_list<std::pair<unsigned, std::uint64_t>> values = {}) const;

    // Writes the raw value at the signal's place (little-endian bytes and bit numbering, as Com
    // reads them); a signal of another PDU or a value too wide for its place is a test error.
    void Put(std::vector<std::uint8_t>& bytes, unsigned pdu, unsigned id, std::uint64_t raw) const;

    // The bytes of an array signal, zero after `text`.
    void PutArray(std::vector<std::uint8_t>& bytes, unsigned pdu, unsigned id,
                  const std::vector<std::uint8_t>& text) const;

private:
    std::map<unsigned, std::size_t> m_Lengths;
    std::map<unsigned, RxSignal> m_Signals;
};

// Writes the raw value of receive signal `id` into the bytes of its own PDU (Matrix::Put with
// the build's matrix); the bytes must be long enough for the signal's place.
void PutRxSignal(std::vector<std::uint8_t>& bytes, unsigned id, std::uint64_t raw);

std::string Hex(const std::vector<std::uint8_t>& bytes);

}  // namespace com_matrix

#endif  // TSRO_TESTS_COMMON_COM_MATRIX_PAYLOAD_H
