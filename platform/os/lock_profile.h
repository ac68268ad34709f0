// Hold and wait times of one watched mutex, by holder: a measuring aid of the profiling bench
// build (CMake option TSRO_LOCK_PROFILE), where the mutex calls of the whole process are routed
// through the profile by the linker. In every other build a holder label is an empty object and
// WatchLock does nothing, so the labels cost nothing.
//
// A thread names the work it is about to do under the mutex with a LockHolder for that scope;
// an acquisition by a thread without a label counts as "unlabelled". SIGUSR1 makes the profile
// write what it gathered since the last report to stderr, one "lockprofile ..." line per holder,
// and start afresh.
#ifndef TSRO_PLATFORM_OS_LOCK_PROFILE_H
#define TSRO_PLATFORM_OS_LOCK_PROFILE_H

#include <cstdint>
#include <mutex>

namespace tsro::os {

#if defined(TSRO_LOCK_PROFILE)

class LockHolder final {
public:
    // `name` must stay valid for the scope; `number` tells apart holders of one name (a PDU id).
    explicit LockHolder(const char* name, std::uint32_t number = 0) noexcept;
    ~LockHolder();
    LockHolder(const LockHolder&) = delete;
    LockHolder& operator=(const LockHolder&) = delete;

    // Counts units of work done under the current hold of the calling thread (datagrams).
    static void CountUnits(std::uint32_t units) noexcept;

    struct Label {
        const char* name;
        std::uint32_t number;
        std::uint64_t units;
    };

private:
    Label m_Label;
    Label* m_Previous;
};

// Starts watching `mutex` (once per process) and installs the SIGUSR1 report.
void WatchLock(std::mutex& mutex) noexcept;

#else

class LockHolder final {
public:
    explicit constexpr LockHolder(const char* /*name*/, std::uint32_t /*number*/ = 0) noexcept {}
    ~LockHolder() {}
    LockHolder(const LockHolder&) = delete;
    LockHolder& operator=(const LockHolder&) = delete;
    static constexpr void CountUnits(std::uint32_t /*units*/) noexcept {}
};

inline void WatchLock(std::mutex& /*mutex*/) noexcept {}

#endif

}  // namespace tsro::os

#endif  // TSRO_PLATFORM_OS_LOCK_PROFILE_H
