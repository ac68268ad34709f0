// Feeds arbitrary datagrams to SoAd_RxIndication on a running stack (Com, PduR, SoAd online),
// from the peer's address and, when the first input byte is odd, from another one. When the last
// byte's low nibble is 5 it then reads every receive signal back, as the gateway's receivers do,
// so that unpacking runs on what the datagram left in Com (not always: it costs 30 datagrams).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <utility>

#include "ara/log/logging.h"
#include "classic_stack/Com.h"
#include "classic_stack/Com_Callout.h"
#include "classic_stack/Rte_Adaption.h"
#include "classic_stack/SoAd.h"
#include "classic_stack/testing/FakeSocketApi.h"

namespace {

asr::Rte_Adaption* Stack() {
    static tsro::os::ScopedApi fake(asr::testing::FakeSocketApi::Api());
    static asr::Rte_Adaption* stack = [] {
        ara::log::InitLogging("Tsro", "fuzz", ara::log::LogLevel::kOff, ara::log::LogMode::kConsole);
        auto* rte = new asr::Rte_Adaption();  // lives for the fuzzing process
        rte->Rte_Adaption_Main();             // opens the socket and takes the connection online
        // The receive thread waits in its receive until TcpIp is shut down; without this the
        // process would hang at exit, joining it.
        std::atexit([] { Stack()->Rte_Adaption_Stop(); });
        return rte;
    }();
    return stack;
}

// Receive signal ids are dense from 0; the first id Com refuses is the count.
Com_SignalIdType RxSignalCount() {
    static const Com_SignalIdType count = [] {
        std::uint8_t value[4096];
        Com_SignalIdType id = 0u;
        while (Com_ReceiveSignal(id, value) != E_NOT_OK) {
            ++id;
        }
        return id;
    }();
    return count;
}

void ReadAllSignals() {
    static std::uint8_t value[4096];  // larger than any PDU
    for (Com_SignalIdType id = 0u; id < RxSignalCount(); ++id) {
        (void)Com_ReceiveSignal(id, value);
        std::uint16_t length = sizeof value;
        (void)Com_ReceiveDynSignal(id, value, &length);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Stack();
    if (size > 65527u) {
        return -1;
    }
    TcpIp_SockAddrType sender{};
    sender.domain = TCPIP_AF_INET6;
    sender.port = 12345u;
    SoAd_GetRemoteAddr(0u, &sender);
    if (size > 0u && (data[0] & 1u) != 0u) {
        sender.addr[15] ^= 0x5Au;
    }
    // A copy, so that a read past the end of the datagram hits the sanitizer.
    auto* datagram = new std::uint8_t[size == 0u ? 1u : size];
    if (size > 0u) {
        std::memcpy(datagram, data, size);
    }
    {
        asr::StackLock const lock;
        SoAd_RxIndication(asr::testing::FakeSocketApi::kFd, &sender, datagram, static_cast<std::uint16_t>(size));
        if (size > 0u && (data[size - 1u] & 0x0Fu) == 0x05u) {
            ReadAllSignals();
        }
    }
    delete[] datagram;
    if (size > 0u && data[size - 1u] == 0xA5u) {
        // Now and then a stack cycle in between, so that Com's transmit side runs on the state.
        Stack()->Rte_Adaption_Main();
        (void)asr::testing::FakeSocketApi::TakeSent();
    }
    return 0;
}
