// This executable's operator new and delete, counting each thread's heap (heap_count.h).
#include "heap_count.h"

#include <malloc.h>

#include <algorithm>
#include <cstdlib>
#include <new>

namespace rest_test {
namespace {

thread_local long long t_Held = 0;
thread_local long long t_Peak = 0;

void* Counted(void* p) noexcept {
    if (p != nullptr) {
        t_Held += static_cast<long long>(malloc_usable_size(p));
        t_Peak = std::max(t_Peak, t_Held);
    }
    return p;
}

void Release(void* p) noexcept {
    if (p != nullptr) t_Held -= static_cast<long long>(malloc_usable_size(p));
    std::free(p);
}

}  // namespace

long long HeapHeld() noexcept { return t_Held; }
long long HeapPeak() noexcept { return t_Peak; }
void ResetHeapPeak() noexcept { t_Peak = t_Held; }

}  // namespace rest_test

// Every form that pairs with malloc and free is replaced, so that no block of ours meets a
// sanitizer's delete.
void* operator new(std::size_t size) {
    if (void* p = rest_test::Counted(std::malloc(size == 0 ? 1 : size))) return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t size) { return ::operator new(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    return rest_test::Counted(std::malloc(size == 0 ? 1 : size));
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
    return rest_test::Counted(std::malloc(size == 0 ? 1 : size));
}
void operator delete(void* p) noexcept { rest_test::Release(p); }
void operator delete[](void* p) noexcept { rest_test::Release(p); }
void operator delete(void* p, std::size_t) noexcept { rest_test::Release(p); }
void operator delete[](void* p, std::size_t) noexcept { rest_test::Release(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { rest_test::Release(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { rest_test::Release(p); }
