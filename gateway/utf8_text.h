// Texts that come from bus bytes: a SOME/IP string carries UTF-8, so bytes that are no UTF-8 must
// not reach a record as they are (a client's deserialiser then refuses the whole field value).
#ifndef TSRO_GATEWAY_UTF8_TEXT_H
#define TSRO_GATEWAY_UTF8_TEXT_H

#include <cstddef>
#include <string>

namespace gateway {

// The bytes as UTF-8 text: each maximal ill-formed part of a sequence becomes one U+FFFD (the
// Unicode standard's practice, which the REST side's JSON writer follows too); well-formed text
// stays as it is.
std::string Utf8Text(const unsigned char* bytes, std::size_t size);

}  // namespace gateway

#endif  // TSRO_GATEWAY_UTF8_TEXT_H
