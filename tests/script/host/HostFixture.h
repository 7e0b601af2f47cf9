#pragma once

// A host on a fresh data model, the log lines it writes, and test-only script functions that stand
// in for the script-side waits and signals:
//   record(...)          appends its arguments, as text joined by " ", to `records`
//   waitFor(s)           waits s seconds of script time and returns elapsed and now (wake mode 1)
//   taskWait(s)          the same, returning elapsed alone (wake mode 0)
//   defer(f, ...)        runs f(...) in a new thread of the calling script at the deferred passes
//   park()               parks the thread until the test delivers a result with resumeWith
//   connect(f)           connects f to the fixture's `signal` on behalf of the calling script
//   scriptName()         the chunk name of the calling thread's script record, or nil
//   getInstance(name)    the workspace child of that name; getEnum(type, value) an enum item
//   roundTrip(v)         v through toValue and pushValue

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include <lua.hpp>

#include "classes/Scripts.h"
#include "core/DataModel.h"
#include "core/Enums.h"
#include "core/Log.h"
#include "core/Signal.h"
#include "core/Workspace.h"
#include "script/host/LuaVM.h"
#include "script/vm/Chunks.h"
#include "script/vm/Errors.h"
#include "script/vm/Threads.h"

namespace brivel::test {

struct LogLine {
    LogLevel level;
    std::string category;
    std::string message;
};

class HostFixture : public ::testing::Test {
protected:
    void SetUp() override {
        game = DataModel::create();
        Log::setSink([this](LogLevel level, std::string_view category, std::string_view message) {
            logLines.push_back({level, std::string(category), std::string(message)});
        });
        vm = makeHost(ContextKind::Server);
    }

    void TearDown() override { Log::setSink(nullptr); }

    std::unique_ptr<LuaVM> makeHost(ContextKind kind) {
        auto host = std::make_unique<LuaVM>(*game, kind);
        lua_State* L = host->state;
        vm::pushSharedGlobals(L);
        const struct {
            const char* name;
            lua_CFunction function;
            bool yields;
        } functions[] = {{"record", record, false},     {"waitFor", waitFor, false},
                         {"taskWait", taskWait, false}, {"defer", defer, false},
                         {"park", park, true},          {"connect", connect, false},
                         {"scriptName", scriptName, false}, {"getInstance", getInstance, false},
                         {"getEnum", getEnum, false},   {"roundTrip", roundTrip, false}};
        for (const auto& entry : functions) {
            lua_pushlightuserdata(L, this);
            lua_pushcclosure(L, entry.function, 1);
            if (entry.yields) {
                // The yield point must be a wrapped function so that failures raise in place.
                lua_CFunction raw = lua_tocfunction(L, -1);
                lua_pop(L, 1);
                parkFixture = this;
                vm::pushYieldingFunction(L, raw);
            }
            lua_setfield(L, -2, entry.name);
        }
        lua_pop(L, 1);
        return host;
    }

    // A Script under the workspace with the source, started by `host`.
    std::shared_ptr<Script> startScript(LuaVM& host, const std::string& name, const std::string& source) {
        auto script = std::make_shared<Script>();
        script->setName(name);
        script->Source = source;
        script->setParent(game->findService("Workspace"));
        host.startScript(script);
        return script;
    }

    // `frames` frames in which a script makes garbage and 50 short threads a frame that return
    // "value of an unrelated thread": the memory of freed threads is soon given to new ones.
    void churn(int frames) {
        auto script = startScript(*vm, "Churn",
                                  "while true do\n"
                                  "  local junk = table.create(2000, 'x')\n"
                                  "  for i = 1, 50 do task.spawn(function() return 'value of an unrelated thread' end) end\n"
                                  "  task.wait()\n"
                                  "end");
        for (int frame = 1; frame <= frames; ++frame) vm->step(vm->now + 1.0 / 60);
        script->destroy();
    }

    // Runs `code` in `host`; the run-time error text, or "" when it ran.
    std::string run(const std::string& code, LuaVM* host = nullptr) {
        std::string error;
        (host != nullptr ? host : vm.get())->runChunk("Test", code, error);
        return error;
    }

    // The text a failing `expression` raises, without its position.
    std::string failure(const std::string& statement, LuaVM* host = nullptr) {
        records.clear();
        EXPECT_EQ(run("local ok, e = pcall(function() " + statement + " end) record(ok, e)", host), "");
        if (records.size() != 1) return "no record";
        std::string line = records[0];
        if (line.rfind("false ", 0) != 0) return "did not fail: " + line;
        size_t colon = line.find(": ");
        return colon == std::string::npos ? line.substr(6) : line.substr(colon + 2);
    }

    std::vector<LogLine> errorLines() const {
        std::vector<LogLine> lines;
        for (const LogLine& line : logLines) {
            if (line.level == LogLevel::Error) lines.push_back(line);
        }
        return lines;
    }

    static HostFixture* self(lua_State* L) {
        return static_cast<HostFixture*>(lua_touserdata(L, lua_upvalueindex(1)));
    }

    static int record(lua_State* L) {
        std::string line;
        for (int i = 1; i <= lua_gettop(L); ++i) {
            if (i > 1) line += ' ';
            if (lua_type(L, i) == LUA_TBOOLEAN) {
                line += lua_toboolean(L, i) ? "true" : "false";
            } else if (lua_isstring(L, i)) {
                line += lua_tostring(L, i);
            } else {
                line += vm::typeName(L, i);
            }
        }
        self(L)->records.push_back(line);
        return 0;
    }

    static int waitFor(lua_State* L) {
        LuaVM* host = LuaVM::from(L);
        host->scheduleResume(L, host->now + luaL_optnumber(L, 1, 0), 1, 0);
        return vm::yieldThread(L, 0);
    }

    static int taskWait(lua_State* L) {
        LuaVM* host = LuaVM::from(L);
        host->scheduleResume(L, host->now + luaL_optnumber(L, 1, 0), 0, 0);
        return vm::yieldThread(L, 0);
    }

    static int defer(lua_State* L) {
        LuaVM* host = LuaVM::from(L);
        int nargs = lua_gettop(L);
        lua_State* thread = host->newThread(host->currentScript(L));
        lua_xmove(L, thread, nargs);
        host->deferResume(thread, nargs - 1);
        return 0;
    }

    // Uses parkFixture: the yielding wrapper calls the raw C function without our upvalue.
    static int park(lua_State* L) {
        parkFixture->parked = L;
        return LuaVM::from(L)->yieldForResult(L);
    }

    static int connect(lua_State* L) {
        HostFixture* fixture = self(L);
        LuaVM* host = LuaVM::from(L);
        std::shared_ptr<LuaVM::FnRef> handler = host->refFunction(L, 1);
        std::shared_ptr<ScriptState> record = host->currentScript(L);
        std::shared_ptr<bool> hostAlive = host->alive;
        Connection connection = fixture->signal.add([handler, record, hostAlive](const std::vector<Value>& args) {
            if (!*hostAlive || (record && !record->alive)) return;
            handler->vm->callAsync(handler->ref, record, args, nullptr);
        });
        if (record) record->connections.push_back(connection);
        return 0;
    }

    static int scriptName(lua_State* L) {
        std::shared_ptr<ScriptState> record = LuaVM::from(L)->currentScript(L);
        if (record) {
            lua_pushstring(L, record->chunkName.c_str());
        } else {
            lua_pushnil(L);
        }
        return 1;
    }

    static int getInstance(lua_State* L) {
        HostFixture* fixture = self(L);
        LuaVM::pushInstance(L, fixture->game->findService("Workspace")->findFirstChild(luaL_checkstring(L, 1)));
        return 1;
    }

    static int getEnum(lua_State* L) {
        LuaVM::pushEnumItem(L, Enums::find(luaL_checkstring(L, 1)), static_cast<int>(luaL_checknumber(L, 2)));
        return 1;
    }

    static int roundTrip(lua_State* L) {
        LuaVM* host = LuaVM::from(L);
        Value value = host->toValue(L, 1, 0);
        host->pushValue(L, value);
        return 1;
    }

    static inline HostFixture* parkFixture = nullptr;

    std::shared_ptr<DataModel> game;
    std::unique_ptr<LuaVM> vm;
    std::vector<LogLine> logLines;
    std::vector<std::string> records;
    Signal signal;
    lua_State* parked = nullptr;
};

}  // namespace brivel::test
