// The texts that the VM layer and the host make through LuaJIT's C API mark the state when long,
// through the VM's link-time wrappers of the functions that make a text out of their caller's bytes
// (vm/LongTextApi.cpp). This reads the C API functions the two libraries call from the archives
// themselves: each one must be wrapped, or be known to make no such text. A function newly called
// fails here until it is looked at.

#include <cstdio>
#include <memory>
#include <set>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

namespace brivel::test {
namespace {

// C API functions that make no text out of their caller's bytes.
const std::set<std::string> kMakesNoText = {
    // They move, read, compare or call values, or make tables, functions, threads and userdata.
    "lua_call", "lua_checkstack", "lua_createtable", "lua_error", "lua_getfenv", "lua_getmetatable", "lua_gettable",
    "lua_gettop", "lua_insert", "lua_iscfunction", "lua_isnumber", "lua_isstring", "lua_lessthan", "lua_newthread",
    "lua_newuserdata", "lua_next", "lua_objlen", "lua_pcall", "lua_pushboolean", "lua_pushcclosure", "lua_pushinteger",
    "lua_pushlightuserdata", "lua_pushnil", "lua_pushnumber", "lua_pushthread", "lua_pushvalue", "lua_rawequal",
    "lua_rawget", "lua_rawgeti", "lua_rawset", "lua_rawseti", "lua_remove", "lua_replace", "lua_resetthread",
    "lua_resume", "lua_setfenv", "lua_setmetatable", "lua_settop", "lua_setupvalue", "lua_status", "lua_toboolean",
    "lua_tocfunction", "lua_tointeger", "lua_tonumber", "lua_topointer", "lua_tothread", "lua_touserdata", "lua_type",
    "lua_upvalueid", "lua_upvaluejoin", "lua_xmove", "lua_yield", "luaL_ref", "luaL_unref",
    // A number's text, a few bytes long.
    "lua_tolstring",
    // C text that stays C text: names of types, upvalues, locals and frames.
    "lua_typename", "lua_getupvalue", "lua_getlocal", "lua_getinfo", "lua_getstack",
    // Argument errors: a position, LuaJIT's words, a type name and the called function's name, which
    // the calling chunk holds (a chunk holding a name that could make the message long marks the
    // state as it starts).
    "luaL_checklstring", "luaL_checknumber", "luaL_checktype",
    // A buffer's pieces: luaL_pushresult makes the text.
    "luaL_buffinit", "luaL_addlstring", "luaL_addvalue", "luaL_prepbuffer",
    // Looks an event up raw, by a name of the caller's that reaches no script.
    "luaL_callmeta",
    // Compiles a chunk: lowered scripts, whose chunk sets the flag as it starts when it holds a long
    // text, and the VM's own helpers; a script's long name goes by a short alias.
    "luaL_loadbuffer", "luaL_loadbufferx",
    // The state itself.
    "luaL_newstate", "lua_close", "lua_cpcall", "lua_gc", "lua_getallocf", "lua_setallocf", "lua_getexdata",
    "lua_setexdata", "lua_gethook", "lua_gethookmask", "lua_gethookcount", "lua_sethook", "luaJIT_setmode",
};

// The symbols `nm` lists for an archive with the given options, one per line.
std::set<std::string> symbols(const std::string& options, const std::string& archive, std::string& error) {
    std::set<std::string> names;
    const std::string command = "nm -P " + options + " '" + archive + "' 2>&1";
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
    if (!pipe) {
        error = "cannot run " + command;
        return names;
    }
    char line[512];
    while (std::fgets(line, sizeof line, pipe.get()) != nullptr) {
        std::istringstream fields(line);
        std::string name, type;
        fields >> name >> type;
        if (type.size() == 1) names.insert(name);
    }
    return names;
}

bool isCApi(const std::string& name) {
    return name.rfind("lua_", 0) == 0 || name.rfind("luaL_", 0) == 0 || name.rfind("luaJIT_", 0) == 0;
}

TEST(LuaTextMakers, EveryCApiFunctionTheEngineCallsIsWrappedOrMakesNoText) {
    std::set<std::string> wrapped;
    std::istringstream list(LUA_TEXT_MAKERS);
    for (std::string name; list >> name;) wrapped.insert(name);
    ASSERT_FALSE(wrapped.empty());

    std::string error;
    std::set<std::string> called;
    std::istringstream archives(SCRIPT_ARCHIVES);
    for (std::string archive; std::getline(archives, archive, '|');) {
        for (const std::string& name : symbols("-u", archive, error)) {
            if (isCApi(name)) called.insert(name);
        }
        ASSERT_EQ(error, "");
    }
    ASSERT_TRUE(called.count("lua_pushlstring")) << "no C API call found in " << SCRIPT_ARCHIVES;
    for (const std::string& name : called) {
        EXPECT_TRUE(wrapped.count(name) || kMakesNoText.count(name))
            << name << " is called: wrap it (vm/LongTextApi.cpp) or list it as making no text";
    }

    // Each wrapper is linked in, and each function defined as one is wrapped.
    std::set<std::string> wrappers;
    std::istringstream firstArchive(SCRIPT_ARCHIVES);
    std::string vmArchive;
    std::getline(firstArchive, vmArchive, '|');
    for (const std::string& name : symbols("--defined-only", vmArchive, error)) {
        if (name.rfind("__wrap_", 0) == 0) wrappers.insert(name.substr(7));
    }
    ASSERT_EQ(error, "");
    EXPECT_EQ(wrappers, wrapped);
}

}  // namespace
}  // namespace brivel::test
