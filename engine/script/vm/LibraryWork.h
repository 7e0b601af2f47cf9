#pragma once

// The work of library functions beyond bytes, elements and values (VmState.h), and how a function
// that counts its work in a loop charges it.

#include <cstddef>

#include "script/vm/VmState.h"

namespace brivel::vm {

// A call a library function makes (a comparison, a replacement, a callback, tostring).
inline constexpr size_t kCallWork = 64;
// A value written out through C's formatting: a conversion of string.format, a field of os.date.
inline constexpr size_t kConversionWork = 256;
// A walk over the stack: a frame LuaJIT steps over to find a level (it walks from the top for each
// level), and a frame read (its function, source and name looked up).
inline constexpr size_t kSteppedFrameWork = kStepWork / 2;
inline constexpr size_t kReadFrameWork = 16 * kStepWork;
// The values of a list that the call passing them is not charged for.
inline constexpr int kUnchargedValues = 8;

// Charges `count` values of a list, `units` each, when there are more than the call pays for.
inline void chargeValues(lua_State* L, int count, size_t units) {
    if (count > kUnchargedValues) chargeWork(L, static_cast<size_t>(count) * units);
}

// Work counted in a loop, charged a batch at a time (chargeWork is a call), and at once when the
// watch thread has found the deadline past. What an error leaves uncounted is less than a batch.
// Without a state (null) nothing is charged.
class WorkBatch {
public:
    explicit WorkBatch(lua_State* L) : L_(L), passed_(L != nullptr ? deadlinePassedFlag(L) : nullptr) {}
    WorkBatch(const WorkBatch&) = delete;
    WorkBatch& operator=(const WorkBatch&) = delete;

    void add(size_t units) {
        pending_ += units;
        if (pending_ >= kBatch) {
            flush();
        } else if (passed_ != nullptr && passed_->load(std::memory_order_relaxed)) {
            size_t pending = pending_;
            pending_ = 0;
            chargeWork(L_, pending);
        }
    }
    // Charges what is counted: before the function returns.
    void flush() {
        size_t units = pending_;
        pending_ = 0;
        if (units > 0 && L_ != nullptr) chargeWork(L_, units);
    }

private:
    static constexpr size_t kBatch = size_t{1} << 14;
    lua_State* L_;
    const std::atomic<bool>* passed_;
    size_t pending_ = 0;
};

}  // namespace brivel::vm
