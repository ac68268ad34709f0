// The heap a thread of a REST test executable holds, as that executable's operator new and delete
// count it (heap_count.cpp replaces them; the sanitizers' allocators leave mallinfo2 nothing to
// read): each block at malloc_usable_size.
#ifndef TSRO_TESTS_PLATFORM_REST_HEAP_COUNT_H
#define TSRO_TESTS_PLATFORM_REST_HEAP_COUNT_H

namespace rest_test {

// Signed: a block may be freed on another thread than the one that took it.
long long HeapHeld() noexcept;
// The most this thread has held since ResetHeapPeak().
long long HeapPeak() noexcept;
void ResetHeapPeak() noexcept;

// The most heap `run` holds at once beyond what the thread held before.
template <typename Run>
long long PeakHeapOf(Run run) {
    const long long before = HeapHeld();
    ResetHeapPeak();
    run();
    return HeapPeak() - before;
}

}  // namespace rest_test

#endif  // TSRO_TESTS_PLATFORM_REST_HEAP_COUNT_H
