// Stack driver: start-up order, the stack cycle and the emulator test.
#include "classic_stack/Rte_Adaption.h"

#include <netinet/in.h>

#include <cstring>
#include <type_traits>

#include "ara/log/logging.h"
#include "classic_stack/Com.h"
#include "classic_stack/PduR.h"
#include "classic_stack/SoAd.h"
#include "classic_stack/TcpIp.h"
#include "classic_stack/TunnelSettings.h"
#include "os/lock_profile.h"
#include "os/os_call.h"

// IpduGroupVector starts empty and is working storage for start-up, which clears it, sets one bit
// per started group and passes the same array to Com_IpduGroupControl.
Rte_AdaptionConfigType rteAdaptionConfig = {
    {0u, 0u, 0u, 0u, 0u, 0u, 0u, 0u},
    &PduR_ConfigLayout,
    &SoAd_Configuration,
};

namespace asr {

std::mutex Rte_Adaption::m_RxSignalMutex;
std::atomic<unsigned> PriorityStackLock::s_Waiting{0};

// Counts itself as waiting before it asks for the mutex, so that Waiting() is already true while
// another thread holds it. The count drops once the mutex is held: it covers waiters, not the
// holder.
PriorityStackLock::PriorityStackLock() {
    s_Waiting.fetch_add(1u, std::memory_order_relaxed);
    try {
        Rte_Adaption::m_RxSignalMutex.lock();
    } catch (...) {
        // A lock that throws must still take its count back, or AwaitNoneWaiting would block for
        // good.
        s_Waiting.fetch_sub(1u, std::memory_order_relaxed);
        s_Waiting.notify_all();
        throw;
    }
    s_Waiting.fetch_sub(1u, std::memory_order_relaxed);
    s_Waiting.notify_all();
}

PriorityStackLock::~PriorityStackLock() { Rte_Adaption::m_RxSignalMutex.unlock(); }

bool PriorityStackLock::Waiting() noexcept { return s_Waiting.load(std::memory_order_relaxed) != 0u; }

void PriorityStackLock::AwaitNoneWaiting() noexcept {
    // A wake-up only means that the count changed. Going from 2 to 1 wakes the waiter, which loads
    // 1 and waits again; only 0 ends the loop.
    for (unsigned waiting = s_Waiting.load(std::memory_order_relaxed); waiting != 0u;
         waiting = s_Waiting.load(std::memory_order_relaxed)) {
        s_Waiting.wait(waiting, std::memory_order_relaxed);
    }
}

// The header spells the element type as std::uint16_t without including Com.h; this check ties the
// two together.
static_assert(std::is_same_v<std::remove_cvref_t<decltype(kStartedIpduGroups[0])>, Com_IpduGroupIdType>,
              "kStartedIpduGroups holds I-PDU group ids: give it Com_IpduGroupIdType's type");

Rte_Adaption::Rte_Adaption() : m_Logger(ara::log::CreateLogger("RTEA", "Rte_Adaption")) {
    m_Logger.LogInfo() << "Rte_Adaption::Rte_Adaption: instance created.";
    tsro::os::WatchLock(m_RxSignalMutex);
    Rte_Adaption_Start();
}

Rte_Adaption::~Rte_Adaption() {
    // fixed text
    m_Logger.LogInfo() << "Rte_Adaption::~Rte_Adaption: instance destructed.";
    TcpIp_DeInit();
}

void Rte_Adaption::Rte_Adaption_Start() {
    m_Logger.LogInfo() << "Rte_Adaption::Rte_Adaption_Start()";
    TcpIp_Init(nullptr);
    Com_Init(&Com_ConfigLayout);
    PduR_Init(rteAdaptionConfig.PduRConfig);
    // SoAd_Init clears the connection state, so opening connection 0 and setting its remote
    // address must come after it.
    SoAd_Init(rteAdaptionConfig.SoAdConfig);
    (void)SoAd_OpenSoCon(0u);
    // The connection is still offline here, so SoAd_SetRemoteAddr also keeps the emulator peer as
    // the address that later resets restore.
    if (Rte_Adaption_Is_Qemu()) {
        TcpIp_SockAddrType peer{};
        peer.domain = TCPIP_AF_INET6;
        peer.port = tunnel::kPeerPort;
        std::memcpy(peer.addr, tunnel::kEmulatorPeer.data(), sizeof peer.addr);
        (void)SoAd_SetRemoteAddr(0u, &peer);
    }
    Com_ClearIpduGroupVector(rteAdaptionConfig.IpduGroupVector);
    for (Com_IpduGroupIdType const group : kStartedIpduGroups) {
        Com_SetIpduGroup(rteAdaptionConfig.IpduGroupVector, group, TRUE);
    }
    Com_IpduGroupControl(rteAdaptionConfig.IpduGroupVector, TRUE);
    // Marks local address 0 as assigned. Without that bit the connection state machine opens no
    // socket; with it, the first SoAd_MainFunction can.
    SoAd_LocalIpAddrAssignmentChg(0u, 0u);
}

void Rte_Adaption::Rte_Adaption_Main() const {
    tsro::os::LockHolder const holder("10 ms cycle");
    PriorityStackLock const lock;
    // SoAd runs last, so a PDU sent during Com_MainFunctionTx can be confirmed in the same cycle.
    Com_MainFunctionTx();
    Com_MainFunctionRx();
    SoAd_MainFunction();
}

void Rte_Adaption::Rte_Adaption_Stop() {
    m_Logger.LogInfo() << "Rte_Adaption::Rte_Adaption_Stop()";
    TcpIp_DeInit();
}

void Rte_Adaption::Rte_Adaption_NoteStartFailed() { TcpIp_NoteStartFailed(); }

namespace detail {
bool InterfaceListHasAddress(const ifaddrs* list, const std::uint8_t (&address)[16]) noexcept {
    for (const ifaddrs* entry = list; entry != nullptr; entry = entry->ifa_next) {
        if (entry->ifa_addr == nullptr || entry->ifa_addr->sa_family != AF_INET6) {
            continue;
        }
        const auto* const in6 = reinterpret_cast<const sockaddr_in6*>(entry->ifa_addr);
        // Compares the 16 address bytes only; port and scope play no part.
        if (std::memcmp(&in6->sin6_addr, address, sizeof address) == 0) {
            return true;
        }
    }
    return false;
}
}  // namespace detail

bool Rte_Adaption_Is_Qemu() {
    ifaddrs* list = nullptr;
    // A failed interface query is logged with the TcpIp layer's calls.
    static ara::log::Logger& tcp = ara::log::CreateLogger("TCP", "TCP/IP stack of Tessaroline");
    // A failed query counts as not being the emulator. It returns before the free below, which is
    // meant for a list that was obtained.
    if (tsro::os::Call(tcp, "getifaddrs", [&] { return tsro::os::CurrentApi().getifaddrs(&list); }).Failed()) {
        return false;
    }
    std::uint8_t emulatorLocal[16];
    std::memcpy(emulatorLocal, tunnel::kEmulatorLocal.data(), sizeof emulatorLocal);
    bool const found = detail::InterfaceListHasAddress(list, emulatorLocal);
    tsro::os::CurrentApi().freeifaddrs(list);
    if (found) {
        ara::log::LogInfo() << "bool asr::Rte_Adaption_Is_Qemu()"
                            << "Found QEMU IP address, preparing QEMU configuration";
    } else {
        ara::log::LogInfo() << "bool asr::Rte_Adaption_Is_Qemu()"
                            << "QEMU IP address NOT found, preparing KOBU4 HW configuration";
    }
    return found;
}

}  // namespace asr
