// The machine's floor under the gateway's idle figure: a process that does nothing but sleep 10 ms
// at a time, as the main loop does between its passes. On a virtual machine a wake-up can cost
// far more than the work of a pass, so the idle figure is only read against this one.
// Usage: sleep_floor [SECONDS]   (default 20); prints "floor_pct=P wakeups=N" (CPU in % of a core)
#include <time.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

namespace {

double CpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

double WallSeconds() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

}  // namespace

int main(int argc, char** argv) {
    const double seconds = argc > 1 ? std::atof(argv[1]) : 20.0;
    if (!(seconds > 0.0)) {
        std::fprintf(stderr, "usage: sleep_floor [SECONDS]\n");
        return 2;
    }
    const double c0 = CpuSeconds();
    const double t0 = WallSeconds();
    long wakeups = 0;
    while (WallSeconds() - t0 < seconds) {
        timespec request{0, 10000000};
        timespec remaining{};
        while (nanosleep(&request, &remaining) != 0 && errno == EINTR) {
            request = remaining;
        }
        ++wakeups;
    }
    const double wall = WallSeconds() - t0;
    std::printf("floor_pct=%.3f wakeups=%ld\n", 100.0 * (CpuSeconds() - c0) / wall, wakeups);
    return 0;
}
