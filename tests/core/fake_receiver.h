// A PduReceiver that records what it is told, and can throw on demand.
#ifndef TSRO_TESTS_CORE_FAKE_RECEIVER_H
#define TSRO_TESTS_CORE_FAKE_RECEIVER_H

#include <atomic>
#include <functional>
#include <mutex>
#include <ostream>
#include <stdexcept>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "core/pdu_receiver.h"
#include "core/signal_to_service_map.h"

namespace core_test {

struct Call {
    std::string receiver;
    PduIdType id;
    bool timeout;
    // Lets a test compare a whole expected sequence with CallLog::Calls() in one EXPECT_EQ.
    bool operator==(const Call& other) const {
        return receiver == other.receiver && id == other.id && timeout == other.timeout;
    }
    // GoogleTest finds this by argument-dependent lookup and prints a failed comparison as, say,
    // "a 25 reception".
    friend void PrintTo(const Call& call, std::ostream* out) {
        *out << call.receiver << " " << call.id << (call.timeout ? " timeout" : " reception");
    }
};

// Calls of all receivers of a test, in the order they happened.
class CallLog {
public:
    void Add(Call call) {
        std::lock_guard<std::mutex> lock(m_Mutex);
        m_Calls.push_back(std::move(call));
    }
    // Returns a copy made under the lock, so a test can inspect it while other threads go on
    // adding calls.
    std::vector<Call> Calls() {
        std::lock_guard<std::mutex> lock(m_Mutex);
        return m_Calls;
    }
    // Counts calls of one kind over all receivers, so one timeout told to two receivers counts as
    // 2.
    std::size_t Count(bool timeout) {
        std::lock_guard<std::mutex> lock(m_Mutex);
        std::size_t n = 0;
        for (const auto& call : m_Calls) {
            n += call.timeout == timeout ? 1 : 0;
        }
        return n;
    }

private:
    std::mutex m_Mutex;
    std::vector<Call> m_Calls;
};

class FakeReceiver : public PduReceiver {
public:
    FakeReceiver(std::string name, std::unordered_set<PduIdType> ids, CallLog& log)
        : m_Name(std::move(name)), m_Ids(std::move(ids)), m_Log(log) {}

    std::unordered_set<PduIdType> GetRxPdus() override { return m_Ids; }

    void OnPduReceived(PduIdType pduId, ara::stdtypes::Boolean timeout) override {
        // fetch_add returns the value before the addition: 0 for a lone caller, 1 for a second
        // thread that enters while the first is still inside, which is an overlap.
        if (m_Inside.fetch_add(1) != 0) {
            m_Overlaps.fetch_add(1);
        }
        // Logged before the work and the throw, so a slow or failing call is on record too.
        m_Log.Add({m_Name, pduId, timeout});
        if (m_Work) {
            m_Work();
        }
        // Must come before the throw; otherwise the next call would find the count at 1 and be
        // taken for an overlap.
        m_Inside.fetch_sub(1);
        if (m_Throw) {
            throw std::runtime_error("receiver failure");
        }
    }

    void ThrowOnEveryCall() { m_Throw = true; }
    // m_Work and m_Throw have no lock, so set them before another thread can call OnPduReceived.
    void SetWork(std::function<void()> work) { m_Work = std::move(work); }
    int Overlaps() const { return m_Overlaps.load(); }

private:
    std::string m_Name;
    std::unordered_set<PduIdType> m_Ids;
    // Held by reference: the log must outlive the receiver and whoever calls it.
    CallLog& m_Log;
    bool m_Throw{false};
    std::function<void()> m_Work;
    std::atomic<int> m_Inside{0};
    std::atomic<int> m_Overlaps{0};
};

// A map that builds no service: the tests register their receivers themselves.
inline void NoServices(SignalToServiceMap& /*map*/) {}
inline constexpr SomeIpRoster kNoServices{&NoServices, &NoServices};

// The result points into `bytes`, which must stay alive and keep its size while the info is in
// use.
inline PduInfoType Info(std::vector<std::uint8_t>& bytes) {
    return PduInfoType{bytes.data(), static_cast<PduLengthType>(bytes.size())};
}

}  // namespace core_test

#endif  // TSRO_TESTS_CORE_FAKE_RECEIVER_H
