// luau_run [--check] [--interpreted] [--deadline SECONDS] FILE...: runs each Luau file in a fresh sandboxed state,
// print going to standard output. Exit code 0 when every file ran to its end, 1 after an uncaught
// error (message and stack trace on standard error), 2 on a syntax or compile error. With --check
// each file is only loaded. --deadline arms the execution deadline for each outermost resume, as the
// script host does. Scripts also get a global `loadstring`, which compiles Luau text into the calling
// script's sandbox.

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include <lua.hpp>

#include "script/vm/Chunks.h"
#include "script/vm/CallStack.h"
#include "script/vm/Errors.h"
#include "script/vm/Threads.h"
#include "script/vm/VmState.h"

namespace {

struct RunContext {
    std::string name;
    std::string source;
    bool checkOnly = false;
    double deadline = 0;  // seconds, 0 when off
    brivel::vm::VmState* vm = nullptr;
    int exitCode = 0;
};

// The name a chunk given as `source` goes by in messages, as the language writes it in a buffer of
// 256 bytes: "=name" and "@name" are the name (when too long, its start, or "..." and its end), any
// other text is [string "text"] with the text cut at its first line break or its 241st byte.
std::string chunkDisplayName(std::string_view source) {
    constexpr size_t kBuffer = 256;
    source = source.substr(0, source.find('\0'));  // the name is read as C text
    if (!source.empty() && source.front() == '=') return std::string(source.substr(1, kBuffer - 1));
    if (!source.empty() && source.front() == '@') {
        if (source.size() <= kBuffer) return std::string(source.substr(1));
        return "..." + std::string(source.substr(source.size() - (kBuffer - 4)));
    }
    constexpr size_t kLongest = kBuffer - sizeof("[string \"...\"]");
    size_t lineBreak = source.find('\n');
    if (source.size() <= kLongest && lineBreak == std::string_view::npos) return "[string \"" + std::string(source) + "\"]";
    std::string_view line = source.substr(0, std::min(lineBreak, kLongest));
    return "[string \"" + std::string(line) + "...\"]";
}

// loadstring(source [, chunkname]): the function of a Luau text, with the calling script's
// environment, or nil and the error. Bytecode is refused.
int loadString(lua_State* L) {
    size_t length = 0;
    const char* text = lua_type(L, 1) == LUA_TSTRING ? lua_tolstring(L, 1, &length) : nullptr;
    if (text == nullptr) brivel::vm::raiseTypeError(L, 1, "string");
    std::string_view source(text, length);
    size_t nameLength = 0;
    const char* given = lua_type(L, 2) == LUA_TSTRING ? lua_tolstring(L, 2, &nameLength) : nullptr;
    std::string name = chunkDisplayName(given != nullptr ? std::string_view(given, nameLength) : source);
    if (!source.empty() && source.front() == '\x1b') {
        lua_pushnil(L);
        lua_pushliteral(L, "loadstring accepts only source text");
        return 2;
    }
    std::string error;
    if (!brivel::vm::loadChunk(L, name, source, error)) {
        lua_pushnil(L);
        lua_pushlstring(L, error.data(), error.size());
        return 2;
    }
    lua_pushvalue(L, LUA_GLOBALSINDEX);  // the calling script's environment
    lua_setfenv(L, -2);
    return 1;
}

int runFile(lua_State* L) {
    auto* context = static_cast<RunContext*>(lua_touserdata(L, 1));
    lua_State* thread = brivel::vm::newThread(L);
    std::string error;
    if (!brivel::vm::loadChunk(thread, context->name, context->source, error)) {
        std::cerr << error << "\n";
        context->exitCode = 2;
        return 0;
    }
    if (context->checkOnly) return 0;
    // A global like the rest of the library, so that a script's own environment starts empty.
    brivel::vm::pushSharedGlobals(L);
    lua_pushcfunction(L, loadString);
    lua_setfield(L, -2, "loadstring");
    lua_pop(L, 1);
    brivel::vm::pushScriptEnvironment(L);
    brivel::vm::setScriptEnvironment(L, thread, 1);
    if (context->deadline > 0) context->vm->armDeadline(context->deadline);
    int status = brivel::vm::resumeThread(thread, 0);
    context->vm->disarmDeadline();
    if (status == LUA_YIELD) {
        std::cerr << context->name << ": the script yielded and nothing resumes it\n";
        context->exitCode = 1;
    } else if (status != 0) {
        const char* message = lua_tostring(thread, -1);
        std::cerr << (message != nullptr ? message : "error object is not a string") << "\n";
        std::string trace = brivel::vm::stackTrace(thread, 0, message != nullptr ? message : "");
        if (!trace.empty()) std::cerr << "Stack Begin\n" << trace << "Stack End\n";
        context->exitCode = 1;
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    bool checkOnly = false;
    bool interpreted = false;  // LuaJIT's compiler off, to measure the interpreter alone
    double deadline = 0;
    std::vector<std::string> files;
    for (int i = 1; i < argc; ++i) {
        std::string argument = argv[i];
        if (argument == "--check") {
            checkOnly = true;
        } else if (argument == "--interpreted") {
            interpreted = true;
        } else if (argument == "--deadline" && i + 1 < argc) {
            char* end = nullptr;
            deadline = std::strtod(argv[++i], &end);
            if (end == argv[i] || *end != '\0' || !(deadline > 0)) {
                std::cerr << "luau_run: --deadline needs a positive number of seconds\n";
                return 2;
            }
        } else {
            files.push_back(argument);
        }
    }
    if (files.empty()) {
        std::cerr << "usage: luau_run [--check] [--interpreted] [--deadline SECONDS] FILE...\n";
        return 2;
    }
    for (const std::string& file : files) {
        std::ifstream in(file, std::ios::binary);
        if (!in) {
            std::cerr << file << ": cannot open the file\n";
            return 2;
        }
        std::stringstream text;
        text << in.rdbuf();
        brivel::vm::VmState vm;
        if (interpreted) luaJIT_setmode(vm.main(), 0, LUAJIT_MODE_ENGINE | LUAJIT_MODE_OFF);
        RunContext context{file, text.str(), checkOnly, deadline, &vm};
        vm.setPrintSink([](std::string_view line) {
            std::fwrite(line.data(), 1, line.size(), stdout);
            std::fputc('\n', stdout);
        });
        if (lua_cpcall(vm.main(), runFile, &context) != 0) {
            const char* message = lua_tostring(vm.main(), -1);
            std::cerr << file << ": " << (message != nullptr ? message : "internal error") << "\n";
            return 1;
        }
        std::fflush(stdout);
        if (context.exitCode != 0) return context.exitCode;
    }
    return 0;
}
