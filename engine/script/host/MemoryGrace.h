#pragma once

#include <cstddef>

#include "script/vm/VmState.h"

namespace brivel {

// Lifts a state's memory cap while the host itself allocates outside any protected call (new
// threads, references, values it hands to scripts), where a refused allocation would abort the
// process instead of failing a script. Scripts still meet the cap.
class MemoryGrace {
public:
    explicit MemoryGrace(vm::VmState& state) : state_(state), limit_(state.memoryLimit()) { state_.setMemoryLimit(0); }
    ~MemoryGrace() { state_.setMemoryLimit(limit_); }
    MemoryGrace(const MemoryGrace&) = delete;
    MemoryGrace& operator=(const MemoryGrace&) = delete;

private:
    vm::VmState& state_;
    size_t limit_;
};

}  // namespace brivel
