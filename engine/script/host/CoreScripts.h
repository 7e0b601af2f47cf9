#pragma once
// The built-in client scripts every game gets: the control and camera scripts of the local
// player, the animation script of each character, and the copy of the StarterGui into the
// player's PlayerGui.

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/Signal.h"

namespace brivel {

class LocalScript;
class Model;
class Player;

// Reads every ".luau" file directly in `dir` (extension compared exactly) into `out`, keyed by
// the file name without the extension; an unreadable file gives an empty text. False, with
// "missing directory <dir>" in `error` and `out` unchanged, when `dir` is not a directory.
bool readDir(const std::filesystem::path& dir, std::map<std::string, std::string>& out, std::string& error);

// The core scripts of one game, read from a folder holding "Core" (one file per core script)
// and "Libraries" (one file per library module). Each installed core script is a LocalScript
// that is never archived and carries every library module as a ModuleScript child; the script
// runner starts them like any other local script. Game thread only.
class CoreScripts {
public:
    explicit CoreScripts(std::filesystem::path rootFolder) : root(std::move(rootFolder)) {}
    // Disconnects the handlers of installPlayerGui.
    ~CoreScripts();
    CoreScripts(const CoreScripts&) = delete;
    CoreScripts& operator=(const CoreScripts&) = delete;

    // Reads both folders. False with "missing directory <path>", or with
    // "core script missing: lua/Core/<name>.luau" for the first required script without a file.
    bool load(std::string& error);
    // A new, unparented core script of that name (empty source when there is none) with a
    // ModuleScript child per library, in name order.
    std::shared_ptr<LocalScript> makeScript(const std::string& name) const;
    // Gives the player's PlayerScripts a ControlScript and a CameraScript unless it or the
    // StarterPlayerScripts already has a child of that name, then calls installPlayerGui.
    void installPlayerScripts(Player& player);
    // Copies the StarterGui's children into the player's PlayerGui, and from the next new
    // character on replaces the screen GUIs that reset on spawn with fresh copies, until the
    // player leaves the Players service it is in now or is destroyed; then the handlers of
    // this call are disconnected and their handles dropped.
    void installPlayerGui(Player& player);
    // Gives the character an "Animate" core script unless it has a child of that name.
    void installCharacterScripts(Model& character);

    std::filesystem::path root;
    std::map<std::string, std::string> coreSources;
    std::map<std::string, std::string> librarySources;
    std::vector<Connection> connections;  // the CharacterAdded handlers of installPlayerGui
    std::vector<Connection> leaveHandlers;  // the handlers that end them when their player leaves

private:
    // Disconnects the connections of one installPlayerGui call and drops every disconnected handle.
    void sweep(std::vector<Connection>& installed);
};

}  // namespace brivel
