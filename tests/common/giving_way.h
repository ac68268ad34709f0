// Forcing which of two threads takes a lock next, without rounds: a thread that gives way (the
// idle scheduling policy) is preempted by any other thread that wakes on its CPU, so that when it
// lets a lock go, the waiter it wakes takes the lock before it goes on. Both threads run on the
// same CPU for that (Pin_to_cpu on each, with one CPU chosen before either starts).
#ifndef TSRO_TESTS_COMMON_GIVING_WAY_H
#define TSRO_TESTS_COMMON_GIVING_WAY_H

#include <pthread.h>
#include <sched.h>

namespace test_common {

// The first CPU this thread may run on (threads started from it inherit the set); -1 when unknown.
inline int First_allowed_cpu() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (pthread_getaffinity_np(pthread_self(), sizeof(set), &set) != 0) return -1;
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
        if (CPU_ISSET(cpu, &set)) return cpu;
    }
    return -1;
}

// The calling thread runs on `cpu` only; false when refused.
inline bool Pin_to_cpu(int cpu) {
    if (cpu < 0) return false;
    cpu_set_t set;
    CPU_ZERO(&set);
    CPU_SET(cpu, &set);
    return pthread_setaffinity_np(pthread_self(), sizeof(set), &set) == 0;
}

// The calling thread gives way to every other thread of its CPU from now on; an unprivileged
// thread cannot take this back, so give it a thread of its own. False when refused.
inline bool Give_way() {
    sched_param none{};
    return pthread_setschedparam(pthread_self(), SCHED_IDLE, &none) == 0;
}

}  // namespace test_common

#endif  // TSRO_TESTS_COMMON_GIVING_WAY_H
