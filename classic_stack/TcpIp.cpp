// TcpIp layer on one UDP/IPv6 socket. The receive thread is started by the first successful bind;
// it waits in the receive call itself, takes the datagrams that are queued at each wake-up
// together and holds the stack mutex only while SoAd handles them, one after the other, in the
// order they came. It is stopped through its socket: a shutdown for reading makes a waiting
// receive, and every later one, return at once.
#include "classic_stack/TcpIp.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/uio.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstring>
#include <exception>
#include <future>
#include <memory>
#include <mutex>
#include <new>
#include <string_view>
#include <system_error>
#include <thread>

#include "ara/log/logging.h"
#include "classic_stack/Rte_Adaption.h"
#include "classic_stack/SoAd.h"
#include "classic_stack/TunnelSettings.h"
#include "os/lock_profile.h"
#include "os/os_call.h"

namespace {

namespace os = tsro::os;

struct TcpIp_SocketType {
    int fd = -1;         // main thread only (stack cycles, de-init)
    bool bound = false;  // main thread only
};

TcpIp_SocketType TcpIp_Socket;
bool TcpIp_Initialised = false;  // main thread only
bool TcpIp_StartFailed = false;  // main thread only
// A bind failed and its address, port and reason were logged; cleared by the next bind that
// succeeds, which says so (main thread only).
bool TcpIp_BindFailing = false;
// True while the receive thread is to go on. Release on the writers and acquire in the thread so
// that what Bind prepared is visible to the thread it starts.
std::atomic<bool> TcpIp_Running{false};
std::future<void> TcpIp_RxThread;  // main thread only
// The descriptor the receive thread reads: written by Bind before it starts the thread.
int TcpIp_RxFd = -1;
// Who closes the receive thread's descriptor. A close while the thread still runs leaves it to
// the thread: closed at once, its number could go to the next socket and a receive of the old
// thread that had not yet begun would wait there, on a socket nobody shuts down.
enum RxFdState : int { kRxFdFree, kRxFdInUse, kRxFdHandedOver };
std::atomic<int> TcpIp_RxFdState{kRxFdFree};
// Bytes of a datagram's start in the receive trace: the first PDU header.
constexpr std::uint32_t kTracedHeaderBytes = 8u;
// Datagrams taken per wake-up and handled under one hold of the stack mutex.
constexpr unsigned kBatchDatagrams = 32u;
// The longest one hold of a batch keeps the stack mutex before it lets other holders in. The stack
// cycle and a timeout dispatch get in after the datagram in hand (PriorityStackLock).
constexpr std::chrono::microseconds kBatchHoldLimit{500};

ara::log::Logger& Log() {
    // First created by TcpIp_Init, on the main thread.
    static ara::log::Logger& logger = ara::log::CreateLogger("TCP", "TCP/IP stack of Tessaroline");
    return logger;
}

// Makes a receive that the thread waits in return at once, and every later one (with an empty
// message). The kernel answers ENOTCONN for an unconnected UDP socket, yet shuts it down.
void ShutDownForReading(int fd) {
    (void)os::Call(Log(), "shutdown", [&] { return os::CurrentApi().shutdown(fd, SHUT_RD); }, {ENOTCONN});
}

sockaddr_in6 ToSockAddr(const std::uint8_t* address, std::uint16_t port) {
    sockaddr_in6 sa{};
    sa.sin6_family = AF_INET6;
    sa.sin6_port = htons(port);
    sa.sin6_flowinfo = 0;
    std::memcpy(&sa.sin6_addr, address, 16);
    sa.sin6_scope_id = 0;
    return sa;
}

void SleepTenMs() {
    // sleep_for continues after an interrupting signal for the rest of the time.
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

bool ReceiveThreadRunning() {
    return TcpIp_RxThread.valid() && TcpIp_RxThread.wait_for(std::chrono::seconds(0)) != std::future_status::ready;
}

// Asks for the configured receive buffer: beyond the system's limit where the process may
// (SO_RCVBUFFORCE), else up to that limit. Logs what was obtained; warns once per process when
// it is far below what was asked, since bursts are then dropped sooner.
void SizeReceiveBuffer(int fd) {
    int const asked = asr::tunnel::kReceiveBufferBytes;
    auto const forced = os::Call(
        Log(), "setsockopt",
        [&] { return os::CurrentApi().setsockopt(fd, SOL_SOCKET, SO_RCVBUFFORCE, &asked, sizeof asked); }, {EPERM});
    if (forced.Failed()) {
        (void)os::Call(Log(), "setsockopt",
                       [&] { return os::CurrentApi().setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &asked, sizeof asked); });
    }
    int reported = 0;
    socklen_t length = sizeof reported;
    if (os::Call(Log(), "getsockopt", [&] {
            return os::CurrentApi().getsockopt(fd, SOL_SOCKET, SO_RCVBUF, &reported, &length);
        }).Failed()) {
        return;
    }
    // The kernel reports twice the size it granted (the other half is its bookkeeping).
    int const obtained = reported / 2;
    Log().LogInfo() << "TcpIp_GetSocket"
                    << ": receive buffer bytes:" << static_cast<std::int32_t>(obtained);
    static bool warned = false;  // main thread only
    if (obtained < asked / 2 && !warned) {
        warned = true;
        Log().LogWarn() << "TcpIp_GetSocket"
                        << ": receive buffer far below the size asked, bytes:" << static_cast<std::int32_t>(obtained)
                        << "asked:" << static_cast<std::int32_t>(asked);
    }
}

// The receive slots of one wake-up: a datagram buffer and a sender address each. Without memory
// for the batch, one slot on the thread's stack.
class RxBatch final {
public:
    RxBatch() : m_Memory(new (std::nothrow) std::uint8_t[kBatchDatagrams * TCPIP_RX_BUFFER_SIZE]) {
        m_Filled = Slots();
    }

    unsigned Slots() const noexcept { return m_Memory ? kBatchDatagrams : 1u; }
    std::uint8_t* Data(unsigned slot) noexcept {
        return m_Memory ? m_Memory.get() + std::size_t{slot} * TCPIP_RX_BUFFER_SIZE : m_Own.data();
    }
    std::uint16_t Length(unsigned slot) const noexcept { return static_cast<std::uint16_t>(m_Messages[slot].msg_len); }

    // Cleared slots (the traced header bytes and the sender address) for the next receive. A
    // receive writes only into the slots it fills, so only those are cleared again.
    mmsghdr* Prepare() noexcept {
        for (unsigned i = 0; i < m_Filled; ++i) {
            std::memset(Data(i), 0, kTracedHeaderBytes);
            m_Senders[i] = sockaddr_in6{};
            m_Parts[i] = iovec{Data(i), TCPIP_RX_BUFFER_SIZE};
            m_Messages[i] = mmsghdr{};
            m_Messages[i].msg_hdr.msg_name = &m_Senders[i];
            m_Messages[i].msg_hdr.msg_namelen = sizeof(sockaddr_in6);
            m_Messages[i].msg_hdr.msg_iov = &m_Parts[i];
            m_Messages[i].msg_hdr.msg_iovlen = 1;
        }
        m_Filled = 0;
        return m_Messages.data();
    }
    void Filled(unsigned count) noexcept { m_Filled = count < Slots() ? count : Slots(); }

    // Every datagram counts as coming from the peer port: SoAd matches senders by address.
    TcpIp_SockAddrType Remote(unsigned slot) const noexcept {
        TcpIp_SockAddrType remote{};
        remote.domain = TCPIP_AF_INET6;
        remote.port = asr::tunnel::kPeerPort;
        sockaddr_in6 const& sender = m_Senders[slot];
        if (sender.sin6_family == AF_INET6 && m_Messages[slot].msg_hdr.msg_namelen >= sizeof sender) {
            std::memcpy(remote.addr, &sender.sin6_addr, 16);
        }
        return remote;
    }

private:
    std::unique_ptr<std::uint8_t[]> m_Memory;
    std::array<std::uint8_t, TCPIP_RX_BUFFER_SIZE> m_Own;
    std::array<sockaddr_in6, kBatchDatagrams> m_Senders{};
    std::array<iovec, kBatchDatagrams> m_Parts{};
    std::array<mmsghdr, kBatchDatagrams> m_Messages{};
    unsigned m_Filled;  // slots written since the last Prepare
};

// Between two holds of a batch (the stack mutex released): a mutex goes to whoever locks it
// first, often the thread that just released it, so wait until the priority holders have it,
// and give others a chance.
void StandAside() {
    asr::PriorityStackLock::AwaitNoneWaiting();
    std::this_thread::yield();
}

// Hands the datagrams of one wake-up to SoAd in order, under as few holds of the stack mutex as
// the limits allow.
void HandleBatch(int fd, RxBatch& batch, unsigned count) {
    using Clock = std::chrono::steady_clock;
    std::unique_lock<std::mutex> lock(asr::Rte_Adaption::m_RxSignalMutex, std::defer_lock);
    Clock::time_point since{};
    bool const traced = Log().IsLogEnabled(ara::log::LogLevel::kDebug);
    for (unsigned i = 0; i < count; ++i) {
        try {
            if (traced) {
                // A datagram's trace line tells that every earlier one has been handled, and the
                // log is written outside the stack mutex: one hold per datagram while tracing.
                if (lock.owns_lock()) {
                    lock.unlock();
                }
                Log().LogDebug() << "TcpIp_MainFunction"
                                 << ara::log::MakeLogRawBuffer(batch.Data(i), kTracedHeaderBytes);
            } else if (lock.owns_lock() &&
                       (asr::PriorityStackLock::Waiting() || Clock::now() - since >= kBatchHoldLimit)) {
                lock.unlock();
                StandAside();
            }
            if (!lock.owns_lock()) {
                lock.lock();
                since = Clock::now();
            }
            // De-init may have begun while these datagrams were read: hand nothing further to SoAd.
            if (!TcpIp_Running.load(std::memory_order_acquire)) {
                return;
            }
            TcpIp_SockAddrType const remote = batch.Remote(i);
            tsro::os::LockHolder::CountUnits(1u);
            SoAd_RxIndication(static_cast<TcpIp_SocketIdType>(fd), &remote, batch.Data(i), batch.Length(i));
        } catch (const std::exception& e) {
            Log().LogError() << "TcpIp_MainFunction"
                             << ": Exception while handling a datagram:" << e.what();
        } catch (...) {
            Log().LogError() << "TcpIp_MainFunction"
                             << ": Unknown exception while handling a datagram.";
        }
    }
}

Std_ReturnType NotSupported(const char* name) {
    if (TcpIp_Initialised) {
        Log().LogError() << name << " not supported.";
    }
    return E_NOT_OK;
}

}  // namespace

extern "C" void TcpIp_Init(const void* /*configPtr: the driver passes null*/) {
    Log().LogDebug() << "TcpIp_Init"
                     << "start.";
    TcpIp_Initialised = true;
    TcpIp_BindFailing = false;
    TcpIp_StartFailed = false;
    Log().LogInfo() << "TCP/IP adapter initialized";
}

extern "C" Std_ReturnType TcpIp_GetSocket(TcpIp_DomainType /*domain*/, TcpIp_ProtocolType /*protocol*/,
                                          TcpIp_SocketIdType* socketIdPtr) {
    if (!TcpIp_Initialised) {
        return E_NOT_OK;
    }
    Std_ReturnType result = E_NOT_OK;
    if (socketIdPtr == nullptr) {
        Log().LogError() << "TcpIp_GetSocket"
                         << ": Failed to create socket.";
    } else if (TcpIp_Socket.fd != -1) {
        Log().LogError() << "TcpIp_GetSocket"
                         << ": Only one socket supported.";
    } else {
        auto const created = os::Call(Log(), "socket", [] { return os::CurrentApi().socket(AF_INET6, SOCK_DGRAM, 0); });
        if (created.Failed() || created.value > 0xFFFF) {
            if (!created.Failed()) {
                (void)os::Call(Log(), "close", [&] { return os::CurrentApi().close(static_cast<int>(created.value)); });
            }
            Log().LogError() << "TcpIp_GetSocket"
                             << ": Failed to create socket.";
        } else {
            TcpIp_Socket.fd = static_cast<int>(created.value);
            *socketIdPtr = static_cast<TcpIp_SocketIdType>(created.value);
            SizeReceiveBuffer(static_cast<int>(created.value));
            result = E_OK;
        }
    }
    Log().LogDebug() << "TcpIp_GetSocket"
                     << " returned: " << static_cast<std::uint32_t>(result);
    return result;
}

extern "C" Std_ReturnType TcpIp_Bind(TcpIp_SocketIdType socketId, TcpIp_LocalAddrIdType /*localAddrId*/,
                                     uint16_t* portPtr) {
    Log().LogDebug() << "TcpIp_Bind"
                     << "start.";
    Std_ReturnType result = E_NOT_OK;
    int const fd = TcpIp_Socket.fd;
    if (!TcpIp_Initialised) {
        // refused silently
    } else if (fd == -1 || socketId != static_cast<TcpIp_SocketIdType>(fd)) {
        Log().LogError() << "TcpIp_Bind"
                         << ": Failed to bind unknown socket.";
    } else if (TcpIp_Socket.bound) {
        Log().LogError() << "TcpIp_Bind"
                         << ": TcpIp_Socket.bound is true.";
    } else if (portPtr == nullptr || *portPtr == 0u) {
        Log().LogError() << "TcpIp_Bind"
                         << ": Port not set and automatic selection not supported.";
    } else if (ReceiveThreadRunning()) {
        // A thread of a closed socket still winding down: let SoAd retry in a later cycle rather
        // than wait for it here, under the stack mutex it may be waiting for.
        Log().LogError() << "TcpIp_Bind"
                         << ": Binding failed!";
    } else {
        bool const emulator = asr::Rte_Adaption_Is_Qemu();
        std::string_view const address = emulator ? asr::tunnel::kEmulatorLocalText : asr::tunnel::kTargetLocalText;
        sockaddr_in6 const local =
            ToSockAddr(emulator ? asr::tunnel::kEmulatorLocal.data() : asr::tunnel::kTargetLocal.data(), *portPtr);
        auto const bound = os::Call(
            Log(), "bind",
            [&] { return os::CurrentApi().bind(fd, reinterpret_cast<const sockaddr*>(&local), sizeof local); },
            os::kBindRefusals);
        if (bound.Failed()) {
            Log().LogError() << "TcpIp_Bind"
                             << ": Binding failed!";
            // SoAd retries at every cycle: what and why once, not at every retry.
            if (!TcpIp_BindFailing) {
                TcpIp_BindFailing = true;
                Log().LogError() << "TcpIp_Bind"
                                 << ": cannot bind" << address << *portPtr
                                 << std::generic_category().message(bound.error);
            }
        } else {
            Log().LogDebug() << "TcpIp_Bind"
                             << ": Successfully bound socket";
            if (TcpIp_BindFailing) {
                TcpIp_BindFailing = false;
                Log().LogInfo() << "TcpIp_Bind"
                                << ": bound" << address << *portPtr << "after failed attempts";
            }
            TcpIp_Socket.bound = true;
            TcpIp_RxFd = fd;
            TcpIp_RxFdState.store(kRxFdInUse, std::memory_order_relaxed);
            TcpIp_Running.store(true, std::memory_order_release);
            try {
                TcpIp_RxThread = std::async(std::launch::async, TcpIp_MainFunction);
                result = E_OK;
            } catch (const std::exception& e) {
                // No thread, no reception: report the bind as failed so that SoAd retries.
                TcpIp_Running.store(false, std::memory_order_release);
                TcpIp_RxFdState.store(kRxFdFree, std::memory_order_relaxed);
                TcpIp_Socket.bound = false;
                Log().LogError() << "TcpIp_Bind"
                                 << ": Failed to start receive thread:" << e.what();
            }
        }
    }
    Log().LogDebug() << "TcpIp_Bind"
                     << "end.";
    return result;
}

namespace {

// Gives the receive thread's descriptor back when the thread ends, however it ends; closes it if
// a close was left to the thread meanwhile.
class RxFdRelease final {
public:
    explicit RxFdRelease(int fd) noexcept : m_Fd(fd) {}
    ~RxFdRelease() {
        if (TcpIp_RxFdState.exchange(kRxFdFree, std::memory_order_acq_rel) == kRxFdHandedOver) {
            (void)os::Call(Log(), "close", [&] { return os::CurrentApi().close(m_Fd); });
        }
    }
    RxFdRelease(const RxFdRelease&) = delete;
    RxFdRelease& operator=(const RxFdRelease&) = delete;

private:
    int m_Fd;
};

}  // namespace

extern "C" void TcpIp_MainFunction(void) {
    Log().LogInfo() << "TcpIp_MainFunction"
                    << "TcpIp_MainFunction thread started";
    int const fd = TcpIp_RxFd;
    RxFdRelease const release(fd);
    RxBatch batch;
    if (batch.Slots() == 1u) {
        Log().LogWarn() << "TcpIp_MainFunction"
                        << ": no memory for a receive batch, one datagram per wake-up.";
    }
    tsro::os::LockHolder const holder("receive thread");
    while (TcpIp_Running.load(std::memory_order_acquire)) {
        mmsghdr* const messages = batch.Prepare();
        // Waits for the first datagram, then takes what else is queued, up to a batch.
        auto const received = os::Call(
            Log(), "recvmmsg",
            [&] { return os::CurrentApi().recvmmsg(fd, messages, batch.Slots(), MSG_WAITFORONE, nullptr); }, {EINTR});
        // A stop wakes the receive with an empty message: nothing read from here on goes to SoAd.
        if (!TcpIp_Running.load(std::memory_order_acquire)) {
            break;
        }
        if (received.Failed()) {
            if (received.error != EINTR) {
                Log().LogError() << "TcpIp_MainFunction"
                                 << ": Error receiving data.";
                SleepTenMs();
            }
            continue;
        }
        batch.Filled(static_cast<unsigned>(received.value));
        HandleBatch(fd, batch, static_cast<unsigned>(received.value));
    }
    Log().LogInfo() << "TcpIp_MainFunction"
                    << "TcpIp_MainFunction thread stopped.";
}

extern "C" Std_ReturnType TcpIp_UdpTransmit(TcpIp_SocketIdType socketId, const uint8_t* dataPtr,
                                            const TcpIp_SockAddrType* remoteAddrPtr, uint16_t totalLength) {
    Log().LogVerbose() << "TcpIp_UdpTransmit"
                       << " start.";
    if (!TcpIp_Initialised) {
        return E_NOT_OK;
    }
    Std_ReturnType result = E_NOT_OK;
    const std::uint8_t* datagram = dataPtr;
    std::uint8_t buffer[TCPIP_TX_BUFFER_SIZE];
    if (dataPtr == nullptr) {
        if (totalLength > TCPIP_TX_MAX_LENGTH) {
            Log().LogError() << "TcpIp_UdpTransmit"
                             << "Failed to copy data to buffer.";
            datagram = nullptr;
        } else if (SoAd_CopyTxData(socketId, buffer, totalLength) != BUFREQ_OK) {
            Log().LogError() << "TcpIp_UdpTransmit"
                             << ": Failed to copy data from SoAd.";
            datagram = nullptr;
        } else {
            datagram = buffer;
        }
    }
    if (datagram != nullptr && remoteAddrPtr != nullptr) {
        sockaddr_in6 const remote = ToSockAddr(remoteAddrPtr->addr, remoteAddrPtr->port);
        auto const sent = os::Call(Log(), "sendto", [&] {
            return os::CurrentApi().sendto(socketId, datagram, totalLength, 0,
                                           reinterpret_cast<const sockaddr*>(&remote), sizeof remote);
        });
        if (sent.Failed()) {
            Log().LogError() << "TcpIp_UdpTransmit"
                             << ": Failed to send data.";
        } else {
            result = E_OK;
        }
    }
    Log().LogVerbose() << "TcpIp_UdpTransmit"
                       << " end.";
    return result;
}

extern "C" Std_ReturnType TcpIp_Close(TcpIp_SocketIdType socketId, boolean /*abort*/) {
    if (!TcpIp_Initialised) {
        return E_OK;
    }
    Log().LogDebug() << "TcpIp_Close"
                     << " start.";
    int const fd = TcpIp_Socket.fd;
    if (fd != -1 && socketId == static_cast<TcpIp_SocketIdType>(fd)) {
        int inUse = kRxFdInUse;
        if (TcpIp_Running.exchange(false, std::memory_order_acq_rel)) {
            // The receive thread reads this descriptor: stop it, and let it close the descriptor
            // when it ends unless it has ended already.
            ShutDownForReading(fd);
        }
        if (fd != TcpIp_RxFd ||
            !TcpIp_RxFdState.compare_exchange_strong(inUse, kRxFdHandedOver, std::memory_order_acq_rel)) {
            (void)os::Call(Log(), "close", [&] { return os::CurrentApi().close(fd); });
        }
        TcpIp_Socket.bound = false;
        TcpIp_Socket.fd = -1;
    } else {
        Log().LogError() << "TcpIp_Close"
                         << " Invalid socket.";
    }
    Log().LogDebug() << "TcpIp_Close"
                     << " end.";
    return E_OK;
}

extern "C" void TcpIp_NoteStartFailed(void) { TcpIp_StartFailed = true; }

extern "C" void TcpIp_DeInit(void) {
    ara::log::LogLevel const missing = TcpIp_StartFailed ? ara::log::LogLevel::kInfo : ara::log::LogLevel::kWarn;
    TcpIp_Running.store(false, std::memory_order_release);
    int const fd = TcpIp_Socket.fd;
    if (fd != -1) {
        ShutDownForReading(fd);
    }
    if (TcpIp_RxThread.valid()) {
        TcpIp_RxThread.wait();  // stays valid: a second de-init returns at once
    }
    if (fd == -1) {
        Log().WithLevel(missing) << "TcpIp_DeInit"
                                 << "socket already closed";
    } else {
        auto const closed = os::Call(Log(), "close", [&] { return os::CurrentApi().close(fd); });
        if (closed.Failed()) {
            Log().LogWarn() << "TcpIp_DeInit"
                            << "something went wrong in socket clearance.";
        } else {
            TcpIp_Socket.fd = -1;
            Log().LogInfo() << "TcpIp_DeInit"
                            << "socket closed successfully";
        }
    }
    if (!TcpIp_RxThread.valid()) {
        Log().WithLevel(missing) << "TcpIp_DeInit"
                                 << "comRxThread is already invalid";
    } else {
        Log().LogInfo() << "TcpIp_DeInit"
                        << "successfully joined TcpIp-thread";
    }
}

extern "C" Std_ReturnType TcpIp_ChangeParameter(TcpIp_SocketIdType, TcpIp_ParamIdType, const uint8_t*) {
    return NotSupported("TcpIp_ChangeParameter");
}
extern "C" Std_ReturnType TcpIp_RequestIpAddrAssignment(TcpIp_LocalAddrIdType, TcpIp_IpAddrAssignmentType,
                                                        const TcpIp_SockAddrType*, uint8_t, const TcpIp_SockAddrType*) {
    return NotSupported("TcpIp_RequestIpAddrAssignment");
}
extern "C" Std_ReturnType TcpIp_ReleaseIpAddrAssignment(TcpIp_LocalAddrIdType) {
    return NotSupported("TcpIp_ReleaseIpAddrAssignment");
}
extern "C" Std_ReturnType TcpIp_GetIpAddr(TcpIp_LocalAddrIdType, TcpIp_SockAddrType*, uint8_t*, TcpIp_SockAddrType*) {
    return NotSupported("TcpIp_GetIpAddr");
}
extern "C" Std_ReturnType TcpIp_GetPhysAddr(TcpIp_LocalAddrIdType, uint8_t*) {
    return NotSupported("TcpIp_GetPhysAddr");
}
extern "C" Std_ReturnType TcpIp_TcpListen(TcpIp_SocketIdType, uint16_t) { return NotSupported("TcpIp_TcpListen"); }
extern "C" Std_ReturnType TcpIp_TcpConnect(TcpIp_SocketIdType, const TcpIp_SockAddrType*) {
    return NotSupported("TcpIp_TcpConnect");
}
extern "C" Std_ReturnType TcpIp_TcpReceived(TcpIp_SocketIdType, uint32_t) { return NotSupported("TcpIp_TcpReceived"); }
extern "C" Std_ReturnType TcpIp_TcpTransmit(TcpIp_SocketIdType, const uint8_t*, uint32_t, boolean) {
    return NotSupported("TcpIp_TcpTransmit");
}
extern "C" Std_ReturnType TcpIp_DhcpReadOption(TcpIp_LocalAddrIdType, uint8_t, uint8_t*, uint8_t*) {
    return NotSupported("TcpIp_DhcpReadOption");
}
extern "C" Std_ReturnType TcpIp_DhcpWriteOption(TcpIp_LocalAddrIdType, uint8_t, uint8_t, const uint8_t*) {
    return NotSupported("TcpIp_DhcpWriteOption");
}
extern "C" Std_ReturnType TcpIp_DhcpV6ReadOption(TcpIp_LocalAddrIdType, uint16_t, uint16_t*, uint8_t*) {
    return NotSupported("TcpIp_DhcpV6ReadOption");
}
extern "C" Std_ReturnType TcpIp_DhcpV6WriteOption(TcpIp_LocalAddrIdType, uint16_t, uint16_t, const uint8_t*) {
    return NotSupported("TcpIp_DhcpV6WriteOption");
}
