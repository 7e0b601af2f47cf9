#pragma once
// Work that one project operation runs beside itself on a thread of its own, never outliving it.

#include <future>
#include <system_error>

namespace studio {

// Starts `work` on a new thread; the future's get() gives its result or rethrows its exception,
// and destroying the future waits for it. When no thread can be started, the work runs inside
// get() instead.
template <typename Work>
auto runBeside(Work work) -> std::future<decltype(work())> {
    try {
        return std::async(std::launch::async, work);
    } catch (const std::system_error&) {
        return std::async(std::launch::deferred, work);
    }
}

}  // namespace studio
