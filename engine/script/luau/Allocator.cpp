#include "script/luau/Allocator.h"

#include <cstdlib>

namespace brivel::luau {

namespace {
constexpr size_t kPageSize = 64 * 1024;
constexpr size_t kHeader = (sizeof(void*) * 2 + 7) & ~size_t(7);
} // namespace

Allocator::~Allocator() {
    while (pages_) {
        Page* next = pages_->next;
        std::free(pages_);
        pages_ = next;
    }
}

void* Allocator::allocateSlow(size_t size) {
    size_t pageSize = size + kHeader > kPageSize ? size + kHeader : kPageSize;
    auto* page = static_cast<Page*>(std::malloc(pageSize));
    if (!page)
        throw std::bad_alloc();
    page->size = pageSize;
    reserved_ += pageSize;
    char* data = reinterpret_cast<char*>(page) + kHeader;
    if (size + kHeader > kPageSize) {
        // A large block gets its own page behind the current one so the current page keeps its room.
        if (pages_) {
            page->next = pages_->next;
            pages_->next = page;
        } else {
            page->next = nullptr;
            pages_ = page;
            cursor_ = limit_ = data + size;
        }
        return data;
    }
    page->next = pages_;
    pages_ = page;
    cursor_ = data + size;
    limit_ = reinterpret_cast<char*>(page) + pageSize;
    return data;
}

} // namespace brivel::luau
