// luau_run [--check] FILE...: runs each Luau file in a fresh sandboxed state, print going to standard
// output. Exit code 0 when every file ran to its end, 1 after an uncaught error (message and stack
// trace on standard error), 2 on a syntax or compile error. With --check each file is only loaded.

#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include <lua.hpp>

#include "script/vm/Chunks.h"
#include "script/vm/Errors.h"
#include "script/vm/Threads.h"
#include "script/vm/VmState.h"

namespace {

struct RunContext {
    std::string name;
    std::string source;
    bool checkOnly = false;
    int exitCode = 0;
};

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
    brivel::vm::pushScriptEnvironment(L);
    brivel::vm::setScriptEnvironment(L, thread, 1);
    int status = brivel::vm::resumeThread(thread, 0);
    if (status == LUA_YIELD) {
        std::cerr << context->name << ": the script yielded and nothing resumes it\n";
        context->exitCode = 1;
    } else if (status != 0) {
        const char* message = lua_tostring(thread, -1);
        std::cerr << (message != nullptr ? message : "error object is not a string") << "\n";
        std::string trace = brivel::vm::stackTrace(thread, 0);
        if (!trace.empty()) std::cerr << "Stack Begin\n" << trace << "Stack End\n";
        context->exitCode = 1;
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    bool checkOnly = false;
    std::vector<std::string> files;
    for (int i = 1; i < argc; ++i) {
        std::string argument = argv[i];
        if (argument == "--check") {
            checkOnly = true;
        } else {
            files.push_back(argument);
        }
    }
    if (files.empty()) {
        std::cerr << "usage: luau_run [--check] FILE...\n";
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
        RunContext context{file, text.str(), checkOnly};
        brivel::vm::VmState vm;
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
