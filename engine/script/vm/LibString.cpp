// String library: Luau's split and the binary pack functions.

#include <cmath>
#include <cstdio>
#include <cstdint>
#include <cstring>
#include <string>

#include "script/vm/CallStack.h"
#include "script/vm/Errors.h"
#include "script/vm/LibraryWork.h"
#include "script/vm/NumberText.h"
#include "script/vm/VmInternals.h"

namespace brivel::vm {

namespace {

// A piece of a split: a string made and stored in a table that grows.
constexpr size_t kPieceWork = 4 * kStepWork;

int stringSplit(lua_State* L) {
    std::string_view text = checkString(L, 1);
    std::string_view separator = optString(L, 2, ",");
    chargeWork(L, text.size());
    WorkBatch work(L);
    lua_newtable(L);
    int count = 0;
    if (separator.empty()) {
        for (size_t position = 0; position < text.size(); ++position) {
            work.add(kPieceWork);
            lua_pushlstring(L, text.data() + position, 1);
            lua_rawseti(L, -2, ++count);
        }
        work.flush();
        return 1;
    }
    // memmem is linear in the text, whatever the separator: a long separator that nearly matches
    // everywhere costs no more than a short one.
    const char* begin = text.data();
    size_t spanStart = 0;
    while (const void* found = memmem(begin + spanStart, text.size() - spanStart, separator.data(), separator.size())) {
        size_t position = static_cast<size_t>(static_cast<const char*>(found) - begin);
        work.add(kPieceWork + position - spanStart);
        lua_pushlstring(L, begin + spanStart, position - spanStart);
        lua_rawseti(L, -2, ++count);
        spanStart = position + separator.size();
    }
    lua_pushlstring(L, begin + spanStart, text.size() - spanStart);
    lua_rawseti(L, -2, ++count);
    work.flush();
    return 1;
}

// Binary packing with the format language of string.pack.

constexpr int kMaxIntegerSize = 16;
constexpr int kNativeAlign = 8;
// The longest string the language makes: sizes in formats and format results stay within it.
constexpr long kMaxStringSize = 1L << 30;

enum class Option { Int, Uint, Float, Double, Char, String, Zstr, Padding, PadAlign, Nop };

struct Format {
    lua_State* L;
    std::string_view text;
    size_t at = 0;
    bool little = true;
    int maxAlign = 1;
};

bool isDigit(char c) { return c >= '0' && c <= '9'; }

int readNumber(Format& f, int fallback) {
    if (f.at >= f.text.size() || !isDigit(f.text[f.at])) return fallback;
    long value = 0;
    while (f.at < f.text.size() && isDigit(f.text[f.at])) {
        value = value * 10 + (f.text[f.at++] - '0');
        if (value > kMaxStringSize) raiseError(f.L, "size specifier is too large");
    }
    return static_cast<int>(value);
}

int readSizeLimited(Format& f, int fallback) {
    int size = readNumber(f, fallback);
    if (size > kMaxIntegerSize || size <= 0) {
        raiseError(f.L, "integral size (" + std::to_string(size) + ") out of limits [1," + std::to_string(kMaxIntegerSize) + "]");
    }
    return size;
}

Option readOption(Format& f, int& size) {
    char option = f.text[f.at++];
    size = 0;
    switch (option) {
    case 'b': size = 1; return Option::Int;
    case 'B': size = 1; return Option::Uint;
    case 'h': size = 2; return Option::Int;
    case 'H': size = 2; return Option::Uint;
    case 'l': size = 8; return Option::Int;
    case 'L': size = 8; return Option::Uint;
    // Luau's integers and sizes here are 32-bit.
    case 'j': size = 4; return Option::Int;
    case 'J': size = 4; return Option::Uint;
    case 'T': size = 4; return Option::Uint;
    case 'f': size = 4; return Option::Float;
    case 'd': size = 8; return Option::Double;
    case 'n': size = 8; return Option::Double;
    case 'i': size = readSizeLimited(f, 4); return Option::Int;
    case 'I': size = readSizeLimited(f, 4); return Option::Uint;
    case 's': size = readSizeLimited(f, 4); return Option::String;
    case 'c':
        size = readNumber(f, -1);
        if (size == -1) raiseError(f.L, "missing size for format option 'c'");
        return Option::Char;
    case 'z': return Option::Zstr;
    case 'x': size = 1; return Option::Padding;
    case 'X': return Option::PadAlign;
    case ' ': return Option::Nop;
    case '<': f.little = true; return Option::Nop;
    case '>': f.little = false; return Option::Nop;
    case '=': f.little = true; return Option::Nop;
    case '!': f.maxAlign = readSizeLimited(f, kNativeAlign); return Option::Nop;
    default: raiseError(f.L, std::string("invalid format option '") + option + "'");
    }
}

// Reads the next option and how many padding bytes align it at `total`.
Option readDetails(Format& f, size_t total, int& size, int& padding) {
    Option option = readOption(f, size);
    int align = size;
    if (option == Option::PadAlign) {
        if (f.at >= f.text.size() || readOption(f, align) == Option::Char || align == 0) {
            raiseArgumentError(f.L, 1, "invalid next option for option 'X'");
        }
    }
    if (align <= 1 || option == Option::Char) {
        padding = 0;
    } else {
        if (align > f.maxAlign) align = f.maxAlign;
        if ((align & (align - 1)) != 0) raiseArgumentError(f.L, 1, "format asks for alignment not power of 2");
        padding = (align - static_cast<int>(total & (align - 1))) & (align - 1);
    }
    return option;
}

int64_t toInt64(double value) {
    if (std::isnan(value)) return 0;
    if (value >= 9223372036854775807.0) return INT64_MAX;
    if (value <= -9223372036854775808.0) return INT64_MIN;
    return static_cast<int64_t>(value);
}

void appendInteger(std::string& out, uint64_t value, bool little, int size, bool negative) {
    char bytes[kMaxIntegerSize];
    for (int i = 0; i < size; ++i) {
        unsigned char byte = i < 8 ? static_cast<unsigned char>(value >> (8 * i)) : (negative ? 0xff : 0);
        bytes[little ? i : size - 1 - i] = static_cast<char>(byte);
    }
    out.append(bytes, size);
}

uint64_t readInteger(lua_State* L, const char* data, bool little, int size, bool isSigned) {
    uint64_t value = 0;
    int limit = size <= 8 ? size : 8;
    for (int i = limit - 1; i >= 0; --i) {
        value = (value << 8) | static_cast<unsigned char>(data[little ? i : size - 1 - i]);
    }
    if (size < 8) {
        if (isSigned) {
            uint64_t mask = uint64_t{1} << (size * 8 - 1);
            value = (value ^ mask) - mask;
        }
    } else if (size > 8) {
        unsigned char extension = (!isSigned || static_cast<int64_t>(value) >= 0) ? 0 : 0xff;
        for (int i = limit; i < size; ++i) {
            if (static_cast<unsigned char>(data[little ? i : size - 1 - i]) != extension) {
                raiseError(L, std::to_string(size) + "-byte integer does not fit into Lua Integer");
            }
        }
    }
    return value;
}

int stringPack(lua_State* L) {
    Format f{L, checkString(L, 1)};
    // Reading a long format is work of its own, even where it adds nothing (spaces, endianness).
    chargeWork(L, f.text.size());
    WorkMeter meter(L);
    WorkBatch values(L);
    std::string out;
    int arg = 1;
    while (f.at < f.text.size()) {
        int size = 0, padding = 0;
        Option option = readDetails(f, out.size(), size, padding);
        out.append(static_cast<size_t>(padding), '\0');
        const int previous = arg++;
        switch (option) {
        case Option::Int: {
            int64_t value = toInt64(checkNumber(L, arg));
            if (size < 8) {
                int64_t limit = int64_t{1} << (size * 8 - 1);
                if (!(-limit <= value && value < limit)) raiseArgumentError(L, arg, "integer overflow");
            }
            appendInteger(out, static_cast<uint64_t>(value), f.little, size, value < 0);
            break;
        }
        case Option::Uint: {
            int64_t value = toInt64(checkNumber(L, arg));
            if (size < 8 && static_cast<uint64_t>(value) >= (uint64_t{1} << (size * 8))) {
                raiseArgumentError(L, arg, "unsigned overflow");
            }
            appendInteger(out, static_cast<uint64_t>(value), f.little, size, false);
            break;
        }
        case Option::Float: {
            float value = static_cast<float>(checkNumber(L, arg));
            uint32_t bits;
            std::memcpy(&bits, &value, 4);
            appendInteger(out, bits, f.little, 4, false);
            break;
        }
        case Option::Double: {
            double value = checkNumber(L, arg);
            uint64_t bits;
            std::memcpy(&bits, &value, 8);
            appendInteger(out, bits, f.little, 8, false);
            break;
        }
        case Option::Char: {
            std::string_view text = checkString(L, arg);
            if (text.size() > static_cast<size_t>(size)) raiseArgumentError(L, arg, "string longer than given size");
            meter.add(static_cast<size_t>(size));
            checkResultRoom(L, out.size(), static_cast<size_t>(size));
            out.append(text);
            out.append(static_cast<size_t>(size) - text.size(), '\0');
            break;
        }
        case Option::String: {
            std::string_view text = checkString(L, arg);
            if (size < 8 && text.size() >= (uint64_t{1} << (size * 8))) {
                raiseArgumentError(L, arg, "string length does not fit in given size");
            }
            meter.add(text.size());
            checkResultRoom(L, out.size(), text.size() + static_cast<size_t>(size));
            appendInteger(out, text.size(), f.little, size, false);
            out.append(text);
            break;
        }
        case Option::Zstr: {
            std::string_view text = checkString(L, arg);
            meter.add(text.size());
            if (text.find('\0') != std::string_view::npos) raiseArgumentError(L, arg, "string contains zeros");
            checkResultRoom(L, out.size(), text.size() + 1);
            out.append(text);
            out.push_back('\0');
            break;
        }
        case Option::Padding: out.push_back('\0'); [[fallthrough]];
        case Option::PadAlign:
        case Option::Nop: --arg; break;
        }
        // Each value is read, converted and written out.
        if (arg > previous) values.add(2 * kStepWork);
    }
    values.flush();
    chargeWork(L, out.size());
    lua_pushlstring(L, out.data(), out.size());
    return 1;
}

int stringPacksize(lua_State* L) {
    Format f{L, checkString(L, 1)};
    chargeWork(L, f.text.size());
    size_t total = 0;
    while (f.at < f.text.size()) {
        int size = 0, padding = 0;
        Option option = readDetails(f, total, size, padding);
        if (option == Option::String || option == Option::Zstr) raiseArgumentError(L, 1, "variable-length format");
        total += static_cast<size_t>(padding) + static_cast<size_t>(size);
        if (total > static_cast<size_t>(kMaxStringSize)) raiseArgumentError(L, 1, "format result too large");
    }
    lua_pushnumber(L, static_cast<double>(total));
    return 1;
}

int stringUnpack(lua_State* L) {
    Format f{L, checkString(L, 1)};
    chargeWork(L, f.text.size());
    std::string_view data = checkString(L, 2);
    double start = optNumber(L, 3, 1);
    if (start < 0) start = static_cast<double>(data.size()) + start + 1;
    // Position 0, and a negative one before the start, read from the first byte.
    if (start < 1) start = 1;
    if (!(start - 1 <= static_cast<double>(data.size()))) raiseArgumentError(L, 3, "initial position out of string");
    size_t position = static_cast<size_t>(start) - 1;
    // Texts read out are work too, even where the same text already exists and nothing is allocated.
    WorkMeter meter(L);
    // Each value is read and converted, and passed on in the list of results.
    WorkBatch values(L);
    int results = 0;
    while (f.at < f.text.size()) {
        int size = 0, padding = 0;
        Option option = readDetails(f, position, size, padding);
        if (static_cast<size_t>(padding) + static_cast<size_t>(size) > data.size() - position) {
            raiseArgumentError(L, 2, "data string too short");
        }
        position += static_cast<size_t>(padding);
        luaL_checkstack(L, 2, "too many results");
        ++results;
        switch (option) {
        case Option::Int:
        case Option::Uint: {
            uint64_t value = readInteger(L, data.data() + position, f.little, size, option == Option::Int);
            if (option == Option::Int) {
                lua_pushnumber(L, static_cast<double>(static_cast<int64_t>(value)));
            } else {
                lua_pushnumber(L, static_cast<double>(value));
            }
            break;
        }
        case Option::Float: {
            uint32_t bits = static_cast<uint32_t>(readInteger(L, data.data() + position, f.little, 4, false));
            float value;
            std::memcpy(&value, &bits, 4);
            lua_pushnumber(L, value);
            break;
        }
        case Option::Double: {
            uint64_t bits = readInteger(L, data.data() + position, f.little, 8, false);
            double value;
            std::memcpy(&value, &bits, 8);
            lua_pushnumber(L, value);
            break;
        }
        case Option::Char:
            meter.add(static_cast<size_t>(size));
            lua_pushlstring(L, data.data() + position, static_cast<size_t>(size));
            break;
        case Option::String: {
            uint64_t length = readInteger(L, data.data() + position, f.little, size, false);
            if (length > data.size() - position - static_cast<size_t>(size)) raiseArgumentError(L, 2, "data string too short");
            meter.add(static_cast<size_t>(length));
            lua_pushlstring(L, data.data() + position + size, static_cast<size_t>(length));
            position += static_cast<size_t>(length);
            break;
        }
        case Option::Zstr: {
            size_t end = data.find('\0', position);
            meter.add((end == std::string_view::npos ? data.size() : end) - position);
            if (end == std::string_view::npos) raiseArgumentError(L, 2, "unfinished string for format 'z'");
            lua_pushlstring(L, data.data() + position, end - position);
            position = end + 1;
            break;
        }
        case Option::Padding:
        case Option::PadAlign:
        case Option::Nop: --results; break;
        }
        if (option != Option::Padding && option != Option::PadAlign && option != Option::Nop) values.add(kStepWork);
        position += static_cast<size_t>(size);
    }
    values.flush();
    lua_pushnumber(L, static_cast<double>(position + 1));
    return results + 1;
}

// string.format as Luau reads formats: C's printf for numbers, %s for strings and numbers only, %*
// for any value as tostring gives it, %q with Luau's escapes.

const char* const kFormatFlags = "-+ #0";

// Reads flags, width and precision after '%' into `spec` ("%" ... without the conversion).
size_t scanFormat(lua_State* L, std::string_view format, size_t at, std::string& spec) {
    size_t start = at;
    while (at < format.size() && std::strchr(kFormatFlags, format[at]) != nullptr && format[at] != '\0') ++at;
    if (at - start >= std::strlen(kFormatFlags) + 1) raiseError(L, "invalid format (repeated flags)");
    for (int i = 0; i < 2 && at < format.size() && isDigit(format[at]); ++i) ++at;
    if (at < format.size() && format[at] == '.') {
        ++at;
        for (int i = 0; i < 2 && at < format.size() && isDigit(format[at]); ++i) ++at;
    }
    if (at < format.size() && isDigit(format[at])) raiseError(L, "invalid format (width or precision too long)");
    spec = "%";
    spec.append(format.substr(start, at - start));
    return at;
}

// The pieces in which quoting reads a text, each charged before it is read: a long text is not read
// whole past the deadline.
constexpr size_t kQuotedPiece = size_t{1} << 16;

// The size of `text` quoted: an escape takes two bytes, a zero byte four.
size_t quotedSize(std::string_view text, WorkMeter& meter) {
    size_t size = 2;
    for (size_t at = 0; at < text.size(); at += kQuotedPiece) {
        std::string_view piece = text.substr(at, kQuotedPiece);
        meter.add(piece.size());
        for (char c : piece) size += c == '"' || c == '\\' || c == '\n' || c == '\r' ? 2 : c == '\0' ? 4 : 1;
    }
    return size;
}

// Appends `text` quoted, charging each piece as it is written (the bytes read and the escapes made).
void appendQuoted(std::string& out, std::string_view text, WorkMeter& meter) {
    out.push_back('"');
    for (size_t at = 0; at < text.size(); at += kQuotedPiece) {
        size_t before = out.size();
        for (char c : text.substr(at, kQuotedPiece)) {
            switch (c) {
            case '"':
            case '\\':
            case '\n':
                out.push_back('\\');
                out.push_back(c);
                break;
            case '\r': out.append("\\r"); break;
            case '\0': out.append("\\000"); break;
            default: out.push_back(c); break;
            }
        }
        meter.add(std::min(kQuotedPiece, text.size() - at) + (out.size() - before) * kByteWork);
    }
    out.push_back('"');
}

// A number argument of an integer conversion, converted as C converts a double.
long long toLongLong(double value) {
    if (std::isnan(value) || value >= 9223372036854775807.0 || value < -9223372036854775808.0) return INT64_MIN;
    return static_cast<long long>(value);
}

template <class... Args>
void appendPrintf(std::string& out, const std::string& spec, Args... args) {
    char buffer[512];
    int written = std::snprintf(buffer, sizeof buffer, spec.c_str(), args...);
    if (written < 0) return;
    if (static_cast<size_t>(written) < sizeof buffer) {
        out.append(buffer, static_cast<size_t>(written));
        return;
    }
    std::string large(static_cast<size_t>(written) + 1, '\0');
    std::snprintf(large.data(), large.size(), spec.c_str(), args...);
    out.append(large.data(), static_cast<size_t>(written));
}

int stringFormat(lua_State* L) {
    int top = lua_gettop(L);
    std::string_view format = checkString(L, 1);
    // The format is read once; texts put in are copied, even where a precision keeps none of them.
    // Each conversion goes through C's formatting or a call of tostring.
    chargeWork(L, format.size());
    WorkMeter meter(L);
    WorkBatch conversions(L);
    std::string out;
    std::string spec;
    int arg = 1;
    for (size_t at = 0; at < format.size();) {
        char c = format[at++];
        if (c != '%') {
            out.push_back(c);
            continue;
        }
        if (at < format.size() && format[at] == '%') {
            out.push_back('%');
            ++at;
            continue;
        }
        if (++arg > top) raiseArgumentError(L, arg, "no value");
        if (at < format.size() && format[at] == '*') {
            ++at;
            conversions.add(kCallWork);
            pushRef(L, internalsOf(L).tostringRef);
            lua_pushvalue(L, arg);
            lua_call(L, 1, 1);
            size_t length = 0;
            const char* text = lua_tolstring(L, -1, &length);
            meter.add(length);
            checkResultRoom(L, out.size(), length);
            out.append(text, length);
            lua_pop(L, 1);
            continue;
        }
        at = scanFormat(L, format, at, spec);
        char conversion = at < format.size() ? format[at++] : '\0';
        conversions.add(kConversionWork);
        switch (conversion) {
        case 'c':
            spec += 'c';
            appendPrintf(out, spec, static_cast<int>(toLongLong(checkNumber(L, arg))));
            break;
        case 'd':
        case 'i':
            spec += "ll";
            spec += conversion;
            appendPrintf(out, spec, toLongLong(checkNumber(L, arg)));
            break;
        case 'o':
        case 'u':
        case 'x':
        case 'X': {
            double value = checkNumber(L, arg);
            unsigned long long bits = value < 0 ? static_cast<unsigned long long>(toLongLong(value))
                                                : (value >= 18446744073709551615.0 || std::isnan(value)
                                                       ? 0x8000000000000000ull
                                                       : static_cast<unsigned long long>(value));
            spec += "ll";
            spec += conversion;
            appendPrintf(out, spec, bits);
            break;
        }
        case 'e':
        case 'E':
        case 'f':
        case 'g':
        case 'G':
            spec += conversion;
            appendPrintf(out, spec, checkNumber(L, arg));
            break;
        case 'q': {
            std::string number;
            std::string_view text = lua_type(L, arg) == LUA_TNUMBER ? (number = numberText(lua_tonumber(L, arg)))
                                                                    : checkString(L, arg);
            size_t quoted = quotedSize(text, meter);
            checkResultRoom(L, out.size(), quoted);
            out.reserve(out.size() + quoted);
            appendQuoted(out, text, meter);
            break;
        }
        case 's': {
            int type = lua_type(L, arg);
            if (type != LUA_TSTRING && type != LUA_TNUMBER) raiseTypeError(L, arg, "string");
            // Both a number's text and a Lua string end with a zero byte, which C's formatting needs.
            std::string number;
            std::string_view text = type == LUA_TNUMBER ? (number = numberText(lua_tonumber(L, arg)))
                                                        : checkString(L, arg);
            meter.add(text.size());
            checkResultRoom(L, out.size(), text.size());
            if (spec.size() == 1 || (spec.find('.') == std::string::npos && text.size() >= 100)) {
                out.append(text);
            } else {
                spec += 's';
                appendPrintf(out, spec, text.data());
            }
            break;
        }
        default:
            raiseError(L, std::string("invalid option '%") + (conversion != '\0' ? std::string(1, conversion) : "") +
                              "' to 'format'");
        }
        checkResultRoom(L, out.size(), 0);
    }
    conversions.flush();
    chargeWork(L, out.size());
    lua_pushlstring(L, out.data(), out.size());
    return 1;
}

// find, match, gmatch and gsub: an init past the end finds nothing, patterns may hold a zero byte,
// a bad '%' in a replacement is an error; rep takes no separator. Patterns are matched by the
// library's own matcher, which charges its work. A find of a short string with no pattern characters
// in a text under largeWork calls LuaJIT's own find, which compiled traces keep; its search compares
// the needle wherever the needle's first byte is, so it is charged by the positions it looked at, and
// longer needles and texts go to the library's linear search. Tail calls leave the script's frame as
// the caller of the functions, so their errors name the script's line; a call that cannot fail is
// measured once it has run. The work each call does is charged (`large`; `largeText` for a text
// LuaJIT's own functions make, which also makes room for a long one): texts made (rep, sub, case
// changes), the positions a search looked at, the values of a byte of a range. A count or
// position given as text is read here (its reading charged) and passed on as the number it is
// measured by.
const char* const kStringHelpers = R"(
-- find, match, gmatch and gsub are the library's matcher; luajitFind is LuaJIT's own find; own holds
-- LuaJIT's other functions that read a string, by name; tonumber is LuaJIT's own.
local find, match, gmatch, gsub, rep, type, numbertext, fail, typeError, zeroPattern, luajitFind, own, next, select,
  large, largeWork, largeText, tonumber, stepWork, valueWork, uncharged, callWork = ...
-- LuaJIT's own char is left as it is: it turns each value it takes into a byte in about the time the
-- call took to pass it.
local helpers = {}
-- The small work of the common calls (a search, a cut) is charged a batch at a time: the add is cheap,
-- a call of `large` costs more than many of them where nothing is compiled.
local pending, batch = 0, 4096
local function text(v, n, ...)
  local kind = type(v)
  if kind == "string" then return v end
  if kind == "number" then return numbertext(v) end
  return (typeError(n, "string", ...))
end
-- LuaJIT's functions read a count or position given as text as LuaJIT's own tonumber reads it (and
-- fail on a text it does not read): such an argument is read here first and passed on as the number
-- the work is measured by. luajitNumber(v) is that number, or v.
local function luajitNumber(v)
  large(#v)
  return tonumber(v) or v
end
local function pattern(p)
  if luajitFind(p, "\0", 1, true) then return zeroPattern(p) end
  return p
end
-- Whether a short pattern has no pattern characters (nor zero bytes), remembered for the last
-- patterns seen, so that the check stays in compiled traces.
local plainPatterns, remembered = {}, 0
local function isPlain(p)
  local plain = plainPatterns[p]
  if plain == nil then
    plain = not luajitFind(p, "[%z%^%$%*%+%?%.%(%[%%%-]")
    if remembered >= 256 then plainPatterns, remembered = {}, 0 end
    plainPatterns[p] = plain
    remembered = remembered + 1
  end
  return plain
end
helpers.find = function(...)
  local s, p, init, plain = ...
  if type(s) ~= "string" then s = text(s, 1, ...) end
  if type(p) ~= "string" then p = text(p, 2, ...) end
  if type(init) == "number" then
    if init > #s + 1 then return nil end
  elseif init ~= nil and type(init) == "string" then
    init = luajitNumber(init)
    if type(init) == "number" and init > #s + 1 then return nil end
  end
  if #p <= 16 and (plain or isPlain(p)) then
    if init ~= nil and type(init) ~= "number" then return luajitFind(s, p, init, plain) end
    if #s >= largeWork then return find(s, p, init, true) end
    -- The arguments are good, so the call cannot fail: the search is measured once it has run. A
    -- miss gives one nil, as the short path does.
    local first, last = luajitFind(s, p, init, plain)
    local from = init or 1
    if from < 0 then from = #s + from + 1 end
    -- LuaJIT starts a search before the text (or at NaN) at its start.
    if not (from >= 1) then from = 1 end
    pending = pending + ((first or #s + 1) - from) * stepWork
    if pending >= batch then
      large(pending)
      pending = 0
    end
    if first == nil then return nil end
    return first, last
  end
  if plain then return find(s, p, init, plain) end
  return find(s, pattern(p), init)
end
helpers.match = function(...)
  local s, p, init = ...
  if type(s) ~= "string" then s = text(s, 1, ...) end
  if type(p) ~= "string" then p = text(p, 2, ...) end
  if type(init) == "number" and init > #s + 1 then return nil end
  return match(s, pattern(p), init)
end
helpers.gmatch = function(...)
  local s, p = ...
  if type(s) ~= "string" then s = text(s, 1, ...) end
  if type(p) ~= "string" then p = text(p, 2, ...) end
  return gmatch(s, pattern(p))
end
helpers.gsub = function(...)
  local s, p, replacement, n = ...
  if type(s) ~= "string" then s = text(s, 1, ...) end
  if type(p) ~= "string" then p = text(p, 2, ...) end
  local kind = type(replacement)
  if kind == "number" then
    replacement = numbertext(replacement)
    kind = "string"
  end
  if kind == "string" and luajitFind(replacement, "%", 1, true) then
    -- Each escape is looked at by two searches.
    local at = 1
    while true do
      local percent = luajitFind(replacement, "%", at, true)
      if percent == nil then break end
      large(callWork + callWork)
      local after = luajitFind(replacement, "^[%d%%]", percent + 1)
      if after == nil then return (fail("invalid use of '%' in replacement string")) end
      at = percent + 2
    end
  end
  return gsub(s, pattern(p), replacement, n)
end
helpers.rep = function(...)
  local s, n = ...
  if type(s) ~= "string" then s = text(s, 1, ...) end
  if type(n) ~= "number" then
    if type(n) == "string" then n = luajitNumber(n) end
    if type(n) ~= "number" then return rep(s, n) end
  end
  -- A count that makes nothing (none, negative, NaN) is no work.
  local size = #s * n
  if size > 0 then largeText(size) end
  return rep(s, n)
end
-- LuaJIT's own functions of one string, given a number as Luau writes it and anything else refused in
-- Luau's words; those that go over the whole string, sub and a byte of a range measure their work.
local whole = {upper = true, lower = true, reverse = true}
for name, f in next, own do
  if whole[name] then
    helpers[name] = function(...)
      local s = ...
      local kind = type(s)
      if kind == "string" then
        largeText(#s)
        return f(...)
      end
      return f(text(s, 1, ...), select(2, ...))
    end
  elseif name == "sub" then
    helpers.sub = function(...)
      local s, i, j = ...
      local kind = type(s)
      if kind ~= "string" then return f(text(s, 1, ...), select(2, ...)) end
      if type(i) ~= "number" or (j ~= nil and type(j) ~= "number") then
        if type(i) == "string" then i = luajitNumber(i) end
        if type(j) == "string" then j = luajitNumber(j) end
        if type(i) ~= "number" or (j ~= nil and type(j) ~= "number") then return f(...) end
      end
      local n = #s
      if n < largeWork then
        -- The arguments are good, so the call cannot fail: the text made is measured (a few bytes go
        -- uncharged).
        local made = f(s, i, j)
        if #made > callWork then
          pending = pending + #made
          if pending >= batch then
            large(pending)
            pending = 0
          end
        end
        return made
      end
      -- A long text makes room for what it makes first, measured as the whole text where it cannot
      -- tell (NaN).
      local from, to = i, j
      if not (from >= 1) then from = from < 0 and n + from + 1 or 1 end
      if from < 1 then from = 1 end
      if to == nil or not (to <= n) then to = n elseif to < 0 then to = n + to + 1 end
      if to >= from then largeText(to - from + 1) end
      return f(s, i, j)
    end
  elseif name == "byte" then
    -- A range gives a value for each of its bytes (a short one going forward no more than the call
    -- pays for); one position gives one at most.
    helpers.byte = function(...)
      local s, i, j = ...
      if type(s) ~= "string" then return f(text(s, 1, ...), select(2, ...)) end
      if j == nil then return f(...) end
      if type(j) ~= "number" or (i ~= nil and type(i) ~= "number") then
        if type(i) == "string" then i = luajitNumber(i) end
        if type(j) == "string" then j = luajitNumber(j) end
        if type(j) ~= "number" or (i ~= nil and type(i) ~= "number") then return f(...) end
      end
      local from = i or 1
      if from >= 1 and j >= 0 and j - from < uncharged then return f(s, i, j) end
      local n, to = #s, j
      if to < 0 then to = n + to + 1 elseif not (to <= n) then to = n end
      if from < 0 then from = n + from + 1 end
      if not (from >= 1) then from = 1 end
      if to - from >= uncharged then large((to - from + 1) * valueWork) end
      return f(s, i, j)
    end
  else
    helpers[name] = function(...)
      if type((...)) ~= "string" then return f(text((...), 1, ...), select(2, ...)) end
      return f(...)
    end
  end
end
return helpers
)";

// A pattern with zero bytes, as LuaJIT's matcher reads them: the class %z.
int zeroPattern(lua_State* L) {
    std::string_view pattern = checkString(L, 1);
    std::string out;
    bool inSet = false;
    for (size_t i = 0; i < pattern.size(); ++i) {
        char c = pattern[i];
        if (c == '%' && i + 1 < pattern.size()) {
            if (pattern[i + 1] == '\0') {
                out += "%z";
            } else {
                out.push_back(c);
                out.push_back(pattern[i + 1]);
            }
            ++i;
            continue;
        }
        if (!inSet && c == '[') {
            inSet = true;
            out.push_back(c);
            if (i + 1 < pattern.size() && pattern[i + 1] == '^') out.push_back(pattern[++i]);
            if (i + 1 < pattern.size() && pattern[i + 1] == ']') out.push_back(pattern[++i]);
            continue;
        }
        if (inSet && c == ']') inSet = false;
        if (c == '\0') {
            out += "%z";
            // A range from zero keeps its other members: [\0-x] is %z and \1-x.
            if (inSet && i + 2 < pattern.size() && pattern[i + 1] == '-' && pattern[i + 2] != ']') out.push_back('\1');
            continue;
        }
        out.push_back(c);
    }
    lua_pushlstring(L, out.data(), out.size());
    return 1;
}

}  // namespace

void openStringLibrary(lua_State* L) {
    lua_getglobal(L, "string");
    const luaL_Reg functions[] = {{"split", stringSplit},
                                  {"pack", stringPack},
                                  {"packsize", stringPacksize},
                                  {"unpack", stringUnpack},
                                  {"format", stringFormat},
                                  {nullptr, nullptr}};
    int library = lua_gettop(L);
    registerFunctions(L, library, functions);
    lua_pushnil(L);
    lua_setfield(L, library, "dump");

    const VmInternals& internals = internalsOf(L);
    // format turns values into text with tostring (%s, %*) as part of its own call.
    lua_getfield(L, library, "format");
    pushRef(L, internals.tostringRef);
    setInternalCallee(L, -2, -1);
    lua_pop(L, 2);
    // The library's matchers, kept by name to be known on the stack as the functions they serve.
    nameGmatchIterator();
    const char* const matcherNames[] = {"find", "match", "gmatch", "gsub"};
    const lua_CFunction matchers[] = {patternFind, patternMatch, patternGmatch, patternGsub};
    lua_createtable(L, 0, 4);
    const int owned = lua_gettop(L);
    for (int i = 0; i < 4; ++i) {
        lua_pushcfunction(L, matchers[i]);
        lua_setfield(L, owned, matcherNames[i]);
    }
    for (const char* name : matcherNames) lua_getfield(L, owned, name);
    lua_getfield(L, library, "rep");
    lua_getglobal(L, "type");
    pushRef(L, internals.numberTextRef);
    pushRef(L, internals.helperFailRef);
    lua_pushcfunction(L, helperTypeError);
    lua_pushcfunction(L, zeroPattern);
    lua_getfield(L, library, "find");
    const std::initializer_list<const char*> own = {"len", "sub", "upper", "lower", "byte", "reverse"};
    lua_createtable(L, 0, 6);
    for (const char* name : own) {
        lua_getfield(L, library, name);
        lua_setfield(L, -2, name);
    }
    lua_getglobal(L, "next");
    lua_getglobal(L, "select");
    pushRef(L, internals.largeWorkRef);
    lua_pushnumber(L, static_cast<double>(kLargeWork));
    pushRef(L, internals.largeTextRef);
    pushBuiltin(L, "tonumber");
    lua_pushnumber(L, static_cast<double>(kStepWork));
    lua_pushnumber(L, static_cast<double>(kValueWork));
    lua_pushnumber(L, kUnchargedValues);
    lua_pushnumber(L, static_cast<double>(kCallWork));
    runHelperChunk(L, kStringHelpers, 22, 1);
    // The functions the helpers tail-call stand for them on the stack: LuaJIT's own, which they
    // replace, and the matchers.
    for (const char* name : matcherNames) {
        lua_getfield(L, owned, name);
        lua_getfield(L, -2, name);
        setStackFace(L, -2, -1);
        lua_pop(L, 2);
    }
    const int helpers = lua_gettop(L);
    replaceWithHelpers(L, library, helpers, own);
    replaceWithHelpers(L, library, helpers, {"find", "match", "gmatch", "gsub", "rep"});
    lua_pop(L, 3);
}

}  // namespace brivel::vm
