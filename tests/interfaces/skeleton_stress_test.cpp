// Concurrent Update, Get and subscribe on one field: every reply and notification is one whole
// value, and the locks of the notification path never deadlock with the runtime's calls. An offer
// and a withdrawal of one skeleton on two threads end as the later of the two says.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <future>
#include <iterator>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

#include "binding/serialization.h"
#include "interfaces/electricdrive/electricdrive_skeleton.h"
#include "rk/com/exceptions.h"
#include "rk/com/runtime/component_singleton.h"
#include "rk/com/transport/in_process_client.h"
#include "tests/common/gate.h"
#include "tests/common/giving_way.h"
#include "tests/common/polling.h"

namespace {

using namespace std::chrono_literals;
namespace ed = nkt::services::electricdrive;
constexpr const char* kInstance = ed::ElectricDrive::instance_id;

ed::ElectricDrive::electricDrives::FieldType ValueOf(std::uint32_t n) {
    ed::ElectricDrive::electricDrives::FieldType value(3);
    for (auto& r : value) {
        r.driveID = n;
        r.currentTemperatureInv = static_cast<std::int32_t>(n);
    }
    return value;
}

std::vector<std::uint8_t> Bytes(const ed::ElectricDrive::electricDrives::FieldType& value) {
    std::vector<std::uint8_t> out;
    rk::com::someip::serialization::serialize_field_value(out, value);
    return out;
}

TEST(SkeletonStress, ConcurrentUpdateGetAndSubscribeStayConsistent) {
    constexpr std::uint32_t kValues = 8;
    std::set<std::vector<std::uint8_t>> whole{Bytes({})};
    for (std::uint32_t n = 0; n < kValues; ++n) {
        whole.insert(Bytes(ValueOf(n)));
    }

    ed::skeleton::ElectricDriveSkeleton sut(ox::com::runtime::Instance_id(kInstance), 1);
    sut.electricDrives.Update({});
    sut.notifications.Update({});
    sut.OfferService();
    rk::com::transport::In_process_client client(ed::ElectricDrive::service_id, kInstance);
    auto steady = client.subscribe(0);

    std::atomic<bool> stop{false};
    std::atomic<int> badReplies{0};
    std::atomic<int> replies{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 2; ++t) {
        threads.emplace_back([&, t] {
            for (std::uint32_t i = 0; !stop; ++i) {
                sut.electricDrives.Update(ValueOf((i + t) % kValues));
            }
        });
    }
    for (int t = 0; t < 3; ++t) {
        threads.emplace_back([&] {
            while (!stop) {
                auto reply = client.call(0);
                if (reply.wait_for(10s) != std::future_status::ready) {
                    ++badReplies;
                    continue;
                }
                const auto r = reply.get();
                if (r.return_code != 0 || whole.count(r.payload) == 0) {
                    ++badReplies;
                }
                ++replies;
            }
        });
    }
    threads.emplace_back([&] {
        while (!stop) {
            auto subscription = client.subscribe(0);
            const auto first = subscription->next(5s);
            if (!first || whole.count(*first) == 0) {
                ++badReplies;
            }
        }
    });
    std::this_thread::sleep_for(1500ms);
    stop = true;
    for (auto& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(badReplies, 0);
    EXPECT_GT(replies, 0);
    std::size_t notifications = 0;
    while (auto bytes = steady->next(0ms)) {
        EXPECT_EQ(whole.count(*bytes), 1U);
        ++notifications;
    }
    EXPECT_GT(notifications, 1U);
    sut.StopOfferService();
}

// Holds the first offer or the first withdrawal of the service that the registry's listeners hear
// at the gate, on the offering thread, inside the step of the offer or withdrawal.
class Held_step final : public rk::com::transport::Offer_listener {
public:
    explicit Held_step(bool holdsOffer) : m_HoldsOffer(holdsOffer) {}
    void on_offer(const std::shared_ptr<rk::com::transport::Service_endpoint>& endpoint) override {
        if (m_HoldsOffer) hold(endpoint->service_info());
    }
    void on_stop_offer(const rk::com::cpp_binding::Service_info& info) override {
        if (!m_HoldsOffer) hold(info);
    }
    test_common::Gate gate;

private:
    void hold(const rk::com::cpp_binding::Service_info& info) {
        if (info.service_id.to_string() == ed::ElectricDrive::service_id && !m_Held.exchange(true)) gate.pass();
    }
    const bool m_HoldsOffer;
    std::atomic<bool> m_Held{false};
};

// Whether the thread sleeps, as the kernel tells (here: waits for a lock that another thread holds).
bool Sleeps(pid_t thread) {
    std::ifstream stat("/proc/self/task/" + std::to_string(thread) + "/stat");
    const std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    const auto name = text.rfind(')');  // the state follows the name
    return name != std::string::npos && name + 2 < text.size() && text[name + 2] == 'S';
}

// An offer and a withdrawal of one skeleton, each on a thread of its own: the first held inside its
// step until the second is seen waiting, and giving way on the second's CPU, so that the second
// goes on the moment the first lets the port go. Once both have returned, the service is offered
// and answers Gets, or is withdrawn with its dispatcher stopped, as the later says.
TEST(SkeletonOffer, AnOfferAndAWithdrawalOnTwoThreadsEndAsTheLaterSays) {
    auto& registry = rk::com::runtime::Component_singleton::get_service_registry();
    for (const bool offerLast : {true, false}) {
        SCOPED_TRACE(offerLast ? "the withdrawal first, the offer later" : "the offer first, the withdrawal later");
        ed::skeleton::ElectricDriveSkeleton sut(ox::com::runtime::Instance_id(kInstance), 1);
        sut.electricDrives.Update(ValueOf(1));
        sut.notifications.Update({});
        if (offerLast) sut.OfferService();
        Held_step held(!offerLast);
        registry.add_listener(&held);
        const auto offer = [&] { sut.OfferService(); };
        const auto withdraw = [&] { sut.StopOfferService(); };
        const int cpu = test_common::First_allowed_cpu();
        std::atomic<bool> placed{false};
        std::thread first([&] {
            placed = test_common::Pin_to_cpu(cpu) && test_common::Give_way();
            offerLast ? withdraw() : offer();
        });
        const bool heldInStep = held.gate.reached(5s);
        std::atomic<pid_t> secondThread{0};
        std::thread second([&] {
            (void)test_common::Pin_to_cpu(cpu);
            secondThread = gettid();
            offerLast ? offer() : withdraw();
        });
        const bool waits = test_common::Eventually([&] { return secondThread != 0 && Sleeps(secondThread); });
        held.gate.open();
        first.join();
        second.join();
        registry.remove_listener(&held);
        ASSERT_TRUE(placed) << "the first thread could not be made to give way on CPU " << cpu;
        ASSERT_TRUE(heldInStep);
        ASSERT_TRUE(waits) << "the second call did not wait for the first";
        rk::com::transport::In_process_client client(ed::ElectricDrive::service_id, kInstance);
        EXPECT_EQ(client.available(), offerLast);
        if (offerLast) {
            try {
                auto reply = client.call(0);
                ASSERT_EQ(reply.wait_for(5s), std::future_status::ready);
                const auto r = reply.get();
                EXPECT_EQ(r.return_code, 0);
                EXPECT_EQ(r.payload, Bytes(ValueOf(1)));
            } catch (const rk::com::Transport_exception& e) {
                ADD_FAILURE() << "offered, but a Get is refused: " << e.what();
            }
            sut.StopOfferService();
        } else {
            EXPECT_FALSE(sut.impl->dispatcher->dispatch(0, 1, {}, {})) << "withdrawn, its dispatcher running";
        }
    }
}

}  // namespace
