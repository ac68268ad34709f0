// How the member mappers reach Com: every signal read goes through ReceiveSignal, and the
// receive I-PDU of a signal comes from the configuration image.
#ifndef TSRO_GATEWAY_COM_SIGNAL_READ_H
#define TSRO_GATEWAY_COM_SIGNAL_READ_H

#include <cstdint>

#include "classic_stack/Com.h"
#include "classic_stack/ComStack_Types.h"

namespace gateway {

// Same shape as Com_ReceiveSignal; tests swap in a scripted reader with ScopedComReader.
using ComReaderType = std::uint8_t (*)(Com_SignalIdType signalId, void* signalDataPtr);

// Reads one receive signal with the installed reader (Com_ReceiveSignal unless a test swapped it).
std::uint8_t ReceiveSignal(Com_SignalIdType signalId, void* signalDataPtr);

// The receive I-PDU that the Com configuration assigns to receive signal signalId.
PduIdType RxPduOfSignal(Com_SignalIdType signalId);

// Installs a reader for its lifetime and restores the previous one. Only for tests, before any
// thread that dispatches PDUs starts.
class ScopedComReader {
public:
    explicit ScopedComReader(ComReaderType reader);
    ~ScopedComReader();
    ScopedComReader(const ScopedComReader&) = delete;
    ScopedComReader& operator=(const ScopedComReader&) = delete;

private:
    ComReaderType m_Previous;
};

}  // namespace gateway

#endif  // TSRO_GATEWAY_COM_SIGNAL_READ_H
