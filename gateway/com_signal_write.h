// How the transmit member writers reach Com: every signal write goes through SendSignal, and the
// transmit I-PDU of a signal comes from the configuration image.
#ifndef TSRO_GATEWAY_COM_SIGNAL_WRITE_H
#define TSRO_GATEWAY_COM_SIGNAL_WRITE_H

#include <cstdint>
#include <vector>

#include "classic_stack/Com.h"
#include "classic_stack/ComStack_Types.h"

namespace gateway {

// Same shape as Com_SendSignal; tests swap in a scripted writer with ScopedComWriter.
using ComWriterType = std::uint8_t (*)(Com_SignalIdType signalId, const void* signalDataPtr);

// Writes one transmit signal with the installed writer (Com_SendSignal unless a test swapped
// it). The caller holds the stack mutex. Result: 0, or Com's error code. While a
// RecordComWrites lives on the calling thread, the write is kept there instead (result 0).
std::uint8_t SendSignal(Com_SignalIdType signalId, const void* signalDataPtr);

// Signal writes kept to be made later, in their order: a Set request converts its records (and
// logs their lines) without the stack mutex, and holds the mutex only to make the writes.
class PendingComWrites {
public:
    void Keep(Com_SignalIdType signalId, const void* signalDataPtr);
    // Makes the writes with the installed writer. The caller holds the stack mutex. Result: 0, or
    // the first failing Com result (the writes after it are made too).
    std::uint8_t Make() const;

private:
    struct Write {
        Com_SignalIdType signal;
        bool null;                        // made with a null pointer, as it came
        std::vector<std::uint8_t> bytes;  // as many as Com copies for the signal
    };
    std::vector<Write> m_Writes;
};

// For its lifetime, SendSignal on this thread keeps its writes in `pending`.
class RecordComWrites {
public:
    explicit RecordComWrites(PendingComWrites& pending) noexcept;
    ~RecordComWrites();
    RecordComWrites(const RecordComWrites&) = delete;
    RecordComWrites& operator=(const RecordComWrites&) = delete;

private:
    PendingComWrites* m_Previous;
};

// The transmit I-PDU that the Com configuration assigns to transmit signal signalId.
PduIdType TxPduOfSignal(Com_SignalIdType signalId);

// Installs a writer for its lifetime and restores the previous one. Only for tests, before any
// thread that writes signals starts.
class ScopedComWriter {
public:
    explicit ScopedComWriter(ComWriterType writer);
    ~ScopedComWriter();
    ScopedComWriter(const ScopedComWriter&) = delete;
    ScopedComWriter& operator=(const ScopedComWriter&) = delete;

private:
    ComWriterType m_Previous;
};

}  // namespace gateway

#endif  // TSRO_GATEWAY_COM_SIGNAL_WRITE_H
