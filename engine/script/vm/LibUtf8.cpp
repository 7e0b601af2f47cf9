// utf8: UTF-8 encoding and decoding of code points up to U+10FFFF.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "core/Utf8.h"
#include "script/vm/Errors.h"
#include "script/vm/LibraryWork.h"
#include "script/vm/VmInternals.h"

namespace brivel::vm {

namespace {

constexpr uint32_t kMaxCodePoint = 0x10ffff;
// A byte decoded, a character at a time.
constexpr size_t kDecodedByteWork = 2 * kByteWork;

bool isContinuation(const char* p) { return (static_cast<unsigned char>(*p) & 0xc0) == 0x80; }

// Decodes one sequence at `text` (which is zero-terminated); null when it is invalid.
const char* decode(const char* text, uint32_t* codePoint) {
    static const uint32_t limits[] = {0xff, 0x7f, 0x7ff, 0xffff};
    const auto* s = reinterpret_cast<const unsigned char*>(text);
    uint32_t c = s[0];
    uint32_t result = 0;
    if (c < 0x80) {
        result = c;
    } else {
        int count = 0;
        for (; c & 0x40; c <<= 1) {
            uint32_t next = s[++count];
            if ((next & 0xc0) != 0x80) return nullptr;
            result = (result << 6) | (next & 0x3f);
        }
        result |= (c & 0x7f) << (count * 5);
        if (count > 3 || result > kMaxCodePoint || result <= limits[count]) return nullptr;
        if (result >= 0xd800 && result <= 0xdfff) return nullptr;  // surrogates are no characters
        s += count;
    }
    if (codePoint != nullptr) *codePoint = result;
    return reinterpret_cast<const char*>(s) + 1;
}

// A relative string position: negative counts from the end.
long relative(double position, size_t length) {
    if (std::isnan(position)) return 0;
    if (position >= 0) return static_cast<long>(position > 4e9 ? 4e9 : position);
    if (-position > static_cast<double>(length)) return 0;
    return static_cast<long>(static_cast<double>(length) + position + 1);
}

// Each value is converted and encoded.
int utf8Char(lua_State* L) {
    int count = lua_gettop(L);
    chargeValues(L, count, kStepWork);
    std::string out;
    for (int i = 1; i <= count; ++i) {
        double code = checkNumber(L, i);
        if (!(code >= 0 && code <= kMaxCodePoint)) raiseArgumentError(L, i, "value out of range");
        appendUtf8(out, static_cast<uint32_t>(code));
    }
    lua_pushlstring(L, out.data(), out.size());
    return 1;
}

int utf8Len(lua_State* L) {
    std::string_view text = checkString(L, 1);
    long length = static_cast<long>(text.size());
    long start = relative(optNumber(L, 2, 1), text.size());
    long end = relative(optNumber(L, 3, -1), text.size());
    if (!(1 <= start && --start <= length)) raiseArgumentError(L, 2, "initial position out of string");
    if (!(--end < length)) raiseArgumentError(L, 3, "final position out of string");
    // Charged a block of bytes at a time as the count goes.
    constexpr long kBlock = 1 << 16;
    long charged = start;
    double count = 0;
    while (start <= end) {
        if (start >= charged) {
            long block = std::min(kBlock, end + 1 - start);
            chargeWork(L, static_cast<size_t>(block) * kDecodedByteWork);
            charged = start + block;
        }
        const char* next = decode(text.data() + start, nullptr);
        if (next == nullptr) {
            lua_pushnil(L);
            lua_pushnumber(L, static_cast<double>(start + 1));
            return 2;
        }
        start = static_cast<long>(next - text.data());
        ++count;
    }
    lua_pushnumber(L, count);
    return 1;
}

int utf8Codepoint(lua_State* L) {
    std::string_view text = checkString(L, 1);
    long start = relative(optNumber(L, 2, 1), text.size());
    long end = relative(optNumber(L, 3, static_cast<double>(start)), text.size());
    if (start < 1) raiseArgumentError(L, 2, "out of range");
    if (end > static_cast<long>(text.size())) raiseArgumentError(L, 3, "out of range");
    if (start > end) return 0;
    if (end - start >= 0x7fffffff) raiseError(L, "string slice too long");
    // A value for each character in the range, decoded and passed on: its bytes bound them.
    chargeValues(L, static_cast<int>(end - start) + 1, kStepWork);
    luaL_checkstack(L, static_cast<int>(end - start) + 1, "string slice too long");
    int results = 0;
    const char* at = text.data() + start - 1;
    const char* stop = text.data() + end;
    while (at < stop) {
        uint32_t code = 0;
        at = decode(at, &code);
        if (at == nullptr) raiseError(L, "invalid UTF-8 code");
        lua_pushnumber(L, code);
        ++results;
    }
    return results;
}

int utf8Offset(lua_State* L) {
    std::string_view text = checkString(L, 1);
    long length = static_cast<long>(text.size());
    double n = checkNumber(L, 2);
    long position = relative(optNumber(L, 3, n >= 0 ? 1 : static_cast<double>(length) + 1), text.size());
    if (!(1 <= position && --position <= length)) raiseArgumentError(L, 3, "position out of range");
    const char* s = text.data();
    // Each byte stepped over is charged as the walk goes.
    WorkBatch work(L);
    // Counts beyond any string's length all mean "not found"; NaN counts as 0.
    long count = std::isnan(n) ? 0 : static_cast<long>(std::clamp(n, -4e9, 4e9));
    if (count == 0) {
        while (position > 0 && isContinuation(s + position)) {
            --position;
            work.add(1);
        }
    } else {
        if (isContinuation(s + position)) raiseError(L, "initial position is a continuation byte");
        if (count < 0) {
            while (count < 0 && position > 0) {
                do {
                    --position;
                    work.add(1);
                } while (position > 0 && isContinuation(s + position));
                ++count;
            }
        } else {
            --count;
            while (count > 0 && position < length) {
                do {
                    ++position;
                    work.add(1);
                } while (isContinuation(s + position));
                --count;
            }
        }
    }
    work.flush();
    if (count == 0) {
        lua_pushnumber(L, static_cast<double>(position + 1));
    } else {
        lua_pushnil(L);
    }
    return 1;
}

int utf8CodesStep(lua_State* L) {
    std::string_view text = checkString(L, 1);
    long length = static_cast<long>(text.size());
    // The previous position: below 1 (or not a number) starts over, past the end ends.
    checkNumberText(L, 2);
    double previous = lua_tonumber(L, 2);
    long n = previous >= 1 ? static_cast<long>(std::min(previous, static_cast<double>(length) + 1)) - 1 : -1;
    const char* s = text.data();
    if (n < 0) {
        n = 0;
    } else if (n < length) {
        const long from = ++n;
        while (isContinuation(s + n)) ++n;
        // A step called with a position of its own can skip a long run of continuation bytes.
        chargeWork(L, static_cast<size_t>(n - from));
    }
    if (n >= length) return 0;
    uint32_t code = 0;
    const char* next = decode(s + n, &code);
    if (next == nullptr || isContinuation(next)) raiseError(L, "invalid UTF-8 code");
    lua_pushnumber(L, static_cast<double>(n + 1));
    lua_pushnumber(L, code);
    return 2;
}

int utf8Codes(lua_State* L) {
    checkString(L, 1);
    lua_pushcfunction(L, utf8CodesStep);
    lua_pushvalue(L, 1);
    lua_pushnumber(L, 0);
    return 3;
}

}  // namespace

void openUtf8Library(lua_State* L) {
    const luaL_Reg functions[] = {{"char", utf8Char},         {"len", utf8Len},     {"codepoint", utf8Codepoint},
                                  {"offset", utf8Offset},     {"codes", utf8Codes}, {nullptr, nullptr}};
    lua_newtable(L);
    registerFunctions(L, lua_gettop(L), functions);
    nameFunction(utf8CodesStep, "");
    static const char kPattern[] = "[\0-\x7F\xC2-\xF4][\x80-\xBF]*";
    lua_pushlstring(L, kPattern, sizeof kPattern - 1);
    lua_setfield(L, -2, "charpattern");
    lua_setglobal(L, "utf8");
}

}  // namespace brivel::vm
