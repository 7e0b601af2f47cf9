#pragma once

#include <array>
#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/Value.h"
#include "script/host/ContextKind.h"
#include "script/host/ScriptState.h"
#include "script/host/UserdataTags.h"

struct lua_State;

namespace brivel {

class DataModel;
class Instance;
class LuaSourceContainer;
class ModuleScript;
class Signal;
struct EnumType;

namespace vm {
class VmState;
}

// The script host: runs the Luau scripts of one data model in one context. Owns one sandboxed
// state, gives every script its own thread and environment, and schedules the threads (waits,
// deferrals, timers, asynchronous results). Game thread only; no locks. The data model must
// outlive the host.
class LuaVM {
public:
    // One timed wake or deferred resume.
    struct Waiting {
        double wakeTime = 0;  // absolute script time; for a deferral, the time it was made
        lua_State* thread = nullptr;
        int ref = 0;          // registry reference keeping the thread alive while queued
        int mode = 0;         // 0: elapsed; 1: elapsed and now; 2: the nargs values already pushed
        int nargs = 0;
        double queuedAt = 0;  // `now` when queued
    };

    // A Luau function kept for the engine. Releases its registry reference on destruction while
    // the host lives; once the host is gone it touches nothing.
    struct FnRef {
        LuaVM* vm = nullptr;
        std::shared_ptr<bool> alive;
        int ref = 0;
        FnRef(LuaVM* owner, std::shared_ptr<bool> flag, int reference)
            : vm(owner), alive(std::move(flag)), ref(reference) {}
        ~FnRef();
        FnRef(const FnRef&) = delete;
        FnRef& operator=(const FnRef&) = delete;
    };

    // What runs once when a thread finishes or fails, with the registry reference that keeps the
    // thread, and so its address, from passing to another thread while the entry exists.
    struct Completion {
        std::function<void(lua_State*, int)> run;
        int ref = 0;
    };

    // An engine timer; one made for a script goes when that script stops.
    struct Timer {
        double dueTime = 0;
        std::function<void()> callback;
        std::shared_ptr<ScriptState> owner;
    };

    // One module of `modules`: 0 loading, 1 loaded, 2 failed.
    struct ModuleEntry {
        int status = 0;
        int ref = 0;                // registry reference of the value, when loaded
        lua_State* loader = nullptr;  // the thread running the module's code while it loads
        int loaderRef = 0;          // while `loader` is set: keeps it, and so its address, from reuse
        std::vector<std::pair<lua_State*, int>> waiters;  // (thread, registry reference), in order
        std::weak_ptr<Instance> module;  // tells a live entry from one of a freed module
    };

    // Pushes an engine value of one kind; reads one back from a userdata of one tag.
    using PushValueFn = void (*)(lua_State* L, const Value& value);
    using ReadValueFn = Value (*)(lua_State* L, int index);

    // Throws std::runtime_error "cannot create the Luau state".
    LuaVM(DataModel& dataModel, ContextKind context);
    ~LuaVM();
    LuaVM(const LuaVM&) = delete;
    LuaVM& operator=(const LuaVM&) = delete;

    // The host of any thread of its state, or null for a state no host owns.
    static LuaVM* from(lua_State* L);

    // A new suspended thread with an empty stack carrying `record`, registered in threadRefs
    // until its first resume.
    lua_State* newThread(const std::shared_ptr<ScriptState>& record);
    // The state record of a thread; empty for the main thread or a thread without one.
    std::shared_ptr<ScriptState> currentScript(lua_State* thread) const;
    // Compiles `source` under `chunkName` and leaves the function on the thread's stack; false
    // with `error` ("chunkName:line: message") otherwise.
    static bool loadChunk(lua_State* thread, const std::string& chunkName, const std::string& source,
                          std::string& error);

    // Starts a Script or LocalScript in a thread of its own and runs it to its first yield or end.
    // True for an empty pointer or a script already running; false (logged, lastError set) when
    // its source does not load. A run-time failure of the first run still answers true.
    bool startScript(const std::shared_ptr<LuaSourceContainer>& container);
    // Forgets and kills a running script, and lets go of its threads: their waits, parkings,
    // module waits, timers and completions (except of a thread still running) go at once.
    void stopScript(const Instance* instance);
    bool isRunning(const Instance* instance) const;
    // Runs a source text once; true when it finished or yielded. `error` holds the load error or
    // the run-time error text.
    bool runChunk(const std::string& chunkName, const std::string& source, std::string& error,
                  const std::shared_ptr<Instance>& script = nullptr);

    // The module's value for the calling `require`: 1 with the value pushed, or the yield of a
    // thread that waits for the module to finish loading. Raises the load failure texts.
    int requireModule(lua_State* thread, const std::shared_ptr<ModuleScript>& module);

    // --- Scheduler ---

    // Resumes a suspended thread of a live script with the `nargs` values on its stack, under the
    // execution deadline. Reports errors, runs or drops the completion. Status: 0 finished,
    // 1 yielded, 2 or more failed or refused.
    int resume(lua_State* thread, int nargs);
    // Delivers an asynchronous result to a thread parked by yieldForResult; dropped otherwise.
    void resumeWith(lua_State* thread, bool ok, const std::vector<Value>& values, const std::string& error);
    // Parks the calling thread until resumeWith; a script-facing C function returns this value.
    // The function must be pushed with vm::pushYieldingFunction so that failures raise in place.
    int yieldForResult(lua_State* thread);
    // What runs once when the thread finishes or fails (not when it is refused or cancelled).
    void setCompletion(lua_State* thread, std::function<void(lua_State*, int)> completion);
    // Queues a wake at absolute script time `wakeTime`; does not yield.
    void scheduleResume(lua_State* thread, double wakeTime, int mode, int nargs);
    // Queues a resume for the deferred passes of the current or next step.
    void deferResume(lua_State* thread, int nargs);
    // Forgets every wake, registration and completion of the thread and resets it.
    void cancelThread(lua_State* thread);
    // One scheduler tick at script time `now`: timers, due wakes, up to 16 deferred passes.
    void step(double now);
    // Runs the callback at the first step at or after `dueTime` (absolute script time); a timer with
    // an owner is dropped uncalled when that script stops.
    void addTimer(double dueTime, std::function<void()> callback, std::shared_ptr<ScriptState> owner = nullptr);
    // Runs the referenced function in a new thread of `script`; the completion gets its results
    // when the thread ends, now or in a later step, and never when the script is killed first.
    int callAsync(int functionRef, const std::shared_ptr<ScriptState>& script, const std::vector<Value>& args,
                  std::function<void(bool ok, std::vector<Value> results, std::string error)> completion);
    // Writes a script error with its stack trace and script name to the log at ERROR (and keeps it in
    // lastError). A message longer than kReportedErrorBytes is cut there, at a character's start,
    // and " [...]" follows what is kept.
    void reportError(lua_State* thread, std::string_view message);
    static constexpr size_t kReportedErrorBytes = 4096;

    // --- Value bridge ---

    // Pushes exactly one Luau value for `value`.
    void pushValue(lua_State* L, const Value& value);
    // The engine value of the Luau value at `index`; callers start at depth 0. Raises "tables
    // cannot be cyclic or nested more than 32 levels" for such tables.
    Value toValue(lua_State* L, int index, int depth);
    // What conversions made: the entries of their tables and the bytes of their texts.
    struct ConversionWork {
        size_t entries = 0;
        size_t bytes = 0;
    };
    // As toValue from depth 0, adding to `work` what it makes.
    Value toValue(lua_State* L, int index, ConversionWork& work);
    // As toValue without raising: false with `error` set for a table it refuses.
    bool tryToValue(lua_State* L, int index, Value& out, std::string& error);
    // The userdata of an instance: the same one while any script holds it; nil for null.
    static void pushInstance(lua_State* L, const std::shared_ptr<Instance>& instance);
    static std::shared_ptr<Instance> toInstance(lua_State* L, int index);
    static std::shared_ptr<Instance> checkInstance(lua_State* L, int index);
    // The one userdata of an enum item per host; nil unless `value` is an item of `type`.
    static void pushEnumItem(lua_State* L, const EnumType* type, int value);
    static void pushSignal(lua_State* L, const std::shared_ptr<Instance>& owner, Signal* signal, const std::string& name);
    // Keeps the value at `index` in the registry for the engine.
    std::shared_ptr<FnRef> refFunction(lua_State* L, int index);
    static void pushRef(lua_State* L, int ref);

    // How the data-type bindings teach the bridge their kinds: a pusher per value kind, a reader
    // per userdata tag. Kinds without a pusher push nil; tags without a reader read as nil.
    void setValuePusher(ValueType type, PushValueFn push);
    void setValueReader(int tag, ReadValueFn read);

    std::string lastError;
    DataModel& dataModel;
    ContextKind context;
    lua_State* state = nullptr;
    std::shared_ptr<bool> alive;
    double now = 0;
    double timeout = 10.0;  // seconds one outermost resume may run
    int resumeDepth = 0;
    std::vector<Waiting> waiting;
    std::vector<Waiting> deferred;
    std::vector<Timer> timers;
    std::unordered_map<lua_State*, Completion> completions;
    std::unordered_map<lua_State*, int> threadRefs;
    // Keyed by address; each record's weak script pointer tells a live entry from a stale one.
    std::map<const Instance*, std::shared_ptr<ScriptState>> running;
    std::map<const Instance*, ModuleEntry> modules;
    // The module each loading thread waits for, to refuse require cycles.
    std::unordered_map<lua_State*, const Instance*> moduleWaits;

private:
    void openLibraries();
    int resumeThread(lua_State* thread, int nargs, bool raiseAtYield);
    bool convert(lua_State* L, int index, int depth, Value& out, std::string& error, ConversionWork* work = nullptr);
    void pushTable(lua_State* L, const ValueTable& table);
    // Drops running entries whose script is gone, when the map has doubled since the last sweep.
    void pruneRunning();
    void releaseRef(int ref);
    // Erases the thread's completion, if any, without calling it.
    void dropCompletion(lua_State* thread);
    // Lets go of every queued wake, parking, module wait, timer and completion of a killed script.
    void releaseScriptThreads(const ScriptState* record);
    // A new thread of `record` holding the loaded source, in its own environment; null (the thread
    // dropped, `error` set) when the source does not load.
    lua_State* loadScriptThread(const std::shared_ptr<ScriptState>& record, const std::string& source,
                                const std::shared_ptr<Instance>& script, std::string& error);
    int waitForModule(lua_State* thread, const Instance* module, ModuleEntry& entry);
    void finishModule(const Instance* module, lua_State* loader, int status);

    std::unique_ptr<vm::VmState> vm_;
    std::array<PushValueFn, 14> pushers_{};
    std::array<ReadValueFn, kUserdataTagCount> readers_{};
    size_t pruneRunningAt_ = 64;
};

}  // namespace brivel
