// The HTTP core of a listener, over Boost.Beast: four poller threads (asio on epoll) hold the
// connections until a whole request (head and body, each within its limit) has arrived, read in
// bounded steps (request_reader.h) between which each poller serves its others; a plain
// GET is answered there, every other request on a small pool of workers; event streams are
// written from the pollers. A connection that sends nothing, or sends slowly, holds a socket and
// a few hundred bytes, never a thread.
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <pthread.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/socket.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ip/v6_only.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/http/string_body.hpp>
#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <set>
#include <thread>
#include <utility>
#include <vector>

#include "ara/log/logging.h"
#include "connection_slots.h"
#include "http_codec.h"
#include "os/os_call.h"
#include "request_reader.h"
#include "server_core.h"

namespace teka::detail {
// Not anonymous: the connection, outside it, keeps these types in its members and handlers.
namespace http_core {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;
using Clock = std::chrono::steady_clock;

// Connections: an idle one costs its socket and about a kilobyte, no thread. 1,024 per client
// address (every local client shares ::1), 4,096 in all. A connection keeps its slot against a
// newcomer only while the gateway itself works on it: its request parsed or its handler running,
// its answer being written to a reader that keeps the pace (kAnswerPace for every second since it
// was last found at pace, by what its TCP peer acknowledged), or an event stream (streams have
// bounds of their own). Every other connection waits, however briefly, and a newcomer at a bound is
// admitted by closing the one that has waited longest: for its request from the end of its last
// answer (or its accept), on its head and then its body from the request's first byte, for a worker
// from the moment its request was queued, on its reader from the moment the reader fell below the
// pace. It is closed without an answer, but one whose request was queued is answered 503 first (its
// handler never runs). One whose request is in hand already (its first byte, for one waiting for
// it; the whole of it come, in its buffer or its socket, for one on a head or a body) is not
// waiting, and is passed over. No grace for a young wait: a client that reopens, or begins its next
// head, faster than its connections age would keep every slot of its address young. The newcomer,
// having waited least, is the last of them taken. At an address's bound it is one of that address's
// connections; at the total, one of the address most above its share of waiting connections, else
// the longest wait of all; connection_slots.h keeps them in that order. Only where every connection
// that could make room is the gateway's work is the newcomer closed as it is accepted. The
// process's soft limit of file descriptors is raised to hold them.
constexpr std::size_t kMaxConnections = 4096;
constexpr std::size_t kMaxConnectionsPerClient = 1024;
// 64 KB a second, the receive window a TCP peer starts with: a reader that takes its answer at all
// empties it many times a second on any link these services are reached over, and one below it
// would not take even a 320 KB answer within the write's 5 s. What the peer acknowledged, not what
// the socket took: the socket takes more only once a third of its send buffer (up to 4 MB) has
// gone, which a steady reader of 1 MB/s reaches less than once a second.
constexpr std::size_t kAnswerPace = 64 * 1024;
constexpr rlim_t kDescriptors = kMaxConnections + 1024;  // beside the bus, SOME/IP and log descriptors
constexpr auto kIdleTimeout = std::chrono::seconds(2);   // for the first byte of a request
constexpr auto kWriteTimeout = std::chrono::seconds(5);
constexpr auto kHeartbeat = std::chrono::seconds(5);  // an event stream's comment when nothing else came
constexpr int kMaxRequests = 5;                       // per connection: the fifth answer closes it

// The kernel's TCP_INFO as far as the bytes the peer acknowledged (Linux 4.1), past glibc's struct.
struct TcpInfo {
    tcp_info known;
    std::uint64_t pacingRate;
    std::uint64_t maxPacingRate;
    std::uint64_t bytesAcked;
};
static_assert(offsetof(TcpInfo, bytesAcked) == 120, "the kernel's tcpi_bytes_acked");

// The socket as a read step and the core's look take it: what has come, without waiting, on the
// caller's own thread, so that no byte leaves the socket unaccounted for (a read that waits in the
// reactor would hand its bytes over only when its completion's turn comes).
struct SocketBytes final : ByteSource {
    explicit SocketBytes(int fd) : descriptor(fd) {}

    std::size_t Read(char* into, std::size_t size, beast::error_code& ec) override {
        ssize_t n = 0;
        do {
            n = ::recv(descriptor, into, size, MSG_DONTWAIT);
        } while (n < 0 && errno == EINTR);
        if (n > 0) {
            ec = {};
            return static_cast<std::size_t>(n);
        }
        if (n == 0) {
            ec = asio::error::eof;
        } else {
            ec.assign(errno, asio::error::get_system_category());
        }
        return 0;
    }
    std::optional<std::size_t> Queued() const override {
        int queued = 0;
        if (::ioctl(descriptor, FIONREAD, &queued) != 0 || queued < 0) return std::nullopt;
        return static_cast<std::size_t>(queued);
    }
    std::size_t Peek(char* into, std::size_t size) const override {
        const ssize_t n = ::recv(descriptor, into, size, MSG_PEEK | MSG_DONTWAIT);
        return n > 0 ? static_cast<std::size_t>(n) : 0U;
    }

    const int descriptor;
};

constexpr char kBeat[] = ":\n\n";
constexpr char kContinue[] = "HTTP/1.1 100 Continue\r\n\r\n";

HttpResponse Answer(Listener& listener, const Prepared& p) {
    HttpResponse response;
    if (p.refusal == 0) {
        try {
            listener.Route(p.request, response);
        } catch (...) {
            response = HttpResponse();
            response.status = 500;
        }
    } else {
        response.status = p.refusal;
    }
    Listener::Finish(p.request, response);
    return response;
}

}  // namespace http_core

using namespace http_core;

class HttpConnection;

// One epoll loop on a thread of its own, and the connections it serves.
struct Poller {
    asio::io_context io{1};
    std::thread thread;
    std::set<std::shared_ptr<HttpConnection>> connections;  // its thread's own
};

class HttpCore {
public:
    // Four pollers: one alone is saturated by sixteen busy keep-alive clients, and on a loaded
    // machine a few threads get their share of the cores where one would wait.
    static constexpr std::size_t kPollers = 4;

    explicit HttpCore(Listener& owner) : listener(owner) {}
    ~HttpCore() { Stop(); }

    // The bound port; 0 when the address cannot be bound, and `error` says why.
    std::uint16_t Bind(const std::string& address, std::uint16_t port, std::error_code& error);
    void Stop();
    // Moves a connection on to `phase`; false when it was taken to make room (its close is on
    // the way, and nothing more is started).
    bool Enter(HttpConnection& connection, SlotPhase phase);
    // The socket has taken more of its answer (the first time: its answer waits on its reader
    // from now); false when it was taken to make room.
    bool Took(HttpConnection& connection);
    // Out of the bounds, as it closes (before its descriptor goes).
    void Leave(HttpConnection& connection);
    // Takes `bytes` more of `budget` for `needing`, which holds `held` of it, on the thread that
    // holds it: a fair share kept for one more where it would be past its own, connections that
    // could give their charge closed where there is no room; false where none can give.
    bool MakeBudgetRoom(HttpConnection& needing, RequestBudget& budget, std::size_t bytes, std::size_t held) noexcept;
    // What a connection holds of the budget, as its reader tells it.
    void Charge(HttpConnection& connection, std::size_t bytes) noexcept;
    // On the connection's poller, as it closes.
    void Forget(Poller& poller, const std::shared_ptr<HttpConnection>& connection);
    // Those of `client`, and all of them.
    std::pair<std::size_t, std::size_t> Held(const std::string& client);
    // What the requests hold, as malloc holds their blocks, and of that what the budget is charged.
    std::pair<std::size_t, std::size_t> RequestHeap() const;

    Listener& listener;
    asio::thread_pool workers{Listener::kWorkers};
    RequestBudget requestBytes{kSharedRequestBytes};  // of every poller's connections

private:
    void Accept();
    void Admit(tcp::socket accepted);
    // `room`, taken out of the bounds, closed on its poller (a queued one answered 503 first),
    // counted with a warning at the first and at every power of two.
    void CloseForRoom(const std::shared_ptr<HttpConnection>& room, bool queued, const char* what,
                      std::atomic<std::uint64_t>& count);

    std::array<Poller, kPollers> m_Pollers;
    tcp::acceptor m_Acceptor{m_Pollers[0].io};
    asio::steady_timer m_Backoff{m_Pollers[0].io};
    std::size_t m_Next = 0;                           // the poller of the next connection; the acceptor's own
    bool m_Stopped = false;                           // of the thread that starts and stops the core
    std::atomic<std::uint64_t> m_Reclaimed{0};        // connections closed to make room for another
    std::atomic<std::uint64_t> m_BudgetReclaimed{0};  // ... to make room in the budget
    // Taken by the acceptor and by every connection as it moves on: held for a few list
    // operations (and, at a bound, a few looks at waiting connections, which wait for no poller).
    std::mutex m_SlotMutex;
    // guarded by m_SlotMutex
    ConnectionSlots m_Slots{kMaxConnectionsPerClient, kMaxConnections, kAnswerPace, kSharedRequestBytes};
};

// Its slot (ConnectionSlots::Slot) is the core's, under its slot mutex; its phase is written
// only by the connection itself. Its reader gets budget that is spent through it, from the core.
class HttpConnection : public ConnectionSlots::Slot,
                       private BudgetRoom,
                       public std::enable_shared_from_this<HttpConnection> {
public:
    HttpConnection(HttpCore& core, Poller& poller, tcp::socket socket, std::string client)
        : m_Core(core),
          m_Poller(poller),
          m_Socket(std::move(socket)),
          m_Source(m_Socket.native_handle()),
          m_Timer(poller.io),
          m_Beat(poller.io),
          m_Client(std::move(client)) {}

    void Start() {
        beast::error_code ec;
        // Head and body go out in one write, but event chunks must not wait for an acknowledgement.
        m_Socket.set_option(tcp::no_delay(true), ec);
        AwaitRequest();
    }

    // On the poller. What it holds goes with it, and its charge with that, but for a request a
    // worker is answering (as the core stops), which the worker frees.
    void Close() {
        {
            std::lock_guard lock(m_Mutex);
            if (m_Closed) return;
            m_Closed = true;
            // The core may look at the descriptor until the connection is out of its bounds.
            m_Core.Leave(*this);
            m_Timer.cancel();
            m_Beat.cancel();
            beast::error_code ec;
            m_Socket.shutdown(tcp::socket::shutdown_both, ec);
            m_Socket.close(ec);
            if (!m_Working) m_Request.reset();
            // No write reads it once the socket is closed.
            Free(m_Out);
            m_Reader.Release();
        }
        EndStream();
        m_Core.Forget(m_Poller, shared_from_this());
    }

    // On the poller, when it was taken for room while its request was queued for a worker (whose
    // handler then does not run): the peer is told so, as far as the socket takes it at once.
    void Unqueue() {
        if (m_Closed) return;
        if (m_Request) {
            Refusal(m_Request->request, 503, Ending::kAnnounced, m_Out);
            SendNow(m_Out);
        }
        Close();
    }

    bool IsClosed() const { return m_Closed; }
    Poller& OwnPoller() const { return m_Poller; }
    const std::string& Client() const { return m_Client; }
    // Taken by the core, under its slot mutex, to make room in the budget: its charge goes back
    // at once, and its close follows on its poller.
    void Surrender() noexcept { m_Reader.Surrender(); }

protected:
    // Asked by the acceptor under the slot mutex, while the descriptor is open: what has come from
    // the peer, in the buffer and in the socket, however far the poller has got with it. It waits
    // for no lock of the poller's (request_reader.h).
    Arrival RequestArrived() const override {
        if (Phase() == SlotPhase::kWaiting) {
            // No read is under way: the poller waits for the socket to be readable.
            char byte = 0;
            return m_Source.Peek(&byte, 1) > 0 ? Arrival::kInHand : Arrival::kWaits;
        }
        return m_Reader.Look(m_Source);
    }
    // Asked by the core under the slot mutex, while the descriptor is open: what the peer has
    // acknowledged, which it does only as its reader makes room (0 where the kernel cannot say).
    std::uint64_t ReaderTook() const override {
        TcpInfo info{};
        socklen_t length = sizeof info;
        const auto result = tsro::os::Call(Log(), "getsockopt TCP_INFO", [&] {
            return tsro::os::CurrentApi().getsockopt(m_Source.descriptor, IPPROTO_TCP, TCP_INFO, &info, &length);
        });
        return result.Failed() || length < sizeof info ? 0 : info.bytesAcked;
    }

private:
    // False when the core took the connection to make room.
    bool Enter(SlotPhase phase) { return m_Core.Enter(*this, phase); }

    bool MakeRoom(RequestBudget& budget, std::size_t bytes, std::size_t held) noexcept override {
        return m_Core.MakeBudgetRoom(*this, budget, bytes, held);
    }
    void Charged(std::size_t bytes) noexcept override { m_Core.Charge(*this, bytes); }

    // Waits for the first byte of the next request without a buffer: an idle connection holds
    // no memory for one.
    void WaitForRequest() {
        // The last request is answered: what it held goes back, and so does the room a fat head
        // grew, unless the next request is already in it.
        m_Reader.Rest();
        if (m_Reader.HasMore()) {
            // The next request came with the last: its head is in the buffer, where the core sees it.
            BeginRequest();
            return;
        }
        if (Enter(SlotPhase::kWaiting)) AwaitRequest();
    }

    void AwaitRequest() {
        Arm(kIdleTimeout);
        m_Socket.async_wait(tcp::socket::wait_read, [self = shared_from_this()](beast::error_code ec) {
            self->Disarm();
            if (self->m_Closed) return;
            if (ec || self->m_TimedOut) {
                self->Close();
                return;
            }
            self->BeginRequest();
        });
    }

    // A read's own time-out: it cancels the read and leaves the socket open for the answer.
    void Arm(Clock::duration timeout) { ArmUntil(Clock::now() + timeout); }
    void ArmUntil(Clock::time_point deadline) {
        const auto generation = ++m_Generation;
        m_TimedOut = false;
        m_Timer.expires_at(deadline);
        m_Timer.async_wait([self = shared_from_this(), generation](beast::error_code ec) {
            if (ec || generation != self->m_Generation || self->m_Closed) return;
            self->m_TimedOut = true;
            beast::error_code ignored;
            self->m_Socket.cancel(ignored);
        });
    }

    void Disarm() {
        ++m_Generation;
        m_Timer.cancel();
    }

    // Its first byte has come, or came with the last request: the core sees it on a head once the
    // reader has it.
    void BeginRequest() {
        m_Reader.Begin(Clock::now());
        if (!Enter(SlotPhase::kHead)) return;
        // One time-out for the whole head, however it trickles in.
        ArmUntil(m_Reader.Deadline());
        ReadStep();
    }

    // One bounded step of the request, then the poller's other work: a step that has read what
    // came waits for more (or for its deadline, whose timer cancels the wait); one that read a
    // step's worth goes on after every connection and timer ready meanwhile.
    void ReadStep() {
        switch (m_Reader.Read(m_Source, Clock::now())) {
            case RequestReader::Step::kAgain:
                asio::post(m_Poller.io, [self = shared_from_this()] {
                    if (!self->m_Closed) self->ReadStep();
                });
                return;
            case RequestReader::Step::kMore:
                m_Socket.async_wait(tcp::socket::wait_read, [self = shared_from_this()](beast::error_code ec) {
                    if (self->m_Closed) return;
                    if (ec && ec != asio::error::operation_aborted) {
                        self->Close();
                        return;
                    }
                    self->ReadStep();
                });
                return;
            case RequestReader::Step::kHead:
                HeadRead();
                return;
            case RequestReader::Step::kDone:
                Disarm();
                Dispatch();
                return;
            case RequestReader::Step::kRefused:
                Disarm();
                RequestRefused();
                return;
        }
    }

    // Its head whole, its body to come: it waits on the peer, unless it is in hand.
    void HeadRead() {
        if (!Enter(SlotPhase::kBody)) return;
        if (m_Reader.Continues()) {
            m_Out.assign(kContinue);
            Write([](HttpConnection& self) { self.ReadBody(); }, false);
            return;
        }
        ReadBody();
    }

    void ReadBody() {
        ArmUntil(m_Reader.Deadline());
        ReadStep();
    }

    void RequestRefused() {
        const RequestReader::Refused& refused = m_Reader.Refusal();
        // Its answer, after a head, is the gateway's work; after a body it goes on waiting.
        if (refused.inHead && !Enter(SlotPhase::kWork)) return;
        if (refused.status == 0) {
            Close();
            return;
        }
        // After it the connection closes: what follows in it is not taken for a request.
        Refusal(refused.line.View(), refused.status, refused.ending, m_Out);
        m_Ending = Ending::kAnnounced;
        Send();
    }

    void Dispatch() {
        if (Phase() != SlotPhase::kWork && !Enter(SlotPhase::kWork)) return;
        // Counted with its reader's blocks until its answer is composed.
        m_Request = Prepare(m_Reader.Take(), m_Reader.Kept(), m_Client, ++m_Requests >= kMaxRequests);
        const HttpRequest& request = m_Request->request;
        if (m_Request->refusal != 0 ||
            (request.method == "GET" && request.accept.find("text/event-stream") == std::string_view::npos)) {
            // A read only renders committed properties under the node's own lock (held by its
            // writers just long enough to copy), and nothing else: it is answered here, at the
            // cost of one wake-up fewer than a round through a worker.
            HttpResponse response = Answer(m_Core.listener, *m_Request);
            if (Compose(response)) Send();
            return;
        }
        // Queued, it waits for a worker, and may be taken for room until one takes it up. The
        // queue holds no more of it than its name: one closed meanwhile is gone with its request.
        if (!Enter(SlotPhase::kQueued)) return;
        asio::post(m_Core.workers, [weak = weak_from_this()] {
            const auto self = weak.lock();
            if (self && self->Enter(SlotPhase::kWork)) self->Work();
        });
    }

    // On the worker that runs its handler. A plain answer on a kept connection is sent from here,
    // and the wait for the next request starts here, which spares a round through the poller.
    // The connection has no operation in progress meanwhile; only Close() may come from the
    // poller (as the core stops), hence the lock.
    void Work() {
        {
            std::lock_guard lock(m_Mutex);
            if (m_Closed) return;
            m_Working = true;
        }
        HttpResponse response = Answer(m_Core.listener, *m_Request);
        std::lock_guard lock(m_Mutex);
        m_Working = false;
        if (!Compose(response)) return;
        if (!m_Subscription && m_Ending == Ending::kKeepAlive) {
            const std::size_t sent = SendNow(m_Out);
            if (sent == m_Out.size()) {
                Written();
                // A request that came with the last is read on the poller.
                if (m_Reader.HasMore()) {
                    asio::post(m_Poller.io, [self = shared_from_this()] {
                        if (!self->m_Closed) self->WaitForRequest();
                    });
                } else {
                    WaitForRequest();
                }
                return;
            }
            m_Out.erase(0, sent);
        }
        // The rest (or the error) is the poller's.
        asio::post(m_Poller.io, [self = shared_from_this()] {
            if (!self->m_Closed) self->Send();
        });
    }

    // The answer's bytes into m_Out, on the thread that holds the connection: the request goes
    // first, and its charge with it (the answer is counted as the rest of it). False when the
    // connection has closed meanwhile, whose request goes here.
    bool Compose(HttpResponse& response) {
        const bool head = m_Request->head;
        m_Ending = m_Request->ending;
        m_Request.reset();
        m_Reader.Settle();
        if (m_Closed) {
            if (response.stream) m_Core.listener.EndSubscription(response.stream);
            return false;
        }
        Serialize(response, head, m_Ending, m_Out);
        if (response.stream && !head) {
            m_Subscription = std::move(response.stream);
        } else if (response.stream) {
            m_Core.listener.EndSubscription(response.stream);
        }
        return true;
    }

    // Writes m_Out, then goes on: to the stream it began, the next request, or the close.
    void Send() {
        if (m_Subscription) {
            Write([](HttpConnection& self) { self.StreamStarted(); });
        } else if (m_Ending == Ending::kKeepAlive) {
            Write([](HttpConnection& self) { self.WaitForRequest(); });
        } else {
            Write([](HttpConnection& self) { self.Close(); });
        }
    }

    // The whole of m_Out is written: its block goes, and its charge with it.
    void Written() {
        Free(m_Out);
        m_OutSent = 0;
        m_Reader.Settle();
        m_LastWrite = Clock::now();
    }

    // What the socket takes of `bytes` at once, without waiting; 0 on an error, which the
    // asynchronous write that follows then reports.
    std::size_t SendNow(std::string_view bytes) {
        ssize_t sent = 0;
        do {
            sent = ::send(m_Socket.native_handle(), bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        } while (sent < 0 && errno == EINTR);
        return sent > 0 ? static_cast<std::size_t>(sent) : 0U;
    }

    // `answer`: whether m_Out is an answer, or the "100 Continue" of a body to come, which waits
    // with that body.
    template <typename Then>
    void Write(Then then, bool answer = true) {
        // Most answers fit the socket's buffer: sent at once, without a round through the poller.
        const std::size_t sent = SendNow(m_Out);
        if (sent == m_Out.size()) {
            Written();
            then(*this);
            return;
        }
        m_Out.erase(0, sent);
        m_OutSent = 0;
        m_Writing = true;
        Arm(kWriteTimeout);
        WriteRest(std::move(then), answer && !m_Subscription);
    }

    // The rest of m_Out as the socket takes it. An answer is the gateway's work only while its
    // reader keeps the pace, looked at each time the socket takes more (an event stream keeps
    // its slot however it reads).
    template <typename Then>
    void WriteRest(Then then, bool paced) {
        if (paced && !m_Core.Took(*this)) return;
        m_Socket.async_write_some(asio::buffer(m_Out.data() + m_OutSent, m_Out.size() - m_OutSent),
                                  [self = shared_from_this(), then, paced](beast::error_code ec, std::size_t n) {
                                      if (self->m_Closed) return;
                                      if (ec) {
                                          self->Close();
                                          return;
                                      }
                                      self->m_OutSent += n;
                                      if (self->m_OutSent < self->m_Out.size()) {
                                          self->WriteRest(then, paced);
                                          return;
                                      }
                                      self->Disarm();
                                      self->m_Writing = false;
                                      self->Written();
                                      then(*self);
                                  });
    }

    // ---- event streams ----

    void StreamStarted() {
        if (!Enter(SlotPhase::kStream)) return;
        // The stream reads no more requests, and its events are bounded by the streams' own bounds.
        m_Reader.Release();
        CountedText(Counted<char>()).swap(m_Out);
        std::weak_ptr<HttpConnection> weak = weak_from_this();
        {
            std::lock_guard lock(m_Subscription->mutex);
            m_Subscription->wake = [weak, &io = m_Poller.io] {
                asio::post(io, [weak] {
                    if (auto self = weak.lock()) self->Flush();
                });
            };
        }
        WatchPeer();
        Heartbeat();
        Flush();
    }

    // A peer that closes its side ends its stream at once; what it sends is not read as requests.
    void WatchPeer() {
        m_Socket.async_read_some(asio::buffer(m_Discard),
                                 [self = shared_from_this()](beast::error_code ec, std::size_t) {
                                     if (self->m_Closed) return;
                                     if (ec) {
                                         self->Close();
                                     } else {
                                         self->WatchPeer();
                                     }
                                 });
    }

    void Heartbeat() {
        // While a write waits for a reader that has stopped, the beat's time has passed: counted
        // from now, or the timer would fire again at once until the write ends.
        m_Beat.expires_at(m_Writing ? Clock::now() + kHeartbeat : m_LastWrite + kHeartbeat);
        m_Beat.async_wait([self = shared_from_this()](beast::error_code ec) {
            if (ec || self->m_Closed || !self->m_Subscription) return;
            if (!self->m_Writing && Clock::now() - self->m_LastWrite >= kHeartbeat) {
                self->m_Out.assign(Chunk(kBeat));
                self->Write([](HttpConnection& me) { me.Flush(); });
                self->m_LastWrite = Clock::now();
            }
            self->Heartbeat();
        });
    }

    void Flush() {
        if (m_Closed || !m_Subscription) return;
        if (m_Writing) {
            m_FlushPending = true;
            return;
        }
        m_FlushPending = false;
        std::deque<std::string> events;
        bool closed = false;
        {
            std::lock_guard lock(m_Subscription->mutex);
            events.swap(m_Subscription->events);
            closed = m_Subscription->closed;
        }
        m_Out.clear();
        for (const auto& event : events) m_Out += Chunk(event);
        if (closed) {
            m_Out += "0\r\n\r\n";
            Write([](HttpConnection& self) { self.Close(); });
        } else if (!m_Out.empty()) {
            Write([](HttpConnection& self) {
                if (self.m_FlushPending) self.Flush();
            });
        }
    }

    void EndStream() {
        if (!m_Subscription) return;
        {
            std::lock_guard lock(m_Subscription->mutex);
            m_Subscription->wake = nullptr;
        }
        m_Core.listener.EndSubscription(m_Subscription);
        m_Subscription.reset();
    }

    HttpCore& m_Core;
    Poller& m_Poller;
    tcp::socket m_Socket;
    SocketBytes m_Source;        // the socket's descriptor, as the reader and the core's look take it
    std::mutex m_Mutex;          // between a worker answering and Close() on the poller
    asio::steady_timer m_Timer;  // the time-out of the read or write in progress
    asio::steady_timer m_Beat;   // an event stream's heartbeat
    const std::string m_Client;
    RequestReader m_Reader{m_Core.requestBytes, this};  // its steps on the poller, looked at by the core
    // What follows is counted on the reader's count (an event stream's writes excepted), and so
    // destroyed before it. The answer being written; of it, what the write in progress has sent.
    CountedText m_Out{m_Reader.Kept()};
    std::size_t m_OutSent = 0;
    Ending m_Ending = Ending::kKeepAlive;  // of the answer in m_Out
    // The request read whole, from its dispatch until its answer is composed (on a worker, under
    // m_Mutex once its handler has run; while it runs, m_Working, and Close() leaves it to it).
    PreparedRequest m_Request;
    bool m_Working = false;  // guarded by m_Mutex
    int m_Requests = 0;
    bool m_Closed = false;
    bool m_Writing = false;
    bool m_FlushPending = false;
    bool m_TimedOut = false;
    std::atomic<std::uint64_t> m_Generation{0};  // read by a stale time-out on the poller
    Clock::time_point m_LastWrite = Clock::now();
    std::shared_ptr<Subscription> m_Subscription;
    char m_Discard[256];
};

std::uint16_t HttpCore::Bind(const std::string& address, std::uint16_t port, std::error_code& error) {
    beast::error_code ec;
    tcp::resolver resolver(m_Pollers[0].io);
    const auto results = resolver.resolve(address, std::to_string(port), tcp::resolver::passive, ec);
    if (ec || results.empty()) {
        error = ec ? std::error_code(ec) : std::make_error_code(std::errc::address_not_available);
        return 0;
    }
    const tcp::endpoint endpoint = results.begin()->endpoint();
    m_Acceptor.open(endpoint.protocol(), ec);
    if (ec) {
        error = ec;
        return 0;
    }
    m_Acceptor.set_option(asio::socket_base::reuse_address(true), ec);
    if (endpoint.address().is_v6()) m_Acceptor.set_option(asio::ip::v6_only(false), ec);
    m_Acceptor.bind(endpoint, ec);
    if (!ec) m_Acceptor.listen(asio::socket_base::max_listen_connections, ec);
    if (ec) {
        error = ec;
        m_Acceptor.close(ec);
        return 0;
    }
    const std::uint16_t bound = m_Acceptor.local_endpoint(ec).port();
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < kDescriptors) {
        limit.rlim_cur = std::min(limit.rlim_max, kDescriptors);
        ::setrlimit(RLIMIT_NOFILE, &limit);
    }
    Accept();
    for (Poller& poller : m_Pollers) {
        poller.thread = std::thread([&io = poller.io] {
            // A peer that closes its connection must not raise SIGPIPE in the process.
            sigset_t set;
            sigemptyset(&set);
            sigaddset(&set, SIGPIPE);
            pthread_sigmask(SIG_BLOCK, &set, nullptr);
            auto work = asio::make_work_guard(io);
            io.run();
        });
    }
    return bound;
}

void HttpCore::Stop() {
    if (m_Stopped) return;
    m_Stopped = true;
    asio::post(m_Pollers[0].io, [this] {
        beast::error_code ec;
        m_Acceptor.close(ec);
        m_Backoff.cancel();
    });
    for (Poller& poller : m_Pollers) {
        if (!poller.thread.joinable()) continue;
        asio::post(poller.io, [&poller] {
            for (const auto& connection : std::set(poller.connections)) connection->Close();
            poller.io.stop();
        });
        poller.thread.join();
    }
    workers.join();
    for (Poller& poller : m_Pollers) poller.connections.clear();
    std::lock_guard lock(m_SlotMutex);
    m_Slots.Clear();
}

void HttpCore::Accept() {
    m_Acceptor.async_accept([this](beast::error_code ec, tcp::socket socket) {
        if (!m_Acceptor.is_open()) return;
        if (ec) {
            // Out of file descriptors, most likely: tried again in a moment, not in a busy loop.
            m_Backoff.expires_after(std::chrono::milliseconds(100));
            m_Backoff.async_wait([this](beast::error_code waited) {
                if (!waited) Accept();
            });
            return;
        }
        Admit(std::move(socket));
        Accept();
    });
}

void HttpCore::Admit(tcp::socket accepted) {
    beast::error_code ec;
    const auto peer = accepted.remote_endpoint(ec);
    if (ec) return;
    std::string client = peer.address().to_string();
    std::shared_ptr<HttpConnection> room;
    bool queued = false;
    std::shared_ptr<HttpConnection> connection;
    {
        std::lock_guard lock(m_SlotMutex);
        ConnectionSlots::Slot* taken = nullptr;
        if (!m_Slots.MakeRoom(client, Clock::now(), taken)) {
            accepted.close(ec);
            return;
        }
        // Held until now, so not yet gone from its poller.
        if (taken) {
            room = static_cast<HttpConnection*>(taken)->shared_from_this();
            queued = taken->Phase() == SlotPhase::kQueued;
        }
        // Handed to its poller as a bare descriptor: no object of one poller's waits in another's.
        Poller& poller = m_Pollers[m_Next];
        m_Next = (m_Next + 1) % kPollers;
        tcp::socket socket(poller.io);
        const int descriptor = accepted.release(ec);
        if (!ec) socket.assign(peer.protocol(), descriptor, ec);
        if (ec) {
            if (descriptor >= 0) ::close(descriptor);
        } else {
            // Apart from its count: a worker's queue holds no more than the count of one closed.
            connection = std::shared_ptr<HttpConnection>(new HttpConnection(*this, poller, std::move(socket), client));
            m_Slots.Hold(*connection, client, SlotPhase::kWaiting, Clock::now());
        }
    }
    if (room) CloseForRoom(room, queued, "REST connection closed to make room for another:", m_Reclaimed);
    if (!connection) return;
    asio::post(connection->OwnPoller().io, [connection] {
        // Taken to make room before it started: its close follows.
        if (connection->IsClosed()) return;
        connection->OwnPoller().connections.insert(connection);
        connection->Start();
    });
}

void HttpCore::CloseForRoom(const std::shared_ptr<HttpConnection>& room, bool queued, const char* what,
                            std::atomic<std::uint64_t>& count) {
    asio::post(room->OwnPoller().io, [room, queued] {
        if (queued) {
            room->Unqueue();
        } else {
            room->Close();
        }
    });
    const std::uint64_t n = ++count;
    if ((n & (n - 1)) == 0) Log().LogWarn() << what << room->Client() << "count:" << n;
}

bool HttpCore::MakeBudgetRoom(HttpConnection& needing, RequestBudget& budget, std::size_t bytes,
                              std::size_t held) noexcept {
    std::vector<std::pair<std::shared_ptr<HttpConnection>, bool>> rooms;
    bool taken = false;
    try {
        std::lock_guard lock(m_SlotMutex);
        const auto now = Clock::now();
        // Each one taken has its charge out of the room at once: the budget is tried again after it
        // (another poller may have taken what it gave meanwhile).
        while (!(taken = budget.Take(bytes, m_Slots.Keep(needing, held + bytes)))) {
            ConnectionSlots::Slot* slot = m_Slots.TakeCharge(&needing, now);
            if (slot == nullptr) break;
            auto* room = static_cast<HttpConnection*>(slot);
            room->Surrender();
            // Held until now, so not yet gone from its poller.
            rooms.emplace_back(room->shared_from_this(), slot->Phase() == SlotPhase::kQueued);
        }
        if (taken) m_Slots.Charge(needing, held + bytes);
    } catch (...) {
        // Out of memory for the list: one surrendered but not listed ends at its next step.
    }
    try {
        for (const auto& [room, queued] : rooms) {
            CloseForRoom(room, queued,
                         "REST connection closed to make room in the request budget for another:", m_BudgetReclaimed);
        }
    } catch (...) {
        // One whose close could not be posted ends at its next step or its deadline.
    }
    return taken;
}

void HttpCore::Charge(HttpConnection& connection, std::size_t bytes) noexcept {
    std::lock_guard lock(m_SlotMutex);
    m_Slots.Charge(connection, bytes);
}

bool HttpCore::Enter(HttpConnection& connection, SlotPhase phase) {
    std::lock_guard lock(m_SlotMutex);
    return m_Slots.Enter(connection, phase, Clock::now());
}

bool HttpCore::Took(HttpConnection& connection) {
    std::lock_guard lock(m_SlotMutex);
    const auto now = Clock::now();
    return m_Slots.Enter(connection, SlotPhase::kAnswer, now) && m_Slots.Took(connection, now);
}

void HttpCore::Leave(HttpConnection& connection) {
    std::lock_guard lock(m_SlotMutex);
    m_Slots.Release(connection);
}

void HttpCore::Forget(Poller& poller, const std::shared_ptr<HttpConnection>& connection) {
    poller.connections.erase(connection);
}

std::pair<std::size_t, std::size_t> HttpCore::RequestHeap() const { return {requestBytes.Heap(), requestBytes.Held()}; }

std::pair<std::size_t, std::size_t> HttpCore::Held(const std::string& client) {
    std::lock_guard lock(m_SlotMutex);
    return {m_Slots.HeldBy(client), m_Slots.Total()};
}

bool Listener::Bind(const std::string& address, std::uint16_t port, std::error_code& error) {
    m_Core = std::make_unique<HttpCore>(*this);
    const std::uint16_t bound = m_Core->Bind(address, port, error);
    if (bound == 0) {
        m_Core.reset();
        return false;
    }
    m_Port = bound;
    return true;
}

void Listener::StopCore() {
    if (m_Core) m_Core->Stop();
}

std::pair<std::size_t, std::size_t> Listener::HeldConnections(const std::string& client) const {
    return m_Core ? m_Core->Held(client) : std::pair<std::size_t, std::size_t>{};
}

std::pair<std::size_t, std::size_t> Listener::RequestHeap() const {
    return m_Core ? m_Core->RequestHeap() : std::pair<std::size_t, std::size_t>{};
}

std::string Listener::ServeBytes(std::string_view bytes) {
    CountedText out;
    int served = 0;
    while (!bytes.empty()) {
        Parser parser;
        Limit(parser);
        parser.eager(true);
        beast::error_code ec;
        const std::size_t used = parser.put(asio::buffer(bytes.data(), bytes.size()), ec);
        if (ec == http::error::need_more) {
            if (!parser.is_header_done()) break;  // a connection would wait (and time out)
            ec = {};
            parser.put_eof(ec);
            if (ec) {
                RequestLine line;
                RequestLineOf(bytes, line);
                Refusal(line.View(), 400, Ending::kAnnounced, out);
                break;
            }
        } else if (ec) {
            const int status = ec == http::error::header_limit ? 431 : ec == http::error::body_limit ? 413 : 400;
            RequestLine line;
            RequestLineOf(bytes, line);
            Refusal(line.View(), status, parser.is_header_done() ? Ending::kAnnounced : Ending::kQuiet, out);
            break;
        }
        bytes.remove_prefix(std::min(used, bytes.size()));
        const PreparedRequest prepared = Prepare(parser.release(), {}, "::1", ++served >= kMaxRequests);
        HttpResponse response = Answer(*this, *prepared);
        Serialize(response, prepared->head, prepared->ending, out);
        if (response.stream) EndSubscription(response.stream);
        if (prepared->ending != Ending::kKeepAlive || response.stream || used == 0) break;
    }
    return std::string(out);
}

}  // namespace teka::detail
