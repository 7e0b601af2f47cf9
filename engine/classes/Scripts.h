#pragma once

#include <cstdint>
#include <string>

#include "core/Instance.h"

namespace brivel {

// In which script context a script runs, besides its class and container.
enum class RunContext : int32_t {
    Legacy = 0,
    Server = 1,
    Client = 2,
};

// An instance that holds Luau source. Abstract in the catalogue.
class LuaSourceContainer : public Instance {
public:
    std::string Source;  // read by the script host when the script starts

protected:
    explicit LuaSourceContainer(const char* className) : Instance(className) {}
};

// A script that the runner starts while it is enabled. Abstract in the catalogue.
class BaseScript : public LuaSourceContainer {
public:
    bool Enabled = true;
    brivel::RunContext RunContext = brivel::RunContext::Legacy;

protected:
    explicit BaseScript(const char* className) : LuaSourceContainer(className) {}
};

class Script : public BaseScript {
public:
    Script() : BaseScript("Script") {}
};

class LocalScript : public BaseScript {
public:
    LocalScript() : BaseScript("LocalScript") {}
};

// Source that runs only when required by another script.
class ModuleScript : public LuaSourceContainer {
public:
    ModuleScript() : LuaSourceContainer("ModuleScript") {}
};

}  // namespace brivel
