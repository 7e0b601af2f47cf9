// Pattern matching of string.find, match, gmatch and gsub: the pattern language, results and error
// texts of LuaJIT's own functions. Matching charges its steps as it goes, since it can backtrack for a
// long time inside one call; what a call copies (captures, replacements) is charged too. Plain
// searches are linear (memmem).

#include <cstring>

#include "script/vm/Errors.h"
#include "script/vm/LibraryWork.h"
#include "script/vm/NumberText.h"
#include "script/vm/VmInternals.h"

namespace brivel::vm {

namespace {

constexpr int kMaxCaptures = 32;
constexpr int kMaxMatchDepth = 200;
// Matching work, charged a batch at a time: an attempt at a position (a call of `match`), and a
// character looked at by a repetition.
constexpr size_t kWorkPerBatch = size_t{1} << 14;
constexpr ptrdiff_t kAttemptWork = 8;
constexpr ptrdiff_t kRepeatedWork = 2;
constexpr ptrdiff_t kCapUnfinished = -1;
constexpr ptrdiff_t kCapPosition = -2;
// gsub keeps a buffer of several KB on the C stack while its replacement function runs, and that
// function may call gsub again: nesting deeper than this is refused before the C stack overflows.
constexpr int kMaxNestedGsub = 200;

struct MatchState {
    lua_State* L;
    const char* srcInit;
    const char* srcEnd;
    const char* patternEnd;
    int level;
    int depth;
    size_t work;  // not charged yet
    struct {
        const char* init;
        ptrdiff_t len;
    } capture[kMaxCaptures];
};

// Counts work done, charged a batch at a time.
void spend(MatchState& ms, ptrdiff_t units) {
    ms.work += static_cast<size_t>(units);
    if (ms.work >= kWorkPerBatch) {
        size_t work = ms.work;
        ms.work = 0;
        chargeWork(ms.L, work);
    }
}

// Charges what is counted, before the call returns.
void settle(MatchState& ms) {
    size_t work = ms.work;
    ms.work = 0;
    if (work > 0) chargeWork(ms.L, work);
}

[[noreturn]] void fail(lua_State* L, const char* message) {
    luaL_error(L, "%s", message);
    __builtin_unreachable();
}

bool isAlpha(int c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isDigit(int c) { return c >= '0' && c <= '9'; }
bool isLower(int c) { return c >= 'a' && c <= 'z'; }
bool isUpper(int c) { return c >= 'A' && c <= 'Z'; }
bool isGraph(int c) { return c > 32 && c < 127; }
bool isAlnum(int c) { return isAlpha(c) || isDigit(c); }

bool matchClass(int c, int cl) {
    bool result;
    switch (isUpper(cl) ? cl - 'A' + 'a' : cl) {
    case 'a': result = isAlpha(c); break;
    case 'c': result = c < 32 || c == 127; break;
    case 'd': result = isDigit(c); break;
    case 'g': result = isGraph(c); break;
    case 'l': result = isLower(c); break;
    case 'p': result = isGraph(c) && !isAlnum(c); break;
    case 's': result = c == ' ' || (c >= '\t' && c <= '\r'); break;
    case 'u': result = isUpper(c); break;
    case 'w': result = isAlnum(c); break;
    case 'x': result = isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); break;
    case 'z': result = c == 0; break;
    default: return cl == c;
    }
    return isUpper(cl) ? !result : result;
}

unsigned char at(const char* p) { return static_cast<unsigned char>(*p); }

// The end of the single-character class starting at p.
const char* classEnd(MatchState& ms, const char* p) {
    char c = *p++;
    if (c == '%') {
        if (p >= ms.patternEnd) fail(ms.L, "malformed pattern (ends with '%')");
        return p + 1;
    }
    if (c == '[') {
        if (p < ms.patternEnd && *p == '^') ++p;
        do {
            if (p >= ms.patternEnd) fail(ms.L, "malformed pattern (missing ']')");
            if (*p++ == '%' && p < ms.patternEnd) ++p;
        } while (p >= ms.patternEnd || *p != ']');
        return p + 1;
    }
    return p;
}

// Whether c is in the set [p .. ec], ec pointing at its closing ']'.
bool matchBracketClass(int c, const char* p, const char* ec) {
    bool inside = true;
    if (*(p + 1) == '^') {
        inside = false;
        ++p;
    }
    while (++p < ec) {
        if (*p == '%') {
            ++p;
            if (matchClass(c, at(p))) return inside;
        } else if (*(p + 1) == '-' && p + 2 < ec) {
            p += 2;
            if (at(p - 2) <= c && c <= at(p)) return inside;
        } else if (at(p) == c) {
            return inside;
        }
    }
    return !inside;
}

bool singleMatch(MatchState& ms, const char* s, const char* p, const char* ep) {
    if (s >= ms.srcEnd) return false;
    int c = at(s);
    switch (*p) {
    case '.': return true;
    case '%': return matchClass(c, at(p + 1));
    case '[': spend(ms, ep - p); return matchBracketClass(c, p, ep - 1);
    default: return at(p) == c;
    }
}

const char* match(MatchState& ms, const char* s, const char* p);

const char* matchBalance(MatchState& ms, const char* s, const char* p) {
    if (p + 1 >= ms.patternEnd) fail(ms.L, "unbalanced pattern");
    if (s >= ms.srcEnd || *s != *p) return nullptr;
    char open = *p, close = *(p + 1);
    int depth = 1;
    const char* start = s;
    while (++s < ms.srcEnd) {
        if (*s == close) {
            if (--depth == 0) {
                spend(ms, s - start);
                return s + 1;
            }
        } else if (*s == open) {
            ++depth;
        }
    }
    spend(ms, s - start);
    return nullptr;
}

const char* maxExpand(MatchState& ms, const char* s, const char* p, const char* ep) {
    // The run is charged as it is read: it can be the whole text.
    ptrdiff_t i = 0;
    while (singleMatch(ms, s + i, p, ep)) {
        ++i;
        spend(ms, kRepeatedWork);
    }
    for (; i >= 0; --i) {
        if (const char* result = match(ms, s + i, ep + 1)) return result;
    }
    return nullptr;
}

const char* minExpand(MatchState& ms, const char* s, const char* p, const char* ep) {
    for (;;) {
        if (const char* result = match(ms, s, ep + 1)) return result;
        if (!singleMatch(ms, s, p, ep)) return nullptr;
        ++s;
    }
}

const char* startCapture(MatchState& ms, const char* s, const char* p, ptrdiff_t what) {
    int level = ms.level;
    if (level >= kMaxCaptures) fail(ms.L, "too many captures");
    ms.capture[level].init = s;
    ms.capture[level].len = what;
    ms.level = level + 1;
    const char* result = match(ms, s, p);
    if (result == nullptr) ms.level--;
    return result;
}

int captureToClose(MatchState& ms) {
    for (int level = ms.level - 1; level >= 0; --level) {
        if (ms.capture[level].len == kCapUnfinished) return level;
    }
    fail(ms.L, "invalid pattern capture");
}

const char* endCapture(MatchState& ms, const char* s, const char* p) {
    int l = captureToClose(ms);
    ms.capture[l].len = s - ms.capture[l].init;
    const char* result = match(ms, s, p);
    if (result == nullptr) ms.capture[l].len = kCapUnfinished;
    return result;
}

const char* matchCapture(MatchState& ms, const char* s, int l) {
    l -= '1';
    if (l < 0 || l >= ms.level || ms.capture[l].len == kCapUnfinished) fail(ms.L, "invalid capture index");
    size_t len = static_cast<size_t>(ms.capture[l].len);
    spend(ms, static_cast<ptrdiff_t>(len));
    if (static_cast<size_t>(ms.srcEnd - s) >= len && std::memcmp(ms.capture[l].init, s, len) == 0) return s + len;
    return nullptr;
}

const char* match(MatchState& ms, const char* s, const char* p) {
    if (++ms.depth > kMaxMatchDepth) fail(ms.L, "pattern too complex");
    spend(ms, kAttemptWork);
    for (;;) {
        if (p >= ms.patternEnd) break;  // the end of the pattern: matched
        switch (*p) {
        case '(':
            if (p + 1 < ms.patternEnd && *(p + 1) == ')') {
                s = startCapture(ms, s, p + 2, kCapPosition);
            } else {
                s = startCapture(ms, s, p + 1, kCapUnfinished);
            }
            break;
        case ')': s = endCapture(ms, s, p + 1); break;
        case '$':
            if (p + 1 == ms.patternEnd) {
                if (s != ms.srcEnd) s = nullptr;
                break;
            }
            goto single;
        case '%':
            if (p + 1 < ms.patternEnd && *(p + 1) == 'b') {
                s = matchBalance(ms, s, p + 2);
                if (s != nullptr) {
                    p += 4;
                    continue;
                }
                break;
            }
            if (p + 1 < ms.patternEnd && *(p + 1) == 'f') {
                p += 2;
                if (p >= ms.patternEnd || *p != '[') fail(ms.L, "missing '[' after '%f' in pattern");
                const char* ep = classEnd(ms, p);
                int previous = s == ms.srcInit ? 0 : at(s - 1);
                int current = s < ms.srcEnd ? at(s) : 0;
                spend(ms, ep - p);
                if (matchBracketClass(previous, p, ep - 1) || !matchBracketClass(current, p, ep - 1)) {
                    s = nullptr;
                    break;
                }
                p = ep;
                continue;
            }
            if (p + 1 < ms.patternEnd && isDigit(at(p + 1))) {
                s = matchCapture(ms, s, at(p + 1));
                if (s != nullptr) {
                    p += 2;
                    continue;
                }
                break;
            }
            goto single;
        default:
        single: {
            const char* ep = classEnd(ms, p);
            spend(ms, ep - p);  // a long literal pattern is walked here, without a call per item
            bool matched = singleMatch(ms, s, p, ep);
            char suffix = ep < ms.patternEnd ? *ep : '\0';
            if (suffix == '?') {
                const char* result;
                if (matched && (result = match(ms, s + 1, ep + 1)) != nullptr) {
                    s = result;
                    break;
                }
                p = ep + 1;
                continue;
            }
            if (suffix == '*') {
                s = maxExpand(ms, s, p, ep);
            } else if (suffix == '+') {
                s = matched ? maxExpand(ms, s + 1, p, ep) : nullptr;
            } else if (suffix == '-') {
                s = minExpand(ms, s, p, ep);
            } else {
                if (matched) {
                    ++s;
                    p = ep;
                    continue;
                }
                s = nullptr;
            }
            break;
        }
        }
        break;
    }
    ms.depth--;
    return s;
}

// Sets up a match over [s, s + length); the captures are written before they are read.
void prepare(MatchState& ms, lua_State* L, const char* s, size_t length, const char* patternEnd) {
    ms.L = L;
    ms.srcInit = s;
    ms.srcEnd = s + length;
    ms.patternEnd = patternEnd;
    ms.work = 0;
}

void startMatch(MatchState& ms) {
    ms.level = 0;
    ms.depth = 0;
}

// A capture is copied and hashed as it becomes a string.
void pushOneCapture(MatchState& ms, int i, const char* s, const char* e) {
    if (i >= ms.level) {
        if (i != 0) fail(ms.L, "invalid capture index");
        spend(ms, e - s);
        lua_pushlstring(ms.L, s, static_cast<size_t>(e - s));  // the whole match
        return;
    }
    ptrdiff_t len = ms.capture[i].len;
    if (len == kCapUnfinished) fail(ms.L, "unfinished capture");
    if (len == kCapPosition) {
        lua_pushinteger(ms.L, ms.capture[i].init - ms.srcInit + 1);
    } else {
        spend(ms, len);
        lua_pushlstring(ms.L, ms.capture[i].init, static_cast<size_t>(len));
    }
}

int pushCaptures(MatchState& ms, const char* s, const char* e) {
    int count = (ms.level == 0 && s != nullptr) ? 1 : ms.level;
    luaL_checkstack(ms.L, count, "too many captures");
    for (int i = 0; i < count; ++i) pushOneCapture(ms, i, s, e);
    return count;
}

// A pattern ends at its first zero byte, as LuaJIT reads it (the library turns zero bytes into %z).
// Reading a long pattern is work done at once (here and in the helpers that called this).
const char* checkPattern(lua_State* L, int arg, const char** end) {
    size_t length = 0;
    const char* p = luaL_checklstring(L, arg, &length);
    chargeWork(L, length);
    *end = p + std::strlen(p);
    return p;
}

bool hasSpecials(const char* p, const char* end) {
    for (; p < end; ++p) {
        if (std::strchr("^$*+?.([%-", *p) != nullptr) return true;
    }
    return false;
}

// A number argument converted as LuaJIT converts one to a 32-bit integer, with LuaJIT's error text.
int optInt32(lua_State* L, int arg, int fallback) {
    if (lua_isnoneornil(L, arg)) return fallback;
    checkNumberText(L, arg);
    return intOrMin(luaL_checknumber(L, arg));
}

int findAux(lua_State* L, bool find) {
    size_t length = 0;
    const char* s = luaL_checklstring(L, 1, &length);
    const char* patternEnd = nullptr;
    const char* p = checkPattern(L, 2, &patternEnd);
    int start = optInt32(L, 3, 1);
    if (start < 0) {
        start += static_cast<int>(length);
    } else {
        --start;
    }
    if (start < 0) start = 0;
    if (static_cast<size_t>(start) > length) start = static_cast<int>(length);
    if (find && (lua_toboolean(L, 4) || !hasSpecials(p, patternEnd))) {
        size_t plength = 0;
        lua_tolstring(L, 2, &plength);
        const void* found = memmem(s + start, length - static_cast<size_t>(start), p, plength);
        // The search is measured once it has run: up to the match, or to the end.
        chargeWork(L, (found != nullptr ? static_cast<size_t>(static_cast<const char*>(found) - s) : length) -
                              static_cast<size_t>(start));
        if (found != nullptr) {
            ptrdiff_t index = static_cast<const char*>(found) - s;
            lua_pushinteger(L, index + 1);
            lua_pushinteger(L, index + static_cast<ptrdiff_t>(plength));
            return 2;
        }
        lua_pushnil(L);
        return 1;
    }
    MatchState ms;
    prepare(ms, L, s, length, patternEnd);
    bool anchor = p < patternEnd && *p == '^';
    if (anchor) ++p;
    const char* from = s + start;
    do {
        startMatch(ms);
        if (const char* e = match(ms, from, p)) {
            int results = 0;
            if (find) {
                lua_pushinteger(L, from - s + 1);
                lua_pushinteger(L, e - s);
                results = pushCaptures(ms, nullptr, nullptr) + 2;
            } else {
                results = pushCaptures(ms, from, e);
            }
            settle(ms);
            return results;
        }
    } while (from++ < ms.srcEnd && !anchor);
    settle(ms);
    lua_pushnil(L);
    return 1;
}

int gmatchNext(lua_State* L) {
    size_t length = 0;
    const char* s = lua_tolstring(L, lua_upvalueindex(1), &length);
    const char* pattern = lua_tostring(L, lua_upvalueindex(2));
    size_t patternLength = std::strlen(pattern);
    chargeWork(L, patternLength);
    MatchState ms;
    prepare(ms, L, s, length, pattern + patternLength);
    for (const char* from = s + lua_tointeger(L, lua_upvalueindex(3)); from <= ms.srcEnd; ++from) {
        startMatch(ms);
        if (const char* e = match(ms, from, pattern)) {
            ptrdiff_t next = e - s;
            if (e == from) ++next;  // an empty match moves on by one
            lua_pushinteger(L, next);
            lua_replace(L, lua_upvalueindex(3));
            int results = pushCaptures(ms, from, e);
            settle(ms);
            return results;
        }
    }
    settle(ms);
    return 0;
}

void addString(MatchState& ms, luaL_Buffer* b, const char* s, const char* e) {
    size_t length = 0;
    const char* replacement = lua_tolstring(ms.L, 3, &length);
    // Captures that are empty add nothing, so a long replacement of them costs time without memory.
    spend(ms, static_cast<ptrdiff_t>(length));
    for (size_t i = 0; i < length; ++i) {
        if (replacement[i] != '%') {
            luaL_addchar(b, replacement[i]);
            continue;
        }
        ++i;  // the helper has refused a '%' before anything but a digit or '%'
        if (!isDigit(at(replacement + i))) {
            luaL_addchar(b, replacement[i]);
        } else if (replacement[i] == '0') {
            spend(ms, e - s);
            luaL_addlstring(b, s, static_cast<size_t>(e - s));
        } else {
            pushOneCapture(ms, replacement[i] - '1', s, e);
            luaL_addvalue(b);
        }
    }
}

// Each replacement is work of its own; one a function makes is a call, and its text is copied.
void addValue(MatchState& ms, luaL_Buffer* b, const char* s, const char* e) {
    lua_State* L = ms.L;
    spend(ms, static_cast<ptrdiff_t>(kStepWork));
    switch (lua_type(L, 3)) {
    case LUA_TFUNCTION: {
        spend(ms, static_cast<ptrdiff_t>(kCallWork));
        lua_pushvalue(L, 3);
        int n = pushCaptures(ms, s, e);
        lua_call(L, n, 1);
        break;
    }
    case LUA_TTABLE:
        pushOneCapture(ms, 0, s, e);
        lua_gettable(L, 3);
        break;
    default: addString(ms, b, s, e); return;
    }
    if (!lua_toboolean(L, -1)) {
        lua_pop(L, 1);
        lua_pushlstring(L, s, static_cast<size_t>(e - s));  // keeps the original text
    } else if (lua_type(L, -1) == LUA_TNUMBER) {
        const lua_Number value = lua_tonumber(L, -1);
        lua_pop(L, 1);
        pushNumberText(L, value);
    } else if (!lua_isstring(L, -1)) {
        luaL_error(L, "invalid replacement value (a %s)", luaL_typename(L, -1));
    }
    spend(ms, static_cast<ptrdiff_t>(lua_objlen(L, -1)));
    luaL_addvalue(b);
}

}  // namespace

int patternFind(lua_State* L) { return findAux(L, true); }

int patternMatch(lua_State* L) { return findAux(L, false); }

int patternGmatch(lua_State* L) {
    luaL_checkstring(L, 1);
    luaL_checkstring(L, 2);
    // The helper has read a long pattern through for zero bytes.
    chargeWork(L, lua_objlen(L, 2));
    lua_settop(L, 2);
    lua_pushinteger(L, 0);
    lua_pushcclosure(L, gmatchNext, 3);
    return 1;
}

void nameGmatchIterator() { nameFunction(gmatchNext, ""); }

int patternGsub(lua_State* L) {
    size_t length = 0;
    const char* src = luaL_checklstring(L, 1, &length);
    const char* patternEnd = nullptr;
    const char* p = checkPattern(L, 2, &patternEnd);
    int type = lua_type(L, 3);
    // The count is read as LuaJIT reads it: through a 64-bit integer, keeping the low 32 bits.
    int maxReplacements = static_cast<int>(length + 1);
    if (!lua_isnoneornil(L, 4)) {
        checkNumberText(L, 4);
        lua_Number value = luaL_checknumber(L, 4);
        int64_t wide = value >= -9223372036854775808.0 && value < 9223372036854775808.0 ? static_cast<int64_t>(value)
                                                                                       : INT64_MIN;
        maxReplacements = static_cast<int>(static_cast<uint32_t>(static_cast<uint64_t>(wide)));
    }
    if (!(type == LUA_TNUMBER || type == LUA_TSTRING || type == LUA_TFUNCTION || type == LUA_TTABLE)) {
        luaL_argerror(L, 3, "string/function/table expected");
    }
    // The helper has read a replacement text through for its '%' escapes.
    if (type == LUA_TSTRING) chargeWork(L, lua_objlen(L, 3));
    int& depth = internalsOf(L).gsubDepth;
    if (depth >= kMaxNestedGsub) raiseError(L, "C stack overflow");
    struct Nesting {
        int& depth;
        ~Nesting() { --depth; }  // also when an error unwinds the call
    } nesting{++depth};
    bool anchor = p < patternEnd && *p == '^';
    if (anchor) ++p;
    MatchState ms;
    prepare(ms, L, src, length, patternEnd);
    luaL_Buffer b;
    luaL_buffinit(L, &b);
    int n = 0;
    while (n < maxReplacements) {
        startMatch(ms);
        const char* e = match(ms, src, p);
        if (e != nullptr) {
            ++n;
            addValue(ms, &b, src, e);
        }
        if (e != nullptr && e > src) {
            src = e;
        } else if (src < ms.srcEnd) {
            luaL_addchar(&b, *src++);
        } else {
            break;
        }
        if (anchor) break;
    }
    luaL_addlstring(&b, src, static_cast<size_t>(ms.srcEnd - src));
    // The rest is copied, and the result copied and hashed as it becomes a string.
    spend(ms, ms.srcEnd - src);
    luaL_pushresult(&b);
    spend(ms, static_cast<ptrdiff_t>(lua_objlen(L, -1)));
    settle(ms);
    lua_pushinteger(L, n);
    return 2;
}

}  // namespace brivel::vm
