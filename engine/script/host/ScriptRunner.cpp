#include "script/host/ScriptRunner.h"

#include "classes/Player.h"
#include "classes/Players.h"
#include "classes/Scripts.h"
#include "core/ClassRegistry.h"
#include "core/DataModel.h"
#include "core/Workspace.h"
#include "script/host/Binding.h"
#include "script/host/LuaVM.h"

namespace brivel {

namespace {

constexpr int kFlushPasses = 4;
bool inside(const BaseScript& script, const Instance* container) {
    return container != nullptr && script.isDescendantOf(container);
}

}  // namespace

ScriptRunner::ScriptRunner(LuaVM& host) : vm(host) {
    DataModel& model = vm.dataModel;
    keepConnection(connections, model.DescendantAdded.add([this](const std::vector<Value>& args) {
        if (!args.empty()) consider(args[0].asInstance());
    }));
    Players* players = model.players<Players>();
    if (players == nullptr) return;
    keepConnection(connections,
                   players->propertyChangedSignal("LocalPlayer")->add([this](const std::vector<Value>&) { scanAll(); }));
    keepConnection(connections, players->PlayerAdded.add([this](const std::vector<Value>& args) {
        auto player = args.empty() ? nullptr : std::dynamic_pointer_cast<Player>(args[0].asInstance());
        if (!player) return;
        keepConnection(connections, player->CharacterAdded.add([this](const std::vector<Value>& added) {
            std::shared_ptr<Instance> character = added.empty() ? nullptr : added[0].asInstance();
            if (!character) return;
            for (const std::shared_ptr<Instance>& descendant : character->getDescendants()) consider(descendant);
        }));
    }));
}

ScriptRunner::~ScriptRunner() {
    for (Connection& connection : connections) connection.disconnect();
    connections.clear();
    watched.clear();
    pending.clear();
}

void ScriptRunner::consider(const std::shared_ptr<Instance>& instance) {
    auto script = std::dynamic_pointer_cast<BaseScript>(instance);
    if (!script) return;
    const Instance* address = script.get();
    auto found = watched.find(address);
    if (found == watched.end() || found->second.lock() != instance) {
        watched[address] = script;
        std::weak_ptr<BaseScript> weak = script;
        keepConnection(connections, script->propertyChangedSignal("Enabled")->add([this, weak](const std::vector<Value>&) {
            std::shared_ptr<BaseScript> held = weak.lock();
            if (!held) return;
            if (held->Enabled) {
                failed.erase(held.get());
                pending.push_back(held);
            } else {
                vm.stopScript(held.get());
            }
        }));
        keepConnection(connections, script->Destroying.add([this, address](const std::vector<Value>&) {
            vm.stopScript(address);
            watched.erase(address);
            failed.erase(address);
        }));
    }
    pending.push_back(script);
}

void ScriptRunner::scanAll() {
    for (const std::shared_ptr<Instance>& descendant : vm.dataModel.getDescendants()) consider(descendant);
}

bool ScriptRunner::shouldRun(const BaseScript& script) const {
    if (!script.Enabled || script.isDestroyed()) return false;
    DataModel& model = vm.dataModel;
    if (script.dataModel() != &model) return false;
    const bool local = script.classInfo().isA("LocalScript");
    const Instance* workspace = model.workspace();
    auto service = [&model](const char* name) { return model.findService(name).get(); };
    if (vm.context == ContextKind::Server) {
        if (local || script.RunContext == RunContext::Client) return false;
        if (inside(script, workspace) || inside(script, service("ServerScriptService"))) return true;
        return script.RunContext == RunContext::Server && inside(script, service("ReplicatedStorage"));
    }
    if (local) {
        if (inside(script, service("ReplicatedFirst"))) return true;
        Players* players = model.players<Players>();
        std::shared_ptr<Player> player = players != nullptr ? players->LocalPlayer.lock() : nullptr;
        if (!player) return false;
        std::shared_ptr<Model> character = player->character();
        return inside(script, player.get()) || inside(script, character.get());
    }
    if (script.RunContext != RunContext::Client) return false;
    return inside(script, workspace) || inside(script, service("ReplicatedStorage")) ||
           inside(script, service("ReplicatedFirst"));
}

void ScriptRunner::flush() {
    for (int pass = 0; pass < kFlushPasses && !pending.empty(); ++pass) {
        std::vector<std::weak_ptr<BaseScript>> batch;
        batch.swap(pending);
        for (const std::weak_ptr<BaseScript>& entry : batch) {
            std::shared_ptr<BaseScript> script = entry.lock();
            if (!script || vm.isRunning(script.get()) || !shouldRun(*script)) continue;
            const auto failure = failed.find(script.get());
            if (failure != failed.end()) {
                if (failure->second.lock() == script) continue;
                failed.erase(failure);  // another instance at a freed address
            }
            if (!vm.startScript(script)) failed[script.get()] = script;
        }
    }
}

}  // namespace brivel
