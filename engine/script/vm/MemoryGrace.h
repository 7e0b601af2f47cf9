#pragma once

#include <cstddef>

#include "script/vm/VmState.h"

namespace brivel::vm {

// Lifts a state's memory cap while the host or the VM layer itself allocates outside the running
// script's protected calls (new threads, references, values it hands to scripts, what it reads of a
// thread it resumes), where a refused allocation would abort the process or unwind a script with a
// value it never had instead of failing it. Scripts still meet the cap.
class MemoryGrace {
public:
    explicit MemoryGrace(VmState& state) : state_(state), limit_(state.memoryLimit()) { state_.setMemoryLimit(0); }
    ~MemoryGrace() { state_.setMemoryLimit(limit_); }
    MemoryGrace(const MemoryGrace&) = delete;
    MemoryGrace& operator=(const MemoryGrace&) = delete;

private:
    VmState& state_;
    size_t limit_;
};

}  // namespace brivel::vm
