#include "script/host/CoreScripts.h"

#include "classes/Containers.h"
#include "classes/GuiBase.h"
#include "classes/Player.h"
#include "classes/Players.h"
#include "classes/Scripts.h"
#include "core/DataModel.h"
#include "core/Model.h"
#include "platform/FileBytes.h"

namespace brivel {

namespace {

// Tested in this order, so the error names the first one missing.
const char* const kRequiredScripts[] = {"ControlScript", "CameraScript", "Animate"};

bool resetsOnSpawn(const Instance& instance) {
    auto* screen = dynamic_cast<const ScreenGui*>(&instance);
    return screen != nullptr && screen->ResetOnSpawn;
}

// The clone of each child of `from` that passes `wanted`, parented to `to` in child order;
// children that cannot be cloned are skipped.
template <class Filter>
void copyChildren(const Instance& from, const std::shared_ptr<Instance>& to, Filter wanted) {
    std::vector<std::shared_ptr<Instance>> children(from.children().begin(), from.children().end());
    for (const std::shared_ptr<Instance>& child : children) {
        if (!wanted(*child)) continue;
        if (std::shared_ptr<Instance> copy = child->clone()) copy->setParent(to);
    }
}

}  // namespace

bool readDir(const std::filesystem::path& dir, std::map<std::string, std::string>& out, std::string& error) {
    std::error_code code;
    if (!std::filesystem::is_directory(dir, code)) {
        error = "missing directory " + dir.string();
        return false;
    }
    std::filesystem::directory_iterator entries(dir, code);
    if (code) {
        error = "cannot read directory " + dir.string() + ": " + code.message();
        return false;
    }
    for (const std::filesystem::directory_entry& entry : entries) {
        const std::filesystem::path& path = entry.path();
        if (path.extension() != ".luau") continue;
        std::string text;
        if (!readFileBytes(path, text)) text.clear();
        out[path.stem().string()] = std::move(text);
    }
    return true;
}

CoreScripts::~CoreScripts() {
    for (Connection& connection : connections) connection.disconnect();
    for (Connection& connection : leaveHandlers) connection.disconnect();
}

void CoreScripts::sweep(std::vector<Connection>& installed) {
    for (Connection& connection : installed) connection.disconnect();
    auto gone = [](const Connection& connection) { return !connection.connected(); };
    std::erase_if(connections, gone);
    std::erase_if(leaveHandlers, gone);
}

bool CoreScripts::load(std::string& error) {
    if (!readDir(root / "Core", coreSources, error)) return false;
    if (!readDir(root / "Libraries", librarySources, error)) return false;
    for (const char* name : kRequiredScripts) {
        if (!coreSources.contains(name)) {
            error = std::string("core script missing: lua/Core/") + name + ".luau";
            return false;
        }
    }
    return true;
}

std::shared_ptr<LocalScript> CoreScripts::makeScript(const std::string& name) const {
    auto script = std::make_shared<LocalScript>();
    script->Name = name;
    auto found = coreSources.find(name);
    if (found != coreSources.end()) script->Source = found->second;
    script->Archivable = false;
    for (const auto& [library, source] : librarySources) {
        auto module = std::make_shared<ModuleScript>();
        module->Name = library;
        module->Source = source;
        module->setParent(script);
    }
    return script;
}

void CoreScripts::installPlayerScripts(Player& player) {
    std::shared_ptr<Instance> playerScripts = player.findFirstChild("PlayerScripts");
    if (!playerScripts) {
        playerScripts = std::make_shared<PlayerScripts>();
        playerScripts->setParent(player.shared_from_this());
    }
    std::shared_ptr<Instance> starter;
    if (DataModel* game = player.dataModel()) {
        if (std::shared_ptr<Instance> starterPlayer = game->findService("StarterPlayer")) {
            starter = starterPlayer->findFirstChild("StarterPlayerScripts");
        }
    }
    for (const char* name : {"ControlScript", "CameraScript"}) {
        if (playerScripts->findFirstChild(name) || (starter && starter->findFirstChild(name))) continue;
        makeScript(name)->setParent(playerScripts);
    }
    installPlayerGui(player);
}

void CoreScripts::installPlayerGui(Player& player) {
    std::shared_ptr<Instance> gui;
    for (const std::shared_ptr<Instance>& child : player.children()) {
        if (dynamic_cast<PlayerGui*>(child.get()) != nullptr) {
            gui = child;
            break;
        }
    }
    if (!gui) {
        gui = std::make_shared<PlayerGui>();
        gui->setParent(player.shared_from_this());
    }

    std::weak_ptr<Instance> game;
    if (DataModel* model = player.dataModel()) {
        game = model->weak_from_this();
        if (std::shared_ptr<Instance> starterGui = model->findService("StarterGui")) {
            copyChildren(*starterGui, gui, [](const Instance&) { return true; });
        }
    }

    // The first character of a player who has none yet is served by the copy above.
    auto skipNext = std::make_shared<bool>(!player.character());
    std::weak_ptr<Instance> weakGui = gui;
    Connection respawn = player.CharacterAdded.add([weakGui, game, skipNext](const std::vector<Value>&) {
        if (*skipNext) {
            *skipNext = false;
            return;
        }
        std::shared_ptr<Instance> target = weakGui.lock();
        if (!target || target->isDestroyed()) return;
        std::vector<std::shared_ptr<Instance>> current(target->children().begin(), target->children().end());
        for (const std::shared_ptr<Instance>& child : current) {
            if (resetsOnSpawn(*child)) child->destroy();
        }
        std::shared_ptr<Instance> model = game.lock();
        std::shared_ptr<Instance> starterGui =
            model ? static_cast<DataModel&>(*model).findService("StarterGui") : nullptr;
        if (starterGui) copyChildren(*starterGui, target, resetsOnSpawn);
    });
    connections.push_back(respawn);

    // The handlers of this call, swept together once the player leaves or is destroyed. The
    // list holds the handles of the slots whose callbacks hold the list; disconnecting them
    // (the sweep, the destructor, or the end of either signal) releases it.
    auto installed = std::make_shared<std::vector<Connection>>();
    installed->push_back(respawn);
    const Instance* who = &player;
    if (auto* players = dynamic_cast<Players*>(player.parentRaw())) {
        installed->push_back(players->PlayerRemoving.add([this, installed, who](const std::vector<Value>& args) {
            if (!args.empty() && args[0].asInstance().get() == who) sweep(*installed);
        }));
        leaveHandlers.push_back(installed->back());
    }
    installed->push_back(player.Destroying.add([this, installed](const std::vector<Value>&) { sweep(*installed); }));
    leaveHandlers.push_back(installed->back());
}

void CoreScripts::installCharacterScripts(Model& character) {
    if (character.findFirstChild("Animate")) return;
    makeScript("Animate")->setParent(character.shared_from_this());
}

}  // namespace brivel
