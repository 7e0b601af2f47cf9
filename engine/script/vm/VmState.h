#pragma once
// How the deadline and the memory cap hold, and what they cost: docs/script-vm.md.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>

struct lua_State;

namespace brivel::vm {

struct VmInternals;

// The memory cap of a state unless its embedder sets another.
inline constexpr size_t kDefaultMemoryLimit = size_t{1} << 30;

// How far past its cap a state may hold memory for a moment: an instruction of interpreted code may
// take up to this much more, and the next one collects the garbage and checks the cap again.
inline constexpr size_t kMemoryPastCap = size_t{1} << 20;

// Settings of a new state.
struct VmOptions {
    size_t memoryLimit = kDefaultMemoryLimit;  // bytes the state may hold; 0 means no limit
};

// One sandboxed LuaJIT state carrying the Luau standard library. Owns the lua_State; not movable,
// since the allocator and the per-state data point back at it. Single-threaded.
class VmState {
public:
    // Throws std::runtime_error "cannot create the Luau state" when the state cannot be made.
    explicit VmState(const VmOptions& options = {});
    ~VmState();
    VmState(const VmState&) = delete;
    VmState& operator=(const VmState&) = delete;

    // The main thread of the state.
    lua_State* main() const { return main_; }
    // The state that owns any thread L of it.
    static VmState* from(lua_State* L);

    // Memory held by the state, and the cap above which allocations fail ("not enough memory").
    size_t memoryUsed() const { return used_; }
    size_t memoryLimit() const { return limit_; }
    void setMemoryLimit(size_t bytes) { limit_ = bytes; }
    // Bytes the state may still take before its cap (SIZE_MAX without one).
    size_t memoryRoom() const { return limit_ == 0 ? SIZE_MAX : limit_ > used_ ? limit_ - used_ : 0; }
    // Whether the state holds no more than its cap (always, without one).
    bool withinCap() const { return limit_ == 0 || used_ <= limit_; }
    // A full collection, run from the thread L; also sets when the allocator next asks for one.
    // Answers whether the state then holds no more than its cap. Not from inside an allocation.
    bool collect(lua_State* L);

    // For tests: a collection asked for near the cap, as the allocator leaves it for compiled code
    // before that code reaches the next instruction's hook: it runs at the next check of the
    // lowered code or of a library function that can run one.
    void askForCollectionForTesting();

    // Where `print` writes each line (without the line break). Default: standard output.
    void setPrintSink(std::function<void(std::string_view line)> sink);

    // The execution deadline: after `seconds` of steady-clock time the running script gets "Script
    // timeout: exhausted allowed execution time" at its next instruction, at the next trace start or
    // loop pass of compiled code, or as a library function or binding checks it, and the deadline is
    // re-armed for another `seconds`; after a second timeout in one arming, every later check and
    // every instruction the script would run raises at once until the next arming. Disarmed, nothing
    // raises. Arm it on the thread that runs the state: the watch thread interrupts that thread.
    void armDeadline(double seconds);
    void disarmDeadline();
    bool deadlineArmed() const;

    // An opaque pointer for the embedding host (its own `from`).
    void setHostData(void* data) { hostData_ = data; }
    void* hostData() const { return hostData_; }

    VmInternals& internals() { return *internals_; }

private:
    static void* allocate(void* ud, void* block, size_t oldSize, size_t newSize);
    [[gnu::noinline]] void* allocateBlock(void* block, size_t oldSize, size_t newSize);
    void close();
    void restoreBudget();
    void askForCollection();
    void collectAtNextCheck();
    void collectAtNextInstruction();
    bool grantPastCap(size_t wouldHold);
    [[gnu::cold, gnu::noinline]] bool refuseAllocation(size_t wouldHold);
    static int cycleEnded(lua_State* L);
    void markNextCycle(lua_State* L);
    void paceCollections();
    void startWatch();

    // LuaJIT's own allocator, which every allocation goes through after the cap check.
    void* (*baseAllocate_)(void*, void*, size_t, size_t) = nullptr;
    void* baseAllocatorData_ = nullptr;
    size_t used_ = 0;
    size_t limit_ = 0;
    size_t collectAt_ = 0;  // memory held at which the allocator asks for a collection
    uint64_t cycles_ = 0;   // collection cycles run
    bool refusedSinceCollection_ = false;
    int collecting_ = 0;  // collections in progress (collect), which nothing refuses
    bool closing_ = false;
    void* hostData_ = nullptr;
    lua_State* main_ = nullptr;
    std::unique_ptr<VmInternals> internals_;
};

// The deadline check for an embedder's C work that grows with its input: raises "Script timeout:
// exhausted allowed execution time" at the calling script's line once the armed deadline has
// passed. Reads the clock; call it only from a C function a script called.
int budgetTick(lua_State* L);

// Work is counted in units of about a nanosecond of the slowest work of its kind: a byte read,
// copied, hashed or compared; an element or value moved, looked at or converted (kStepWork); a
// value passed along in a list of arguments or results (kValueWork). The clock is read each time
// the work charged since the last reading reaches kWorkPerClockRead, however many calls it took, and
// at once when the watch thread has found the deadline past.
inline constexpr size_t kByteWork = 1;
inline constexpr size_t kStepWork = 16;
inline constexpr size_t kValueWork = 2;
inline constexpr size_t kWorkPerClockRead = size_t{1} << 26;

// Work at once of this many bytes or elements is large: library functions make room for a text this
// long before LuaJIT builds it.
inline constexpr size_t kLargeWork = size_t{1} << 16;

// The flag the watch thread raises once the state's deadline has passed.
const std::atomic<bool>* deadlinePassedFlag(lua_State* L);

// Charges `units` of work done (or about to be done) by a library function, an operator's helper or
// a binding, and reads the clock once the work charged since the last reading reaches
// kWorkPerClockRead: may raise the timeout, as budgetTick does. Call it only from a C function a
// script called.
void chargeWork(lua_State* L, size_t units);

// The work of one call done in pieces (texts packed, printed or formatted one by one, a walk over the
// tree), charged piece by piece as chargeWork charges it (which is a meter of one piece), without
// finding the state for each piece.
class WorkMeter {
public:
    explicit WorkMeter(lua_State* L);
    void add(size_t units) {
        *work_ += units;
        if (*work_ >= kWorkPerClockRead || passed_->load(std::memory_order_relaxed)) readClock();
    }
    // Reads the clock where the watch thread has found the deadline past: for a step whose cost
    // nothing measures (a walk of a table whose keys' hashes collide, say).
    void poll() {
        if (passed_->load(std::memory_order_relaxed)) readClock();
    }

private:
    // Starts the sum again and reads the clock: may raise the timeout.
    void readClock();

    lua_State* L_;
    size_t* work_;                      // the state's sum of C work since the clock was read
    const std::atomic<bool>* passed_;   // raised by the watch thread once the deadline has passed
};

}  // namespace brivel::vm
