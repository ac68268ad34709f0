// tsro-pdu-listen in the background: the transmit I-PDUs the gateway sends, read line by line as
// they come.
#ifndef TSRO_TESTS_SYSTEM_TX_LISTENER_H
#define TSRO_TESTS_SYSTEM_TX_LISTENER_H

#include <chrono>
#include <cstdio>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace system_test {

class TxListener {
public:
    // Runs the tool at `path` for at most `runtime`.
    TxListener(const std::string& path, std::chrono::seconds runtime);
    ~TxListener();
    TxListener(const TxListener&) = delete;
    TxListener& operator=(const TxListener&) = delete;

    // Waits for a send of Tx I-PDU `pdu` whose bytes begin with `bytes` ("07 00 ..."); its bytes,
    // or nothing within `limit`. Other PDUs' cyclic sends keep the lines coming.
    std::optional<std::string> Next(unsigned pdu, const std::string& bytes,
                                    std::chrono::seconds limit = std::chrono::seconds(5));
    // The bytes of the next `count` sends of Tx I-PDU `pdu` (fewer when one does not come in 5 s).
    std::vector<std::string> Sends(unsigned pdu, int count);
    // Reads and drops the output for `span`.
    void Skip(std::chrono::seconds span);
    // The Tx I-PDUs sent within `span`.
    std::set<unsigned> Sent(std::chrono::seconds span);

private:
    std::optional<std::string> Line();

    FILE* m_Out;
    int m_Pid{-1};
};

}  // namespace system_test

#endif  // TSRO_TESTS_SYSTEM_TX_LISTENER_H
