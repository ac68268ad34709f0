// The bound of the log: what one context may write to stderr, so that no peer that repeats an
// event without end can fill the disk. Each context has two token buckets of lines, one for the
// lines of the levels on by default (error, warn, info) and one for debug and verbose, which a
// user turns on for one context to follow every PDU. A line over its bucket is dropped and
// counted; the next line within budget is preceded by one warn line with the count (that line
// costs a token too, so that the rate stays as stated); a count that no line follows is written
// when the process exits. Fatal lines are never dropped; the error lines that end the process come
// from its main context (MAIN), which writes about 20 lines in a run and nothing a peer sends, so
// its budget is never spent.
#ifndef TSRO_PLATFORM_ARA_LOG_LINE_BUDGET_H
#define TSRO_PLATFORM_ARA_LOG_LINE_BUDGET_H

#include <algorithm>
#include <chrono>
#include <cstdint>

#include "ara/log/logging.h"

namespace ara::log::detail {

struct BucketSize {
    double burst;      // lines
    double perSecond;  // lines refilled per second, up to the burst
};

// Error, warn and info, counted in a run of the gateway: the busiest context (S2S) writes 72 lines
// at start-up, 50 at the loss of ChargingManagementExtendedSync (its defaults) and 10 at its find,
// about 100 when every consumed service is lost at once, and 1,570 at shut-down; the others below
// 300 in all (PDU: 178 at start-up, 90 at shut-down). Sustained, a context writes a few lines
// every 10 s (the monitoring's 10 s and 30 s lines) and one per Set that fails. A burst of 4,000
// holds a start-up, every loss, find and Set of the first minutes and a shut-down; 10 a second
// refills it. Under a flood a context writes 5 of its lines and 5 counts a second, about 150 kB a
// minute of S2S's 450-byte signature lines.
inline constexpr BucketSize kEventBudget{4000.0, 10.0};
// Debug and verbose, which a user turns on for one context to follow every PDU (the system tests'
// trace build turns them on for all): about 1,000 PDUs a second at most on the bus, a few lines
// each in the context that follows them, and rounds over every received I-PDU at once; the most
// at verbose in a run are S2S's 2,755 lines at start-up and TCP's 400 a second. The <1 MB a minute
// of a flood holds at the default level; with debug on, the user asked for every line up to this
// rate.
inline constexpr BucketSize kTraceBudget{20000.0, 5000.0};

class LineBudget final {
public:
    using Clock = std::chrono::steady_clock;

    struct Verdict {
        bool write;                   // the line goes out
        std::uint64_t reportDropped;  // > 0: first the warn line with this count
    };

    // Not thread-safe: the output's mutex guards every budget.
    Verdict Admit(LogLevel level, Clock::time_point now) noexcept {
        if (level == LogLevel::kFatal) {
            return Verdict{true, TakeDropped()};
        }
        const bool trace = level == LogLevel::kDebug || level == LogLevel::kVerbose;
        Bucket& bucket = trace ? m_Trace : m_Event;
        bucket.Refill(trace ? kTraceBudget : kEventBudget, now);
        const double need = m_Dropped > 0 ? 2.0 : 1.0;
        if (bucket.tokens < need) {
            ++m_Dropped;
            return Verdict{false, 0};
        }
        bucket.tokens -= need;
        return Verdict{true, TakeDropped()};
    }

    // The count not yet reported, taken: for the end of the run, when no line follows to carry it.
    std::uint64_t TakePending() noexcept { return TakeDropped(); }

private:
    struct Bucket {
        double tokens{0.0};
        Clock::time_point last{};
        bool started{false};

        void Refill(const BucketSize& size, Clock::time_point now) noexcept {
            if (!started) {
                started = true;
                tokens = size.burst;
                last = now;
            } else if (now > last) {
                tokens =
                    std::min(size.burst, tokens + std::chrono::duration<double>(now - last).count() * size.perSecond);
                last = now;
            }
        }
    };

    std::uint64_t TakeDropped() noexcept {
        const std::uint64_t dropped = m_Dropped;
        m_Dropped = 0;
        return dropped;
    }

    Bucket m_Event;
    Bucket m_Trace;
    std::uint64_t m_Dropped{0};
};

}  // namespace ara::log::detail

#endif  // TSRO_PLATFORM_ARA_LOG_LINE_BUDGET_H
