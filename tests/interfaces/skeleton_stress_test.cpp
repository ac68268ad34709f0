// Concurrent Update, Get and subscribe on one field: every reply and notification is one whole
// value, and the locks of the notification path never deadlock with the runtime's calls.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <set>
#include <thread>
#include <vector>

#include "binding/serialization.h"
#include "interfaces/electricdrive/electricdrive_skeleton.h"
#include "rk/com/transport/in_process_client.h"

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

}  // namespace
