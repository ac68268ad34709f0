#include "gateway/com_signal_write.h"

#include "gateway/com_signal_table.h"

namespace gateway {
namespace {
// Written only by ScopedComWriter in tests before writing threads start; read on those threads.
ComWriterType g_Writer = &Com_SendSignal;
// Where SendSignal keeps the writes of this thread, or null.
thread_local PendingComWrites* t_Pending = nullptr;
}  // namespace

std::uint8_t SendSignal(Com_SignalIdType signalId, const void* signalDataPtr) {
    if (t_Pending != nullptr) {
        t_Pending->Keep(signalId, signalDataPtr);
        return 0;
    }
    return g_Writer(signalId, signalDataPtr);
}

void PendingComWrites::Keep(Com_SignalIdType signalId, const void* signalDataPtr) {
    // An id outside the table is kept without bytes, a null pointer as null: Com refuses either when
    // it is made.
    const std::size_t size = signalId < kNumTxSignals ? ComValueBytes(TxSignal(signalId)) : 0U;
    const auto* bytes = static_cast<const std::uint8_t*>(signalDataPtr);
    m_Writes.push_back(
        Write{signalId, bytes == nullptr,
              bytes == nullptr ? std::vector<std::uint8_t>() : std::vector<std::uint8_t>(bytes, bytes + size)});
}

std::uint8_t PendingComWrites::Make() const {
    std::uint8_t result = 0;
    for (const Write& w : m_Writes) {
        const std::uint64_t none = 0;
        const void* const data = w.null ? nullptr : w.bytes.empty() ? static_cast<const void*>(&none) : w.bytes.data();
        const std::uint8_t next = g_Writer(w.signal, data);
        if (result == 0U) result = next;
    }
    return result;
}

RecordComWrites::RecordComWrites(PendingComWrites& pending) noexcept : m_Previous(t_Pending) { t_Pending = &pending; }
RecordComWrites::~RecordComWrites() { t_Pending = m_Previous; }

PduIdType TxPduOfSignal(Com_SignalIdType signalId) {
    const std::uint8_t* const p = &Com_ConfigLayout.Image[COM_TX_SIGNAL_PDU_OFFSET(signalId)];
    return static_cast<PduIdType>(p[0] | (p[1] << 8));
}

ScopedComWriter::ScopedComWriter(ComWriterType writer) : m_Previous(g_Writer) { g_Writer = writer; }
ScopedComWriter::~ScopedComWriter() { g_Writer = m_Previous; }

}  // namespace gateway
