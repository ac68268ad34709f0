// tsro-pdu-listen in the background: the transmit I-PDUs the gateway sends, each with the time the
// tool read it, kept for the whole run. Next, Sends, Skip and Sent read them in turn; Between and
// SecondAfter look at them by time.
#ifndef TSRO_TESTS_SYSTEM_TX_LISTENER_H
#define TSRO_TESTS_SYSTEM_TX_LISTENER_H

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace system_test {

class TxListener {
public:
    using Clock = std::chrono::steady_clock;
    struct Send {
        Clock::time_point at;  // read by the tool, before the test sees it
        std::uint32_t header;
        int pdu;          // the Com Tx I-PDU; -1 for a header of none
        std::string hex;  // the bytes as the tool prints them: "07 00 ..."
        std::vector<std::uint8_t> data;
    };

    // Runs the tool at `path` for at most `runtime`.
    TxListener(const std::string& path, std::chrono::seconds runtime);
    ~TxListener();
    TxListener(const TxListener&) = delete;
    TxListener& operator=(const TxListener&) = delete;

    bool ok() const { return m_Pid > 0; }

    // Waits for a send of Tx I-PDU `pdu` whose bytes begin with `bytes` ("07 00 ..."); its bytes,
    // or nothing within `limit`. Other PDUs' cyclic sends keep the lines coming.
    std::optional<std::string> Next(unsigned pdu, const std::string& bytes,
                                    std::chrono::seconds limit = std::chrono::seconds(5));
    // The bytes of the next `count` sends of Tx I-PDU `pdu` (fewer when one does not come in 5 s).
    std::vector<std::string> Sends(unsigned pdu, int count);
    // Reads and drops the sends for `span`.
    void Skip(std::chrono::seconds span);
    // The Tx I-PDUs sent within `span`.
    std::set<unsigned> Sent(std::chrono::seconds span);

    // The sends read in [from, to), whether read in turn or not.
    std::vector<Send> Between(Clock::time_point from, Clock::time_point to);
    // The data of the second send of `header` after `after` (the first may have left before it).
    std::optional<std::vector<std::uint8_t>> SecondAfter(std::uint32_t header, Clock::time_point after);

private:
    void Read();
    // The next send not read in turn yet, waiting for it until `deadline`.
    std::optional<Send> Take(Clock::time_point deadline);

    FILE* m_Out;
    int m_Pid{-1};
    std::mutex m_Mutex;
    std::condition_variable m_Came;
    std::vector<Send> m_Sends;  // guarded by m_Mutex
    std::size_t m_Taken{0};     // guarded by m_Mutex: the sends read in turn
    bool m_Ended{false};        // guarded by m_Mutex
    std::thread m_Reader;
};

}  // namespace system_test

#endif  // TSRO_TESTS_SYSTEM_TX_LISTENER_H
