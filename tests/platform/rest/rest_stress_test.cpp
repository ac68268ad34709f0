// Concurrent GETs, commits, direct writes and a subscriber on one element (run under TSan).
#include <gtest/gtest.h>

#include <atomic>
#include <nlohmann/json.hpp>

#include "rest_test_support.h"

namespace {

using namespace rest_test;
namespace ogm = ara::rest::ogm;

// A single writer commits counters 1 to 300 while four readers GET the same element and a poster
// writes its switch value. The counter only grows, so a reader that sees it fall has been given an
// older state.
TEST(RestStressTest, ConcurrentReadsAndCommits) {
    TempFolder dir{"tsro-rest"};
    const ReservedPort reserved;
    auto server = std::make_shared<teka::Server>("svc", dir.Write("conf.json", reserved.ConfigText()));
    auto service = ara::rest::MakeSharedPointer<Svc>();
    auto items = ara::rest::MakeSharedPointer<Items>();
    service->Add(items);
    server->Add(service);
    server->Start(false);
    const std::uint16_t port = server->GetPort();
    auto item = Item::Make("Stress");
    items->Add(item);
    const std::string path(item->GetUri().GetPath());

    SseReader subscriber(port, path);
    // Waited for before the writer starts, so that the subscription is in place for every commit,
    // the last included.
    ASSERT_TRUE(subscriber.WaitFor(": subscribed"));

    constexpr int kCommits = 300;
    std::atomic<bool> writing{true};
    std::atomic<int> badReads{0};
    std::thread writer([&] {
        for (int i = 1; i <= kCommits; ++i) {
            auto transaction = item->BeginTransaction(false);
            item->SetFieldValue<ogm::Int>("counter", i, false);
            item->SetFieldValue<ogm::String>("text", "value " + std::to_string(i), false);
            transaction->Commit();
            // At 50, 100 and so on up to 300 the element briefly leaves its collection, so
            // requests also race with its removal. This is why readers accept a 404.
            if (i % 50 == 0) {
                items->Remove(item->GetUuid());
                items->Add(item);
            }
        }
        writing = false;
    });
    std::vector<std::thread> readers;
    for (int r = 0; r < 4; ++r) {
        readers.emplace_back([&] {
            auto client = HttpClient(port);
            long last = 0;
            // At least 150 requests, and more for as long as the writer runs, so that reads
            // overlap all the commits.
            for (int n = 0; n < 150 || writing; ++n) {
                auto result = client.Get(path.c_str());
                if (!result || (result->status != 200 && result->status != 404)) {
                    ++badReads;
                    continue;
                }
                if (result->status != 200) continue;
                const auto json = nlohmann::json::parse(result->body, nullptr, false);
                const long counter = json.value("counter", 0L);
                // An equal counter is fine, as two reads may fall between the same commits.
                if (json.is_discarded() || counter < last) ++badReads;
                last = counter;
                if (n > 5000) break;
            }
        });
    }
    // Answers are ignored here, since a POST may also meet the element while it is removed.
    std::thread poster([&] {
        auto client = HttpClient(port);
        for (int n = 0; n < 50; ++n) {
            client.Post(path.c_str(), R"({"switchValue":"active"})", "application/json");
        }
    });
    writer.join();
    for (auto& reader : readers) reader.join();
    poster.join();
    EXPECT_EQ(badReads.load(), 0);
    EXPECT_TRUE(subscriber.WaitFor("\"counter\":" + std::to_string(kCommits)));
    // The posts carry only the switch value, so the counter must still be that of the last commit.
    EXPECT_EQ(item->GetFieldValue<ogm::Int>("counter"), kCommits);
    server->Stop(true);
}

}  // namespace
