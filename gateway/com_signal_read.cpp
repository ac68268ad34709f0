#include "gateway/com_signal_read.h"

namespace gateway {
namespace {
// Written only by ScopedComReader in tests before dispatching starts; read on dispatch threads.
ComReaderType g_Reader = &Com_ReceiveSignal;
}  // namespace

std::uint8_t ReceiveSignal(Com_SignalIdType signalId, void* signalDataPtr) { return g_Reader(signalId, signalDataPtr); }

PduIdType RxPduOfSignal(Com_SignalIdType signalId) {
    const std::uint8_t* const p = &Com_ConfigLayout.Image[COM_RX_SIGNAL_PDU_OFFSET(signalId)];
    return static_cast<PduIdType>(p[0] | (p[1] << 8));
}

ScopedComReader::ScopedComReader(ComReaderType reader) : m_Previous(g_Reader) { g_Reader = reader; }
ScopedComReader::~ScopedComReader() { g_Reader = m_Previous; }

}  // namespace gateway
