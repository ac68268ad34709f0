// Shared pieces of the REST service tests: the real Com started like the driver, PDU feeding
// under the stack mutex, a configuration file on an ephemeral port, and (from tests/common) a
// client on ::1 and the polling helper.
#ifndef TSRO_TESTS_SERVICES_REST_REST_SERVICES_TEST_SUPPORT_H
#define TSRO_TESTS_SERVICES_REST_REST_SERVICES_TEST_SUPPORT_H

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <future>
#include <limits>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <httplib.h>
#include <nlohmann/json.hpp>

#include "ara/rest/allocator.h"
#include "classic_stack/Com.h"
#include "classic_stack/Com_Callout.h"
#include "classic_stack/Com_Priv.h"
#include "classic_stack/Rte_Adaption.h"
#include "core/pdu_receiver.h"
#include "tests/common/http_client.h"
#include "tests/common/polling.h"
#include "tests/common/reserved_port.h"
#include "tests/common/temp_folder.h"
#include "timing/timeout.h"

namespace rest_services_test {

inline void StartCom() {
    Com_SetRxCalloutHook([](PduIdType, const PduInfoType*) -> boolean { return FALSE; });
    std::memset(Com_DataMem, 0, sizeof(Com_DataMem));
    Com_Init(&Com_ConfigLayout);
    Com_IpduGroupVector groups{};
    Com_ClearIpduGroupVector(groups);
    for (const auto g : asr::kStartedIpduGroups) Com_SetIpduGroup(groups, g, TRUE);
    Com_IpduGroupControl(groups, TRUE);
}

inline void StopCom() { Com_SetRxCalloutHook(nullptr); }

// One reception as the stack delivers it: Com takes the bytes, then the receiver runs, all
// under the stack mutex.
inline void Receive(PduReceiver& receiver, PduIdType id, std::vector<uint8_t> bytes) {
    asr::StackLock const lock;
    PduInfoType info{bytes.data(), static_cast<PduLengthType>(bytes.size())};
    Com_RxIndication(id, &info);
    receiver.OnPduReceived(id, false);
}

// One PDU timeout as the map delivers it: on the timer worker, under the stack mutex (the
// worker also runs the sampling passes, so a pass is never in flight meanwhile).
inline void Timeout(PduReceiver& receiver, PduIdType id) {
    std::promise<void> done;
    perfect_timing::Timeout timeout(
        [&] {
            asr::StackLock const lock;
            receiver.OnPduReceived(id, true);
            done.set_value();
        },
        1);
    timeout.Start();
    done.get_future().wait();
}

inline std::vector<uint8_t> TxBuffer(PduIdType id) {
    asr::StackLock const lock;
    const uint8_t* rec = Com_TxIpdu(id);
    const uint8_t* buf = Com_gDataMemPtr + Com_Rd16(rec + 16);
    return {buf, buf + Com_Rd16(rec + 12)};
}

// A configuration file on a port of ::1 held for the test, in a temporary folder of its own.
class ConfigFile {
public:
    ConfigFile() : m_Path(m_Folder.Write("conf.json", m_Port.ConfigText())) {}
    const std::string& Path() const { return m_Path; }

private:
    test_common::TempFolder m_Folder{"tsro-rest-svc"};
    test_common::ReservedPort m_Port;
    std::string m_Path;
};

// An allocator that refuses allocations on one thread once a budget is spent: makes initObjects
// fail part-way. It lives for the process, since what it handed out is returned through it.
class BudgetAllocator final : public ara::rest::Allocator {
public:
    explicit BudgetAllocator(ara::rest::Allocator* next) : m_Next(next) {}
    void Arm(long budget) {
        m_Thread.store(std::this_thread::get_id());
        m_Budget = budget;
    }
    void Disarm() { m_Budget = std::numeric_limits<long>::max(); }
    void* Allocate(std::size_t size, std::size_t alignment) noexcept override {
        if (std::this_thread::get_id() == m_Thread.load() && m_Budget.fetch_sub(1) <= 0) return nullptr;
        return m_Next->Allocate(size, alignment);
    }
    void Deallocate(void* pointer, std::size_t size, std::size_t alignment) noexcept override {
        m_Next->Deallocate(pointer, size, alignment);
    }

private:
    ara::rest::Allocator* m_Next;
    std::atomic<long> m_Budget{std::numeric_limits<long>::max()};
    std::atomic<std::thread::id> m_Thread{};
};

using test_common::Eventually;
using test_common::HttpClient;
using test_common::HttpGet;

// The JSON body of a GET, null when nothing is served there.
inline nlohmann::json GetJson(std::uint16_t port, const std::string& path) {
    const std::string body = HttpGet(port, path);
    return body.empty() ? nlohmann::json() : nlohmann::json::parse(body, nullptr, false);
}

// A member of a served element, or `fallback` while the element is not served (a null body).
template <typename T>
T MemberOr(const nlohmann::json& body, const char* member, T fallback) {
    return body.is_object() ? body.value(member, fallback) : fallback;
}

}  // namespace rest_services_test

#endif  // TSRO_TESTS_SERVICES_REST_REST_SERVICES_TEST_SUPPORT_H
