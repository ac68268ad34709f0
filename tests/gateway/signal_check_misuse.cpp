// Compiled by the signal-check tests only, once per case: without a case defined it must compile;
// each case is one misuse that the checks against the Com matrix must refuse with its message.
#include <cstdint>
#include <vector>

#include "gateway/someip_client_member.h"
#include "gateway/someip_struct_member.h"

namespace {

enum class Kind : std::uint32_t {};

struct Rec {
    ox::com::optional<std::uint32_t> value;
    ox::com::optional<Kind> kind;
    ox::com::optional<std::vector<unsigned int>> values;
};

// Signal 241 is an 8-bit uint8, 341 a 6-bit uint8, 896 a 384-byte array; transmit signal 4 is
// an 8-bit uint8 and 56 a 2-bit uint8 (the Com matrix).
#if defined(TSRO_MISUSE_COM_TYPE)
using Sut = SomeIpFieldMemberSignal<Rec, std::uint32_t, &Rec::value, unsigned short, 241, 1, false>;
#elif defined(TSRO_MISUSE_INIT_CODE)
using Sut = SomeIpStructMemberValueType<Rec, Kind, &Rec::kind, unsigned char, 341, 0, 62, 255, 255>;
#elif defined(TSRO_MISUSE_ARRAY_LENGTH)
using Sut = SomeIpFieldMemberSignal<Rec, std::vector<unsigned int>, &Rec::values, unsigned char, 896, 192, true>;
#elif defined(TSRO_MISUSE_TX_COM_TYPE)
using Sut = SomeIpClientMember<Rec, std::uint32_t, &Rec::value, unsigned short, 4, 0, 1, false>;
#elif defined(TSRO_MISUSE_TX_INIT_CODE)
using Sut = SomeIpClientMember<Rec, std::uint32_t, &Rec::value, unsigned char, 56, 4, 1, false>;
#else
using Sut = SomeIpStructMemberValueType<Rec, Kind, &Rec::kind, unsigned char, 341, 0, 62, 63, 63>;
using TxSut = SomeIpClientMember<Rec, std::uint32_t, &Rec::value, unsigned char, 56, 3, 1, false>;
#endif

}  // namespace

// Instantiates the class, and with it its checks.
std::size_t SizeOfSut() { return sizeof(Sut); }
#if !defined(TSRO_MISUSE_COM_TYPE) && !defined(TSRO_MISUSE_INIT_CODE) && !defined(TSRO_MISUSE_ARRAY_LENGTH) && \
    !defined(TSRO_MISUSE_TX_COM_TYPE) && !defined(TSRO_MISUSE_TX_INIT_CODE)
std::size_t SizeOfTxSut() { return sizeof(TxSut); }
#endif
