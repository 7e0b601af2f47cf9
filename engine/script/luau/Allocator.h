#pragma once

#include <cstddef>
#include <new>
#include <type_traits>
#include <utility>

namespace brivel::luau {

// Arena for syntax tree nodes and their strings: allocation is a pointer bump, everything is freed
// at once when the allocator dies. Only trivially destructible objects live here.
class Allocator {
public:
    Allocator() = default;
    ~Allocator();
    Allocator(const Allocator&) = delete;
    Allocator& operator=(const Allocator&) = delete;

    // Returns size bytes aligned to 8; never null (throws std::bad_alloc like operator new).
    void* allocate(size_t size) {
        size = (size + 7) & ~size_t(7);
        if (size_t(limit_ - cursor_) < size)
            return allocateSlow(size);
        void* result = cursor_;
        cursor_ += size;
        return result;
    }

    template <class T, class... Args>
    T* alloc(Args&&... args) {
        static_assert(std::is_trivially_destructible_v<T>, "arena objects are never destroyed");
        return new (allocate(sizeof(T))) T(std::forward<Args>(args)...);
    }

    // Bytes reserved from the system so far (pages included).
    size_t bytesReserved() const { return reserved_; }

private:
    struct Page {
        Page* next;
        size_t size;
    };
    void* allocateSlow(size_t size);

    Page* pages_ = nullptr;
    char* cursor_ = nullptr;
    char* limit_ = nullptr;
    size_t reserved_ = 0;
};

} // namespace brivel::luau
