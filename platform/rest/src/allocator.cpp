/*
 * Holds the process-wide default allocator in an atomic pointer, at first one over aligned
 * operator new and delete.
 */
#include "ara/rest/allocator.h"

#include <atomic>

namespace ara::rest {
namespace {

class NewDeleteAllocator final : public Allocator {
public:
    void* Allocate(std::size_t size, std::size_t alignment) noexcept override {
        // Gives nullptr when memory runs out, since nothing may throw out of a noexcept method.
        return ::operator new (size, std::align_val_t{alignment}, std::nothrow);
    }
    // The alignment must be the one the block was allocated with.
    void Deallocate(void* pointer, std::size_t, std::size_t alignment) noexcept override {
        ::operator delete (pointer, std::align_val_t{alignment});
    }
};

NewDeleteAllocator g_NewDelete;
std::atomic<Allocator*> g_Default{&g_NewDelete};

}  // namespace

Allocator* GetDefaultAllocator() noexcept { return g_Default.load(); }

// Returns the allocator it replaces, which is not destroyed; a nullptr is stored as given.
Allocator* SetDefaultAllocator(Allocator* allocator) noexcept { return g_Default.exchange(allocator); }

}  // namespace ara::rest
