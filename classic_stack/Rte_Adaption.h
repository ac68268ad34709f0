// The stack driver: brings the classic stack up (TcpIp, Com, PduR, SoAd), runs one stack cycle
// per main-loop pass and shuts the TcpIp layer down. Owns the stack mutex, the single lock that
// serialises every use of the classic stack in the process.
#ifndef TSRO_CLASSIC_STACK_RTE_ADAPTION_H
#define TSRO_CLASSIC_STACK_RTE_ADAPTION_H

#include <ifaddrs.h>

#include <atomic>
#include <cstdint>
#include <mutex>

namespace ara::log {
class Logger;
}

struct PduR_PBConfigType;
struct SoAd_ConfigType;

namespace asr {

class Rte_Adaption {  // fixed text
public:
    Rte_Adaption();
    ~Rte_Adaption();
    Rte_Adaption(const Rte_Adaption&) = delete;
    Rte_Adaption& operator=(const Rte_Adaption&) = delete;

    // Called by the constructor only; runs before any other stack thread exists, without the mutex.
    void Rte_Adaption_Start();
    // One stack cycle (one Com tick) under the stack mutex; a failing lock throws std::system_error.
    void Rte_Adaption_Main() const;
    // Closes the socket and ends the receive thread; never call it with the stack mutex held.
    void Rte_Adaption_Stop();
    // The start failed before the stack's cycle ran: its stop and destruction then say at info
    // what they find missing.
    static void Rte_Adaption_NoteStartFailed();

    // Guards every access to Com, PduR, SoAd and TcpIp after start-up, on every thread. Not
    // recursive: code inside the reception path (the receive callout and what it calls) already
    // runs under it and must not lock it again.
    static std::mutex m_RxSignalMutex;

private:
    ara::log::Logger& m_Logger;
};

// A hold of the stack mutex for a scope, for work on Com outside the reception path (which holds
// it already). Locks like std::lock_guard (a failing lock throws std::system_error).
class StackLock final {
public:
    StackLock() : m_Hold(Rte_Adaption::m_RxSignalMutex) {}
    StackLock(const StackLock&) = delete;
    StackLock& operator=(const StackLock&) = delete;

private:
    std::lock_guard<std::mutex> m_Hold;
};

// A hold of the stack mutex that a batch of receptions lets in between two of its datagrams
// instead of after the whole batch: the stack cycle and the timeout dispatch, whose timing must
// not depend on the traffic. Locks like std::lock_guard (a failing lock throws std::system_error).
class PriorityStackLock final {
public:
    PriorityStackLock();
    ~PriorityStackLock();
    PriorityStackLock(const PriorityStackLock&) = delete;
    PriorityStackLock& operator=(const PriorityStackLock&) = delete;

    // True while a priority holder waits for the stack mutex.
    static bool Waiting() noexcept;
    // Blocks until no priority holder waits any more (called without the mutex).
    static void AwaitNoneWaiting() noexcept;

private:
    // Priority holders between asking for the mutex and getting it. Relaxed: it only says who
    // goes first; the mutex orders the data.
    static std::atomic<unsigned> s_Waiting;
};

// The I-PDU groups (Com_IpduGroupIdType) the driver starts at start-up, in this order. They cover
// 97 of the 105 receive I-PDUs and every transmit I-PDU; receive I-PDUs 97..104 stay stopped.
// Tests and benchmarks that start Com without the driver start these.
inline constexpr std::uint16_t kStartedIpduGroups[] = {26u, 16u, 5u, 18u, 14u, 3u, 12u, 7u, 25u, 22u, 24u};

// True when the process runs in the emulator: an interface carries the emulator's local address.
bool Rte_Adaption_Is_Qemu();

namespace detail {
// The walk of Rte_Adaption_Is_Qemu over an interface list (entries without an address and
// non-IPv6 entries are skipped).
bool InterfaceListHasAddress(const ifaddrs* list, const std::uint8_t (&address)[16]) noexcept;
}  // namespace detail

}  // namespace asr

// The driver's configuration record: the Com I-PDU group vector (7 bytes, padded to 8), then the
// PduR and SoAd configurations handed to their Init functions.
struct Rte_AdaptionConfigType {
    std::uint8_t IpduGroupVector[8];
    const PduR_PBConfigType* PduRConfig;
    const SoAd_ConfigType* SoAdConfig;
};
extern Rte_AdaptionConfigType rteAdaptionConfig;

#endif  // TSRO_CLASSIC_STACK_RTE_ADAPTION_H
