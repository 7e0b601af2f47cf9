#include "platform/Prefault.h"

#include <sys/mman.h>

#include <cstdint>

namespace brivel {
namespace {

constexpr std::uintptr_t kPage = 4096;
constexpr std::uintptr_t kHugePage = 2u << 20;
constexpr std::size_t kSmallest = 256u << 10;  // below this, the calls cost about what they save

std::uintptr_t roundUp(std::uintptr_t value, std::uintptr_t to) { return (value + to - 1) & ~(to - 1); }
std::uintptr_t roundDown(std::uintptr_t value, std::uintptr_t to) { return value & ~(to - 1); }

void advise(std::uintptr_t begin, std::uintptr_t end, int advice) {
    if (end > begin) ::madvise(reinterpret_cast<void*>(begin), end - begin, advice);
}

}  // namespace

void prefaultForWriting(void* data, std::size_t size) {
    if (size < kSmallest) return;
    const auto begin = reinterpret_cast<std::uintptr_t>(data);
    const auto end = begin + size;
    // Only pages wholly inside the range: the neighbours may belong to someone else's allocation.
    advise(roundUp(begin, kHugePage), roundDown(end, kHugePage), MADV_HUGEPAGE);
#ifdef MADV_POPULATE_WRITE
    advise(roundUp(begin, kPage), roundDown(end, kPage), MADV_POPULATE_WRITE);
#endif
}

}  // namespace brivel
