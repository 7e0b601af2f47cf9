#pragma once

// Script threads: creation with inherited data, status, resume (also with an error), yield checks.
// Functions that allocate may raise Lua errors (out of memory): call them from protected code or
// with the state's memory to spare.

#include <memory>

struct lua_State;
typedef int (*lua_CFunction)(lua_State* L);

namespace brivel::vm {

enum class ThreadStatus {
    Running,    // the thread asking
    Suspended,  // yielded, or made and not yet started
    Normal,     // active, resuming another thread
    Finished,   // ran to its end (or was reset)
    Errored,    // ended with an error
};

// As coroutine.status names them: "running", "suspended", "normal" or "dead".
const char* threadStatusName(ThreadStatus status);
ThreadStatus threadStatus(lua_State* L, lua_State* thread);

// Pushes a new thread onto L's stack and returns it. It shares L's globals and carries L's thread data.
lua_State* newThread(lua_State* L);

// Data of a thread, inherited by every thread it creates (coroutines included), kept alive while any
// thread that carries it lives. An empty pointer clears it.
void setThreadData(lua_State* thread, std::shared_ptr<void> data);
std::shared_ptr<void> threadData(lua_State* thread);
template <class T>
std::shared_ptr<T> threadDataAs(lua_State* thread) {
    return std::static_pointer_cast<T>(threadData(thread));
}

// Resumes `thread` with the `nargs` values on top of its stack. Returns 0 when it finished, 1
// (LUA_YIELD) when it yielded, an error code otherwise with the error value on top of its stack.
int resumeThread(lua_State* thread, int nargs);
// Resumes a yielded thread by raising the value on top of its stack at its yield point, where a
// protected call of the script can catch it. The yield point must be coroutine.yield or a function
// made by pushYieldingFunction. Results as resumeThread; a thread that has not yielded is not run
// and the answer is LUA_ERRRUN.
int resumeThreadWithError(lua_State* thread);

// Whether the running function of L may yield: not in the main thread, inside a metamethod, or
// below a C function other than pcall and xpcall (table.foreach and foreachi count as C functions,
// as in Luau).
bool isYieldable(lua_State* L);
// For C functions: `return yieldThread(L, n);` yields n results, or raises
// "attempt to yield across metamethod/C-call boundary".
int yieldThread(lua_State* L, int nresults);
// yieldThread for a C function that only its wrapper from pushYieldingFunction calls.
int yieldWrappedThread(lua_State* L, int nresults);
// Pushes a script-callable function for a C function that may yield, so that resumeThreadWithError
// can raise at its yield point.
void pushYieldingFunction(lua_State* L, lua_CFunction function);

// Resets a thread that is not running: empty stack, status Finished.
void resetThread(lua_State* L, lua_State* thread);

}  // namespace brivel::vm
