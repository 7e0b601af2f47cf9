#pragma once

#include <memory>
#include <unordered_map>
#include <vector>

#include "core/Signal.h"

namespace brivel {

class BaseScript;
class Instance;
class LuaVM;

// Decides which Scripts and LocalScripts of the host's data model run in the host, and starts
// them at each flush. Watches the tree for new scripts, the local player and characters, and each
// script's Enabled and Destroying. Game thread only; destroy it before its host.
class ScriptRunner {
public:
    explicit ScriptRunner(LuaVM& host);
    ~ScriptRunner();
    ScriptRunner(const ScriptRunner&) = delete;
    ScriptRunner& operator=(const ScriptRunner&) = delete;

    // Queues a script (anything else is ignored) and watches its Enabled and Destroying.
    void consider(const std::shared_ptr<Instance>& instance);
    // Considers every descendant of the data model.
    void scanAll();
    // Whether the host should run the script now: enabled, in its data model, in a container
    // its class, RunContext and the host's context allow.
    bool shouldRun(const BaseScript& script) const;
    // Starts the runnable queued scripts, in up to 4 passes for scripts queued meanwhile. A script
    // whose source did not load is not started again (its error is not repeated) until it is
    // enabled again.
    void flush();

private:
    LuaVM& vm;
    std::vector<std::weak_ptr<BaseScript>> pending;
    std::vector<Connection> connections;
    // Scripts whose signals the runner listens to, by address, with a weak pointer that tells a
    // live entry from a stale one.
    std::unordered_map<const Instance*, std::weak_ptr<Instance>> watched;
    // Scripts whose source did not load, kept the same way until enabled again or destroyed.
    std::unordered_map<const Instance*, std::weak_ptr<Instance>> failed;
};

}  // namespace brivel
