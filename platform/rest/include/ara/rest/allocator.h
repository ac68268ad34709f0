// Allocators of the REST common library: the process's default allocator, a standard allocator
// adapter over it and the shared-pointer factory that every server, node and element is made with.
#ifndef TSRO_PLATFORM_ARA_REST_ALLOCATOR_H
#define TSRO_PLATFORM_ARA_REST_ALLOCATOR_H

#include <cstddef>
#include <limits>
#include <memory>
#include <new>
#include <utility>

#include "ara/rest/exception.h"

namespace ara::rest {

class Allocator {
public:
    virtual ~Allocator() = default;
    // nullptr when no memory is left.
    virtual void* Allocate(std::size_t size, std::size_t alignment) noexcept = 0;
    virtual void Deallocate(void* pointer, std::size_t size, std::size_t alignment) noexcept = 0;
};

// The allocator of the process; nullptr when there is none.
Allocator* GetDefaultAllocator() noexcept;

// Test seam: installs `allocator` (nullptr: none) as the default and returns the previous one.
Allocator* SetDefaultAllocator(Allocator* allocator) noexcept;

// Standard allocator over an ara::rest::Allocator, for the library's containers.
template <typename T>
class StdAllocator {
public:
    using value_type = T;

    StdAllocator() noexcept : m_Allocator(GetDefaultAllocator()) {}
    explicit StdAllocator(Allocator* allocator) noexcept : m_Allocator(allocator) {}
    template <typename U>
    StdAllocator(const StdAllocator<U>& other) noexcept : m_Allocator(other.GetAllocator()) {}

    T* allocate(std::size_t count) {
        if (m_Allocator == nullptr) {
            throw LogicException("Adapter has no allocator");
        }
        if (count > std::numeric_limits<std::size_t>::max() / sizeof(T)) {
            throw std::bad_array_new_length();
        }
        void* memory = m_Allocator->Allocate(count * sizeof(T), alignof(T));
        if (memory == nullptr) {
            throw std::bad_alloc();
        }
        return static_cast<T*>(memory);
    }

    void deallocate(T* pointer, std::size_t count) noexcept {
        m_Allocator->Deallocate(pointer, count * sizeof(T), alignof(T));
    }

    Allocator* GetAllocator() const noexcept { return m_Allocator; }

    template <typename U>
    bool operator==(const StdAllocator<U>& other) const noexcept {
        return m_Allocator == other.GetAllocator();
    }

private:
    Allocator* m_Allocator;
};

// Makes a T from the default allocator. Throws LogicException "Adapter has no allocator" when
// there is none; yields an empty pointer when the allocator gives no memory.
template <typename T, typename... Args>
std::shared_ptr<T> MakeSharedPointer(Args&&... args) {
    Allocator* allocator = GetDefaultAllocator();
    if (allocator == nullptr) {
        throw LogicException("Adapter has no allocator");
    }
    try {
        return std::allocate_shared<T>(StdAllocator<T>(allocator), std::forward<Args>(args)...);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

}  // namespace ara::rest

#endif  // TSRO_PLATFORM_ARA_REST_ALLOCATOR_H
