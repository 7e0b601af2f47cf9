#include "studio/scripting/tools/EngineCatalogues.h"
#include "studio/scripting/tools/LuauTools.h"

#include "classes/AllClasses.h"

#include <exception>

namespace studio {

namespace luautext {

void ensureEngineClasses() {
    try {
        brivel::registerAllClasses();
    } catch (const std::exception&) {
        // Another registration is installed (a test's own catalogue): that one is used.
    }
}

}  // namespace luautext

const std::vector<std::string>& LuauTools::keywords() {
    static const std::vector<std::string> kKeywords = {
        "and", "break", "continue", "do", "else", "elseif", "end", "export", "false", "for", "function", "if", "in",
        "local", "nil", "not", "or", "repeat", "return", "then", "true", "type", "typeof", "until", "while"};
    return kKeywords;
}

const std::vector<std::string>& LuauTools::builtinIdentifiers() {
    static const std::vector<std::string> kGlobals = {
        "game", "Game", "workspace", "Workspace", "script", "shared", "_G", "print", "warn", "error", "require",
        "typeof", "type", "tick", "time", "elapsedTime", "version", "wait", "delay", "spawn", "task", "Instance",
        "Vector3", "Vector2", "UDim", "UDim2", "CFrame", "Color3", "BrickColor", "Enum", "Ray", "Random", "TweenInfo",
        "RaycastParams", "math", "string", "table", "coroutine", "os", "bit32", "utf8", "pairs", "ipairs", "next",
        "select", "tostring", "tonumber", "pcall", "xpcall", "assert", "setmetatable", "getmetatable", "rawget",
        "rawset", "rawequal", "rawlen", "unpack", "newproxy", "gcinfo"};
    return kGlobals;
}

}  // namespace studio
