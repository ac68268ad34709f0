// Shared fixture of the Com tests: a recording PduR and callout, and the driver's start-up.
#ifndef TSRO_TESTS_CLASSIC_STACK_COM_TEST_SUPPORT_H
#define TSRO_TESTS_CLASSIC_STACK_COM_TEST_SUPPORT_H

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "classic_stack/Com.h"
#include "classic_stack/Com_Callout.h"
#include "classic_stack/Com_Priv.h"
#include "classic_stack/Rte_Adaption.h"

namespace com_test {

// Drives Com directly and records what comes out: transmissions land in g_sent, receptions in
// g_received through RecordingCallout. SetUp leaves Com initialised with every I-PDU stopped, so a
// test calls StartLikeDriver before it mixes Receive and Cycle. Cycle advances g_cycle, which
// stamps the sends that SentCyclesOf later picks out.
struct Sent {
    PduIdType id;
    std::vector<uint8_t> bytes;
    uint16_t cycle;
};

struct Received {
    PduIdType id;
    uint16_t length;
    std::vector<uint8_t> buffer;  // Com's buffer as the callout sees it
};

extern std::vector<Sent> g_sent;
extern std::vector<Received> g_received;
extern uint16_t g_cycle;

// Copies Com's own buffer at its configured length but keeps the received length, so a test can
// see both: 10 bytes received into an 8-byte buffer are recorded as length 10 with 8 bytes.
inline boolean RecordingCallout(PduIdType id, const PduInfoType* info) {
    const uint8_t* rec = Com_RxIpdu(id);
    const uint8_t* buf = Com_gDataMemPtr + Com_Rd16(rec + 10);
    g_received.push_back({id, info->SduLength, std::vector<uint8_t>(buf, buf + Com_Rd16(rec + 8))});
    return FALSE;  // ignored by Com
}

inline std::vector<uint8_t> Bytes(std::initializer_list<int> b) {
    std::vector<uint8_t> v;
    for (int x : b) v.push_back(static_cast<uint8_t>(x));
    return v;
}

class ComFixture : public ::testing::Test {
protected:
    void SetUp() override {
        g_sent.clear();
        g_received.clear();
        g_cycle = 0;
        Com_SetRxCalloutHook(&RecordingCallout);
        // The tick is global and keeps the value an earlier test left; expected expiry ticks count
        // from 0.
        Com_GlobalTime = 0;
        std::memset(Com_DataMem, 0, sizeof(Com_DataMem));
        Com_Init(&Com_ConfigLayout);
    }
    void TearDown() override { Com_SetRxCalloutHook(nullptr); }

    // The stack driver's start-up: its I-PDU groups, with init.
    void StartLikeDriver() {
        Com_ClearIpduGroupVector(vector_);
        for (const auto g : asr::kStartedIpduGroups) Com_SetIpduGroup(vector_, g, TRUE);
        Com_IpduGroupControl(vector_, TRUE);
    }
    // One stack cycle as the driver runs it (SoAd's part is not Com's).
    void Cycle() {
        // Raised before the main functions, so a send in the second cycle is stamped 2.
        ++g_cycle;
        Com_MainFunctionTx();
        Com_MainFunctionRx();
    }
    void Receive(PduIdType id, std::vector<uint8_t> bytes) {
        PduInfoType info{bytes.data(), static_cast<PduLengthType>(bytes.size())};
        Com_RxIndication(id, &info);
    }
    std::vector<uint8_t> RxBuffer(PduIdType id) {
        const uint8_t* rec = Com_RxIpdu(id);
        const uint8_t* buf = Com_gDataMemPtr + Com_Rd16(rec + 10);
        return {buf, buf + Com_Rd16(rec + 8)};
    }
    std::vector<uint8_t> TxBuffer(PduIdType id) {
        const uint8_t* rec = Com_TxIpdu(id);
        const uint8_t* buf = Com_gDataMemPtr + Com_Rd16(rec + 16);
        return {buf, buf + Com_Rd16(rec + 12)};
    }
    std::vector<uint16_t> SentCyclesOf(PduIdType id) {
        std::vector<uint16_t> c;
        for (const auto& s : g_sent)
            if (s.id == id) c.push_back(s.cycle);
        return c;
    }

    // Stays filled after start-up, so a test can pass the same vector again.
    Com_IpduGroupVector vector_{};
};

}  // namespace com_test

#endif
