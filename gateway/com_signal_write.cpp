#include "gateway/com_signal_write.h"

namespace gateway {
namespace {
// Written only by ScopedComWriter in tests before writing threads start; read on those threads.
ComWriterType g_Writer = &Com_SendSignal;
}  // namespace

std::uint8_t SendSignal(Com_SignalIdType signalId, const void* signalDataPtr) {
    return g_Writer(signalId, signalDataPtr);
}

PduIdType TxPduOfSignal(Com_SignalIdType signalId) {
    const std::uint8_t* const p = &Com_ConfigLayout.Image[COM_TX_SIGNAL_PDU_OFFSET(signalId)];
    return static_cast<PduIdType>(p[0] | (p[1] << 8));
}

ScopedComWriter::ScopedComWriter(ComWriterType writer) : m_Previous(g_Writer) { g_Writer = writer; }
ScopedComWriter::~ScopedComWriter() { g_Writer = m_Previous; }

}  // namespace gateway
