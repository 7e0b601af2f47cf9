#include "studio/scripting/tools/EngineCatalogues.h"
#include "studio/scripting/tools/LuauText.h"
#include "studio/scripting/tools/LuauTools.h"

#include "core/ClassRegistry.h"
#include "script/luau/Lowering.h"
#include "script/luau/Parser.h"

#include <lua.hpp>

#include <cstdint>
#include <cstring>
#include <exception>
#include <memory>
#include <new>
#include <string_view>

namespace studio {

namespace {

namespace luau = brivel::luau;
using luautext::isBlank;
using luautext::isDigit;
using luautext::isLetter;

int32_t saturated(uint64_t value) { return value > uint64_t(INT32_MAX) ? INT32_MAX : int32_t(value); }

// Splits a compile error of the form ":<line>:<blanks><message>" whose message holds no line end.
// The line saturates instead of overflowing.
bool splitCompileError(std::string_view text, int32_t& line, std::string& message) {
    size_t i = 0;
    if (text.empty() || text[i++] != ':')
        return false;
    size_t digits = i;
    uint64_t value = 0;
    while (i < text.size() && isDigit(text[i])) {
        value = value * 10 + uint64_t(text[i] - '0');
        if (value > uint64_t(INT32_MAX))
            value = uint64_t(INT32_MAX) + 1;
        ++i;
    }
    if (i == digits || i >= text.size() || text[i++] != ':')
        return false;
    while (i < text.size() && isBlank(text[i]))
        ++i;
    std::string_view rest = text.substr(i);
    if (rest.find_first_of("\r\n") != std::string_view::npos)
        return false;
    line = saturated(value);
    message.assign(rest);
    return true;
}

void addSyntaxErrors(const luau::ParseResult& parsed, std::vector<LuauDiagnostic>& out) {
    for (const luau::ParseError& e : parsed.errors)
        out.push_back(LuauDiagnostic{saturated(uint64_t(e.location.begin.line) + 1), saturated(uint64_t(e.location.begin.column) + 1),
                                     e.message, true});
}

// The calling thread's bare LuaJIT state, made on first use and kept: making and closing a state
// maps and unmaps its memory, which costs more than loading most scripts (the validator checks
// thousands in a row).
lua_State* loaderState() {
    thread_local std::unique_ptr<lua_State, void (*)(lua_State*)> state(nullptr, lua_close);
    if (!state)
        state.reset(luaL_newstate());
    if (!state)
        throw std::bad_alloc();
    return state.get();
}

// Loads lowered code as text, without running it, into a bare LuaJIT state: what the loader
// refuses does not depend on the libraries a script state carries, and a bare state costs a
// fraction of one. The loaded chunk is dropped again. Empty when it loads; else the loader's
// message.
std::string loadError(const std::string& code) {
    lua_State* state = loaderState();
    // An empty chunk name makes the messages read ":<line>: <message>", as the lowering's do.
    const int status = luaL_loadbufferx(state, code.data(), code.size(), "=", "t");
    std::string error;
    if (status != LUA_OK) {
        const char* message = lua_tostring(state, -1);
        error = message != nullptr && *message != '\0' ? message : "cannot load the script";
    }
    lua_settop(state, 0);
    return error;
}

// Compiles a parsed script as scripts are run, without running it: the lowering finds what Luau's
// compiler refuses, LuaJIT's loader what it cannot hold. Lowered code keeps every statement on its
// source line, so the loader's lines are the script's.
void addCompileError(const luau::ParseResult& parsed, std::vector<LuauDiagnostic>& out) {
    luau::LowerResult lowered = luau::lower(parsed);
    std::string error = lowered.ok ? loadError(lowered.code) : std::move(lowered.error);
    if (error.empty())
        return;
    LuauDiagnostic entry{1, 1, error, true};
    int32_t line = 1;
    std::string message;
    if (splitCompileError(error, line, message)) {
        entry.line = line;
        entry.message = std::move(message);
    }
    out.push_back(std::move(entry));
}

// At `at`, which starts ":GetService": the rest of `:GetService <blanks> ( <blanks> quote letters
// quote <blanks> )` within the line. Sets the name and the end of the match.
bool matchServiceLookup(std::string_view line, size_t at, std::string_view& name, size_t& end) {
    constexpr std::string_view kLookup = ":GetService";
    size_t i = at + kLookup.size();
    auto blanks = [&] {
        while (i < line.size() && isBlank(line[i]))
            ++i;
    };
    auto quote = [&] { return i < line.size() && (line[i] == '"' || line[i] == '\''); };
    blanks();
    if (i >= line.size() || line[i++] != '(')
        return false;
    blanks();
    if (!quote())
        return false;
    size_t nameStart = ++i;
    while (i < line.size() && isLetter(line[i]))
        ++i;
    if (i == nameStart || !quote())
        return false;
    name = line.substr(nameStart, i - nameStart);
    ++i;
    blanks();
    if (i >= line.size() || line[i] != ')')
        return false;
    end = i + 1;
    return true;
}

bool isService(std::string_view name) {
    const brivel::ClassInfo* info = brivel::ClassRegistry::find(name);
    return info != nullptr && info->isService;
}

// Every `:GetService("Name")` on one line, not understanding the script: comments and strings
// count too.
void addServiceWarnings(std::string_view source, std::vector<LuauDiagnostic>& out) {
    constexpr std::string_view kLookup = ":GetService";
    size_t lineStart = 0;
    uint64_t lineNumber = 1;
    size_t from = 0;
    for (;;) {
        size_t at = source.find(kLookup, from);
        if (at == std::string_view::npos)
            return;
        // Lines are counted up to the match only once: the search moves forward.
        while (const void* nl = std::memchr(source.data() + lineStart, '\n', at - lineStart)) {
            lineStart = size_t(static_cast<const char*>(nl) - source.data()) + 1;
            ++lineNumber;
        }
        size_t lineEnd = source.find('\n', at);
        std::string_view line = source.substr(lineStart, (lineEnd == std::string_view::npos ? source.size() : lineEnd) - lineStart);
        std::string_view name;
        size_t end = 0;
        if (!matchServiceLookup(line, at - lineStart, name, end)) {
            from = at + 1;
            continue;
        }
        if (!isService(name))
            out.push_back(LuauDiagnostic{saturated(lineNumber), saturated(uint64_t(name.data() - line.data()) + 1),
                                         "'" + std::string(name) + "' is not a Brivel service", false});
        from = lineStart + end;
    }
}

}  // namespace

std::vector<LuauDiagnostic> LuauTools::check(const std::string& source) {
    std::vector<LuauDiagnostic> result;
    try {
        {
            luau::ParseOptions options;
            options.captureComments = false;
            luau::ParseResult parsed = luau::parse(source, options);
            addSyntaxErrors(parsed, result);
            if (result.empty())
                addCompileError(parsed, result);
        }
        luautext::ensureEngineClasses();
        addServiceWarnings(source, result);
    } catch (const std::bad_alloc&) {
        result.push_back(LuauDiagnostic{1, 1, "not enough memory to check the script", true});
    } catch (const std::exception& e) {
        result.push_back(LuauDiagnostic{1, 1, e.what(), true});
    }
    return result;
}

}  // namespace studio
