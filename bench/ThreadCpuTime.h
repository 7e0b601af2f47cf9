#pragma once
// The calling thread's CPU time, for benchmarks that report work apart from waiting (on another
// thread, the display or the GPU).

#include <time.h>

namespace brivel::bench {

inline double threadCpuSeconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

}  // namespace brivel::bench
