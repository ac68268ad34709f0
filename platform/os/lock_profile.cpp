// The profiling build links every pthread_mutex_lock/trylock/unlock of the process to the
// wrappers below (ld --wrap, see platform/CMakeLists.txt). They time the watched mutex only and
// pass every other mutex straight on. All profile state that acquisitions write is guarded by
// the watched mutex itself: it is written between the real lock and the real unlock.
#include "os/lock_profile.h"

#include <pthread.h>
#include <semaphore.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

// ld resolves the __real_ names to the library's own functions; the plain names would lead the
// wrappers back into themselves.
extern "C" int __real_pthread_mutex_lock(pthread_mutex_t* mutex);
extern "C" int __real_pthread_mutex_trylock(pthread_mutex_t* mutex);
extern "C" int __real_pthread_mutex_unlock(pthread_mutex_t* mutex);

namespace tsro::os {
namespace {

// Log-linear buckets: exact below 16 ns, then 16 per power of two (at most 6 % wide).
constexpr std::size_t kBuckets = 38 * 16;
constexpr std::size_t kSlots = 48;
constexpr std::size_t kNameBytes = 64;

// Maps a time to its bucket by its highest set bit and the four bits below it. 100 ns has top 6
// and sub (100 >> 2) & 15 = 9, so index 3 * 16 + 9 = 57. Negative times go to bucket 0, and times
// of 2^41 ns or more share the last one.
std::size_t Bucket(std::int64_t ns) {
    if (ns < 16) return ns < 0 ? 0u : static_cast<std::size_t>(ns);
    const auto value = static_cast<std::uint64_t>(ns);
    const int top = 63 - std::countl_zero(value);  // >= 4
    const auto sub = static_cast<std::size_t>((value >> (top - 4)) & 15u);
    const std::size_t index = static_cast<std::size_t>(top - 3) * 16u + sub;
    return index < kBuckets ? index : kBuckets - 1;
}

// The largest time that falls into bucket `index`.
double BucketUpperUs(std::size_t index) {
    if (index < 16) return static_cast<double>(index) / 1000.0;
    const std::size_t top = index / 16 + 3;
    const std::uint64_t sub = index % 16;
    // Reverses Bucket: index 57 gives top 6 and sub 9, so (26 << 2) - 1 = 103 ns, the end of the
    // range 100 to 103.
    return static_cast<double>(((16u + sub + 1u) << (top - 4)) - 1u) / 1000.0;
}

struct Histogram {
    std::array<std::uint32_t, kBuckets> counts{};
    std::int64_t maxNs = 0;
    void Add(std::int64_t ns) {
        ++counts[Bucket(ns)];
        if (ns > maxNs) maxNs = ns;
    }
    // Walks the buckets until they cover the sample of the wanted rank: q = 0.99 of 100 samples is
    // rank 99. `total` must be the number of Add calls. The bucket's upper end is capped at the
    // largest sample, so a percentile cannot exceed the maximum.
    double PercentileUs(std::uint64_t total, double q) const {
        if (total == 0) return 0.0;
        const auto rank = static_cast<std::uint64_t>(q * static_cast<double>(total - 1)) + 1u;
        std::uint64_t seen = 0;
        for (std::size_t i = 0; i < kBuckets; ++i) {
            seen += counts[i];
            if (seen >= rank) return std::min(BucketUpperUs(i), static_cast<double>(maxNs) / 1000.0);
        }
        return static_cast<double>(maxNs) / 1000.0;
    }
};

// Each recorded hold adds one sample to both histograms, so `holds` is the total for either.
struct Slot {
    const char* key = nullptr;
    char name[kNameBytes] = {};
    std::uint32_t number = 0;
    std::uint64_t holds = 0;
    std::uint64_t units = 0;
    std::int64_t totalHoldNs = 0;
    Histogram hold;
    Histogram wait;
};

struct Profile {
    std::array<Slot, kSlots> slots;
    std::size_t used = 0;
    std::int64_t sinceNs = 0;
};

// The acquisition in progress.
struct Hold {
    const LockHolder::Label* holder = nullptr;
    // A label may span several acquisitions while its count keeps growing; the difference at
    // unlock is the work of this hold alone. With 5 units at lock and 8 at unlock, the slot gains
    // 3.
    std::uint64_t unitsAtLock = 0;
    std::int64_t acquiredNs = 0;
    std::int64_t waitNs = 0;
    bool valid = false;  // false for a hold that began before the watching
};

std::atomic<pthread_mutex_t*> g_Watched{nullptr};
Profile* g_Profile = nullptr;  // guarded by the watched mutex (set before watching starts)
Hold g_Hold;                   // guarded by the watched mutex
thread_local LockHolder::Label* t_Holder = nullptr;
LockHolder::Label g_Reporter{"profile report", 0, 0};  // not recorded
sem_t g_ReportRequest;

std::int64_t NowNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Finds a holder's slot by number and name, or opens a new one. The 48th slot opened is named
// "other holders" and also takes later holders that match no earlier slot; it keeps the number of
// the first one put there.
Slot& SlotOf(Profile& profile, const LockHolder::Label* holder) {
    const char* const name = holder != nullptr ? holder->name : "unlabelled";
    const std::uint32_t number = holder != nullptr ? holder->number : 0u;
    for (std::size_t i = 0; i < profile.used; ++i) {
        Slot& slot = profile.slots[i];
        // The stored name is cut to 63 characters, so no more are compared; equal text at
        // different addresses shares a slot.
        if (slot.number == number && (slot.key == name || std::strncmp(slot.name, name, kNameBytes - 1) == 0)) {
            return slot;
        }
    }
    if (profile.used == kSlots) return profile.slots[kSlots - 1];  // the last one takes the rest
    Slot& slot = profile.slots[profile.used++];
    // Report only sets `used` back to 0, so the slot may still hold figures of an earlier
    // interval.
    slot = Slot{};
    slot.key = name;
    slot.number = number;
    std::snprintf(slot.name, sizeof slot.name, "%s", profile.used == kSlots ? "other holders" : name);
    return slot;
}

void Record(std::int64_t releasedNs) {
    if (!g_Hold.valid || g_Hold.holder == &g_Reporter || g_Profile == nullptr) return;
    g_Hold.valid = false;
    Slot& slot = SlotOf(*g_Profile, g_Hold.holder);
    const std::int64_t held = releasedNs - g_Hold.acquiredNs;
    ++slot.holds;
    if (g_Hold.holder != nullptr) slot.units += g_Hold.holder->units - g_Hold.unitsAtLock;
    slot.totalHoldNs += held;
    slot.hold.Add(held);
    slot.wait.Add(g_Hold.waitNs);
}

// Called with the mutex just taken, so g_Hold is free to overwrite. The label is fixed here and
// read again at unlock, so it must outlive the hold.
void Acquired(std::int64_t askedNs) {
    const std::int64_t now = NowNs();
    g_Hold.holder = t_Holder;
    g_Hold.unitsAtLock = t_Holder != nullptr ? t_Holder->units : 0u;
    g_Hold.acquiredNs = now;
    g_Hold.waitNs = now - askedNs;
    g_Hold.valid = true;
}

void WriteLine(const char* text, int length) {
    if (length <= 0) return;
    const auto bytes = static_cast<std::size_t>(std::min(length, 1023));
    (void)::write(STDERR_FILENO, text, bytes);
}

// Takes what was gathered (under the watched mutex) and writes it outside the mutex.
void Report(std::mutex& watched) {
    // Allocated before locking, so that other threads wait only for the copying.
    auto copy = std::make_unique<Profile>();
    const std::int64_t now = NowNs();
    {
        LockHolder::Label* const previous = t_Holder;
        // The lock below passes through the wrapper too; under this label Record skips it, which
        // keeps the report out of its own figures.
        t_Holder = &g_Reporter;
        std::lock_guard<std::mutex> const lock(watched);
        copy->used = g_Profile->used;
        copy->sinceNs = g_Profile->sinceNs;
        for (std::size_t i = 0; i < copy->used; ++i) copy->slots[i] = g_Profile->slots[i];
        g_Profile->used = 0;
        g_Profile->sinceNs = now;
        t_Holder = previous;
    }
    char line[1024];
    WriteLine(line, std::snprintf(line, sizeof line, "lockprofile begin interval_s=%.3f holders=%zu\n",
                                  static_cast<double>(now - copy->sinceNs) / 1e9, copy->used));
    for (std::size_t i = 0; i < copy->used; ++i) {
        const Slot& s = copy->slots[i];
        WriteLine(line, std::snprintf(line, sizeof line,
                                      "lockprofile holder=\"%s\" number=%u holds=%llu units=%llu hold_p50_us=%.1f "
                                      "hold_p99_us=%.1f hold_max_us=%.1f hold_total_ms=%.1f wait_p50_us=%.1f "
                                      "wait_p99_us=%.1f wait_max_us=%.1f\n",
                                      s.name, s.number, static_cast<unsigned long long>(s.holds),
                                      static_cast<unsigned long long>(s.units), s.hold.PercentileUs(s.holds, 0.50),
                                      s.hold.PercentileUs(s.holds, 0.99), static_cast<double>(s.hold.maxNs) / 1000.0,
                                      static_cast<double>(s.totalHoldNs) / 1e6, s.wait.PercentileUs(s.holds, 0.50),
                                      s.wait.PercentileUs(s.holds, 0.99), static_cast<double>(s.wait.maxNs) / 1000.0));
    }
    WriteLine(line, std::snprintf(line, sizeof line, "lockprofile end\n"));
}

// Only posts, since sem_post may be called from a signal handler while locking and formatting may
// not; the report thread does the rest.
void OnReportSignal(int) { (void)::sem_post(&g_ReportRequest); }

}  // namespace

// Labels nest: the constructor remembers the thread's current label and the destructor puts it
// back, so they must end in reverse order on the thread that made them.
LockHolder::LockHolder(const char* name, std::uint32_t number) noexcept
    : m_Label{name, number, 0}, m_Previous(t_Holder) {
    t_Holder = &m_Label;
}

LockHolder::~LockHolder() { t_Holder = m_Previous; }

void LockHolder::CountUnits(std::uint32_t units) noexcept {
    // Goes to the thread's innermost label; without one the units are dropped.
    if (t_Holder != nullptr) t_Holder->units += units;
}

// Only the first call takes effect, even if a later one names another mutex. The detached thread
// keeps a reference to the mutex, which must therefore live as long as the process.
void WatchLock(std::mutex& mutex) noexcept {
    static std::once_flag once;
    std::call_once(once, [&mutex] {
        g_Profile = new Profile();  // lives as long as the process
        g_Profile->sinceNs = NowNs();
        (void)::sem_init(&g_ReportRequest, 0, 0);
        struct sigaction action {};
        action.sa_handler = OnReportSignal;
        action.sa_flags = SA_RESTART;
        (void)::sigaction(SIGUSR1, &action, nullptr);
        try {
            std::thread([&mutex] {
                for (;;) {
                    if (::sem_wait(&g_ReportRequest) == 0) Report(mutex);
                }
            }).detach();
        } catch (...) {
            return;  // no report thread: nothing is watched
        }
        char line[128];
        WriteLine(line, std::snprintf(line, sizeof line, "lockprofile watching the stack mutex (SIGUSR1 reports)\n"));
        // Comes last: once the pointer is set, the wrappers start recording and need g_Profile.
        // Until then it is null, which matches no mutex, and the calls pass straight on.
        g_Watched.store(mutex.native_handle(), std::memory_order_release);
    });
}

}  // namespace tsro::os

using tsro::os::g_Watched;

extern "C" int __wrap_pthread_mutex_lock(pthread_mutex_t* mutex) {
    if (mutex != g_Watched.load(std::memory_order_relaxed)) return __real_pthread_mutex_lock(mutex);
    const std::int64_t asked = tsro::os::NowNs();
    const int result = __real_pthread_mutex_lock(mutex);
    if (result == 0) tsro::os::Acquired(asked);
    return result;
}

extern "C" int __wrap_pthread_mutex_trylock(pthread_mutex_t* mutex) {
    if (mutex != g_Watched.load(std::memory_order_relaxed)) return __real_pthread_mutex_trylock(mutex);
    const std::int64_t asked = tsro::os::NowNs();
    const int result = __real_pthread_mutex_trylock(mutex);
    // After a failed attempt g_Hold describes another thread's hold and must not be touched.
    if (result == 0) tsro::os::Acquired(asked);
    return result;
}

extern "C" int __wrap_pthread_mutex_unlock(pthread_mutex_t* mutex) {
    // Recorded while the mutex is still held, for after the real unlock g_Hold belongs to the next
    // holder. The time is read first, so the reported hold leaves out the recording itself.
    if (mutex == g_Watched.load(std::memory_order_relaxed)) tsro::os::Record(tsro::os::NowNs());
    return __real_pthread_mutex_unlock(mutex);
}
