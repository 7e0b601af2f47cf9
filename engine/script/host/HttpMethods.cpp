// HttpService: JSON between Luau values and text, and random identifiers.

#include "script/host/HttpMethods.h"

#include <locale.h>
#include <sys/random.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <optional>
#include <random>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>

#include <lua.hpp>
#include <nlohmann/json.hpp>

#include "classes/Containers.h"
#include "core/Utf8.h"
#include "core/Value.h"
#include "script/host/InstanceApi.h"
#include "script/host/UserdataTags.h"
#include "script/host/WorkBudget.h"
#include "script/vm/Errors.h"
#include "script/vm/LibraryWork.h"
#include "script/vm/TaggedUserdata.h"
#include "script/vm/ValueTypes.h"
#include "script/vm/VmState.h"

namespace brivel {

namespace {

constexpr int kMaxEncodeDepth = 64;
constexpr int kMaxDecodeDepth = 128;

// Luau's type name of a value: the script vector type reports "vector", other engine objects
// "userdata".
const char* luauTypeName(lua_State* L, int index) {
    int type = lua_type(L, index);
    if (type == vm::kValueTypeKind) return vm::valueTypeTag(L, index) == TagVector3 ? "vector" : "userdata";
    return lua_typename(L, type);
}

// Bytes of the string at `index` up to the first zero byte.
JsonString textUpToZero(lua_State* L, int index) { return JsonString(lua_tostring(L, index)); }

// Pushes the bytes of `text` up to its first zero byte.
void pushUpToZero(lua_State* L, const JsonString& text) {
    const void* zero = std::memchr(text.data(), 0, text.size());
    size_t length = zero != nullptr ? static_cast<size_t>(static_cast<const char*>(zero) - text.data()) : text.size();
    lua_pushlstring(L, text.data(), length);
}

// What the thread's JSON call takes outside the script's state while an arena scope is open (the
// arena's blocks, the counted lists and texts), and the bound on it. Plain data, so that a list
// freed as the thread ends can still count itself out.
struct JsonCharge {
    bool open = false;
    size_t limit = SIZE_MAX;
    size_t taken = 0;

    size_t room() const { return limit > taken ? limit - taken : 0; }
    // Throws std::bad_alloc when `bytes` more would pass the bound.
    void take(size_t bytes) {
        if (!open) return;
        if (bytes > room()) throw std::bad_alloc();
        taken += bytes;
    }
    void give(size_t bytes) {
        if (open) taken -= std::min(bytes, taken);
    }
};

constinit thread_local JsonCharge jsonCharge;

// The decoder's and encoder's own lists and texts, counted as they grow.
template <class T>
struct CountedAllocator {
    using value_type = T;
    CountedAllocator() noexcept = default;
    template <class U>
    CountedAllocator(const CountedAllocator<U>&) noexcept {}
    T* allocate(std::size_t count) {
        if (count > SIZE_MAX / sizeof(T)) throw std::bad_array_new_length();
        jsonCharge.take(count * sizeof(T));
        return std::allocator<T>().allocate(count);
    }
    void deallocate(T* memory, std::size_t count) noexcept {
        jsonCharge.give(count * sizeof(T));
        std::allocator<T>().deallocate(memory, count);
    }
    template <class U>
    bool operator==(const CountedAllocator<U>&) const noexcept {
        return true;
    }
};

template <class T>
using CountedVector = std::vector<T, CountedAllocator<T>>;
using CountedString = std::basic_string<char, std::char_traits<char>, CountedAllocator<char>>;

// The thread's document memory: blocks of doubling size, filled in order and rewound, not freed,
// when the outermost scope ends (beyond kKeptBytes they are freed). Each block the call fills is
// counted once as it is reached.
struct JsonArena {
    static constexpr size_t kFirstBlock = 64u << 10;
    static constexpr size_t kKeptBytes = 16u << 20;
    struct Block {
        std::unique_ptr<std::byte[]> memory;
        size_t size = 0;
    };
    std::vector<Block> blocks;
    size_t current = 0;  // the block being filled
    size_t used = 0;     // bytes used in it
    size_t counted = 0;  // blocks counted in the charge, from the first
    int scopes = 0;

    // Blocks come from operator new[], aligned for every type a document holds.
    void* allocate(size_t bytes, size_t alignment) {
        if (scopes == 0) throw std::logic_error("JSON document made outside an arena scope");
        for (;;) {
            if (current == counted) {
                size_t size = 0;
                if (current < blocks.size()) {
                    size = blocks[current].size;
                } else {
                    size = blocks.empty() ? kFirstBlock : blocks.back().size * 2;
                    while (size < bytes) size *= 2;
                    // The last block the bound leaves room for is no larger than that room.
                    size = std::max(bytes, std::min(size, jsonCharge.room()));
                }
                jsonCharge.take(size);
                if (current == blocks.size()) {
                    blocks.push_back({std::unique_ptr<std::byte[]>(new std::byte[size]), size});
                }
                ++counted;
            }
            size_t start = (used + alignment - 1) & ~(alignment - 1);
            if (start <= blocks[current].size && bytes <= blocks[current].size - start) {
                used = start + bytes;
                return blocks[current].memory.get() + start;
            }
            ++current;
            used = 0;
        }
    }

    void rewind() {
        size_t kept = 0;
        size_t total = 0;
        while (kept < blocks.size() && total + blocks[kept].size <= kKeptBytes) total += blocks[kept++].size;
        blocks.resize(kept);
        current = 0;
        used = 0;
        counted = 0;
    }
};

JsonArena& threadArena() {
    thread_local JsonArena arena;
    return arena;
}

// The work of the calling thread's encode, when a script's JSONEncode runs it: table entries
// walked and text bytes read. An encode's and a decode's work is charged a batch at a time as it is
// done (WorkBudget.h), so that a long document meets the deadline part way: the timeout unwinds
// through the walk, whose memory the destructors release.
thread_local vm::WorkBatch* encodeWork = nullptr;

void countEncodeWork(size_t units) {
    if (encodeWork != nullptr) encodeWork->add(units);
}

JsonDocument tableToJson(lua_State* L, int index, int depth) {
    size_t length = lua_objlen(L, index);
    size_t entries = 0;
    lua_pushnil(L);
    while (lua_next(L, index) != 0) {
        ++entries;
        countEncodeWork(0);  // a step finds its key along the key's chain: the deadline's flag is read
        lua_pop(L, 1);
    }
    // Each entry is walked again as it converts, and its node written out.
    countEncodeWork(entries * 3 * kStepWork);
    if (length >= 1 && length == entries) {
        JsonDocument array = JsonDocument::array();
        auto& elements = array.get_ref<JsonDocument::array_t&>();
        elements.reserve(length);
        for (size_t i = 1; i <= length; ++i) {
            lua_rawgeti(L, index, static_cast<int>(i));
            elements.push_back(luaToJson(L, lua_gettop(L), depth + 1));
            lua_pop(L, 1);
        }
        return array;
    }
    JsonDocument object = JsonDocument::object();
    auto& members = object.get_ref<JsonDocument::object_t&>();
    lua_pushnil(L);
    while (lua_next(L, index) != 0) {
        JsonString key;
        int keyType = lua_type(L, -2);
        if (keyType == LUA_TSTRING) {
            key = textUpToZero(L, -2);
        } else if (keyType == LUA_TNUMBER) {
            std::string text = Value(lua_tonumber(L, -2)).asString();
            key.assign(text.data(), text.size());
        } else {
            throw std::runtime_error("Can't convert to JSON: invalid key type");
        }
        members.insert_or_assign(std::move(key), luaToJson(L, lua_gettop(L), depth + 1));
        lua_pop(L, 1);
    }
    return object;
}

}  // namespace

JsonArenaScope::JsonArenaScope(std::size_t limit) : outerLimit_(jsonCharge.limit) {
    if (threadArena().scopes++ == 0) {
        jsonCharge.open = true;
        jsonCharge.taken = 0;
    }
    jsonCharge.limit = std::min(jsonCharge.limit, limit);
}

JsonArenaScope::~JsonArenaScope() {
    JsonArena& arena = threadArena();
    jsonCharge.limit = outerLimit_;
    if (--arena.scopes == 0) {
        arena.rewind();
        jsonCharge.open = false;
    }
}

void* JsonArenaScope::allocate(std::size_t bytes, std::size_t alignment) {
    return threadArena().allocate(bytes, alignment);
}

JsonDocument luaToJson(lua_State* L, int index, int depth) {
    if (depth > kMaxEncodeDepth) throw std::runtime_error("Can't convert to JSON: nesting too deep");
    if (!lua_checkstack(L, 4)) throw std::runtime_error("Can't convert to JSON: nesting too deep");
    switch (lua_type(L, index)) {
        case LUA_TNIL:
            return nullptr;
        case LUA_TBOOLEAN:
            return lua_toboolean(L, index) != 0;
        case LUA_TNUMBER: {
            double x = lua_tonumber(L, index);
            if (std::isfinite(x) && x == std::trunc(x) && std::fabs(x) < 9e15) return static_cast<std::int64_t>(x);
            return x;
        }
        case LUA_TSTRING: {
            countEncodeWork(lua_objlen(L, index) * kByteWork);
            return textUpToZero(L, index);
        }
        case LUA_TTABLE:
            return tableToJson(L, index, depth);
        default:
            throw std::runtime_error(std::string("Can't convert to JSON: unsupported type ") + luauTypeName(L, index));
    }
}

void jsonToLua(lua_State* L, const JsonDocument& document, int depth) {
    if (depth > kMaxDecodeDepth) throw std::runtime_error("Can't parse JSON: nesting too deep");
    if (!lua_checkstack(L, 4)) throw std::runtime_error("Can't parse JSON: nesting too deep");
    switch (document.type()) {
        case JsonDocument::value_t::boolean:
            lua_pushboolean(L, document.get<bool>() ? 1 : 0);
            return;
        case JsonDocument::value_t::number_integer:
        case JsonDocument::value_t::number_unsigned:
        case JsonDocument::value_t::number_float:
            lua_pushnumber(L, document.get<double>());
            return;
        case JsonDocument::value_t::string:
            pushUpToZero(L, document.get_ref<const JsonString&>());
            return;
        case JsonDocument::value_t::array: {
            lua_createtable(L, static_cast<int>(document.size()), 0);
            int i = 0;
            for (const auto& element : document) {
                ++i;
                jsonToLua(L, element, depth + 1);
                lua_rawseti(L, -2, i);
            }
            return;
        }
        case JsonDocument::value_t::object: {
            const auto& members = document.get_ref<const JsonDocument::object_t&>();
            lua_createtable(L, 0, static_cast<int>(members.size()));
            for (const auto& [key, value] : members) {
                pushUpToZero(L, key);
                jsonToLua(L, value, depth + 1);
                lua_rawset(L, -3);
            }
            return;
        }
        default:
            lua_pushnil(L);
            return;
    }
}

namespace {

// The decoder's own reader: the same strict grammar as the JSON library's parser, read in one pass
// into a compact tree in the document arena, numbers already converted to the double the document
// would give and object members in the document's order (ascending key bytes, the last of equal
// keys kept). Building the Luau values from it then makes the same calls, in the same order, as
// jsonToLua makes from the document.
struct JsonMember;

struct JsonNode {
    enum class Kind : std::uint8_t { Null, False, True, Number, String, Array, Object };
    Kind kind = Kind::Null;
    std::uint32_t size = 0;  // string bytes up to the first zero byte, element or member count
    union {
        double number;
        const char* text;
        const JsonNode* elements;
        const JsonMember* members;
    };
};

// The bytes of a string in the text or the arena.
struct JsonText {
    const char* data = nullptr;
    std::uint32_t size = 0;        // all its bytes
    std::uint32_t luauLength = 0;  // its bytes up to the first zero byte
    std::string_view bytes() const { return {data, size}; }
};

struct JsonMember {
    JsonText key;  // all its bytes give the order and equality of members
    JsonNode value;
};

// Bytes a string holds as they are: not a quote, backslash, control character or non-ASCII byte.
constexpr std::array<bool, 256> kPlainByte = [] {
    std::array<bool, 256> plain{};
    for (int c = 0x20; c < 0x80; ++c) plain[static_cast<size_t>(c)] = c != '"' && c != '\\';
    return plain;
}();

bool inRange(char c, unsigned low, unsigned high) {
    auto byte = static_cast<unsigned char>(c);
    return byte >= low && byte <= high;
}

// One strict JSON text into a tree. The text must be followed by a zero byte, which ends every scan.
class JsonReader {
public:
    JsonReader(std::string_view source, vm::WorkBatch& work)
        : p_(source.data()), end_(source.data() + source.size()), counted_(p_), work_(work) {}

    // The root node, or nullptr when the text is not one valid JSON value.
    const JsonNode* read();

private:
    struct Frame {
        bool object;
        size_t start;  // first element or member of this container in the scratch lists
    };
    // Lists of the containers still open, kept between texts (unless a text made them large).
    struct Scratch {
        static constexpr size_t kKeptBytes = 4u << 20;
        CountedVector<JsonNode> elements;
        CountedVector<JsonMember> members;
        CountedVector<Frame> frames;
        CountedString text;
        void release() {
            if (elements.capacity() * sizeof(JsonNode) > kKeptBytes) CountedVector<JsonNode>().swap(elements);
            if (members.capacity() * sizeof(JsonMember) > kKeptBytes) CountedVector<JsonMember>().swap(members);
            if (frames.capacity() * sizeof(Frame) > kKeptBytes) CountedVector<Frame>().swap(frames);
            if (text.capacity() > kKeptBytes) CountedString().swap(text);
        }
    };
    static Scratch& scratch() {
        thread_local Scratch lists;
        return lists;
    }

    template <class T>
    static T* copyToArena(const T* first, size_t count) {
        if (count == 0) return nullptr;
        auto* copy = static_cast<T*>(JsonArenaScope::allocate(count * sizeof(T), alignof(T)));
        std::uninitialized_copy(first, first + count, copy);
        return copy;
    }

    void skipBlanks() {
        while (*p_ == ' ' || *p_ == '\t' || *p_ == '\n' || *p_ == '\r') ++p_;
    }
    bool literal(const char* word, size_t length) {
        if (std::strncmp(p_, word, length) != 0) return false;
        p_ += length;
        return true;
    }
    bool value(JsonNode& node);
    bool number(JsonNode& node);
    bool string(JsonText& text);
    bool escapedString(const char* start, JsonText& text);
    bool utf8Sequence();
    bool hexQuad(unsigned& code);
    bool key(Scratch& lists);
    const JsonNode* readValue(Scratch& lists);
    static JsonNode finishArray(Scratch& lists, size_t start);
    static JsonNode finishObject(Scratch& lists, size_t start);

    // A value read: its bytes and its node counted as work.
    void countValue() {
        work_.add(kStepWork + static_cast<size_t>(p_ - counted_) * kByteWork);
        counted_ = p_;
    }

    const char* p_;
    const char* end_;
    const char* counted_;  // the text counted as work up to here
    vm::WorkBatch& work_;
};

// One well-formed UTF-8 sequence of two to four bytes at p_.
bool JsonReader::utf8Sequence() {
    const char* s = p_;
    auto lead = static_cast<unsigned char>(s[0]);
    size_t length = 0;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = inRange(s[1], 0x80, 0xBF) ? 2 : 0;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        unsigned low = lead == 0xE0 ? 0xA0 : 0x80;
        unsigned high = lead == 0xED ? 0x9F : 0xBF;
        length = inRange(s[1], low, high) && inRange(s[2], 0x80, 0xBF) ? 3 : 0;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        unsigned low = lead == 0xF0 ? 0x90 : 0x80;
        unsigned high = lead == 0xF4 ? 0x8F : 0xBF;
        length = inRange(s[1], low, high) && inRange(s[2], 0x80, 0xBF) && inRange(s[3], 0x80, 0xBF) ? 4 : 0;
    }
    p_ += length;
    return length != 0;
}

bool JsonReader::hexQuad(unsigned& code) {
    code = 0;
    for (int i = 0; i < 4; ++i) {
        char c = *p_++;
        unsigned digit = 0;
        if (c >= '0' && c <= '9') {
            digit = static_cast<unsigned>(c - '0');
        } else if (c >= 'a' && c <= 'f') {
            digit = static_cast<unsigned>(c - 'a' + 10);
        } else if (c >= 'A' && c <= 'F') {
            digit = static_cast<unsigned>(c - 'A' + 10);
        } else {
            return false;
        }
        code = code * 16 + digit;
    }
    return true;
}

// A string from its opening quote at p_, and the length of its bytes up to the first zero byte.
// Without escapes its bytes stay in the source text, which holds no zero byte.
bool JsonReader::string(JsonText& text) {
    const char* start = ++p_;
    for (;;) {
        while (kPlainByte[static_cast<unsigned char>(*p_)]) ++p_;
        if (*p_ == '"') {
            text.data = start;
            text.size = text.luauLength = static_cast<std::uint32_t>(p_ - start);
            ++p_;
            return true;
        }
        if (*p_ == '\\') return escapedString(start, text);
        if (static_cast<unsigned char>(*p_) < 0x80 || !utf8Sequence()) return false;
    }
}

// The rest of a string with escapes, from the first backslash at p_; its bytes go to the arena.
bool JsonReader::escapedString(const char* start, JsonText& result) {
    CountedString& text = scratch().text;
    text.assign(start, static_cast<size_t>(p_ - start));
    for (;;) {
        const char* run = p_;
        while (kPlainByte[static_cast<unsigned char>(*p_)]) ++p_;
        text.append(run, static_cast<size_t>(p_ - run));
        char c = *p_;
        if (c == '"') {
            ++p_;
            break;
        }
        if (c != '\\') {
            run = p_;
            if (static_cast<unsigned char>(c) < 0x80 || !utf8Sequence()) return false;
            text.append(run, static_cast<size_t>(p_ - run));
            continue;
        }
        c = p_[1];
        p_ += 2;
        switch (c) {
            case '"': text += '"'; break;
            case '\\': text += '\\'; break;
            case '/': text += '/'; break;
            case 'b': text += '\b'; break;
            case 'f': text += '\f'; break;
            case 'n': text += '\n'; break;
            case 'r': text += '\r'; break;
            case 't': text += '\t'; break;
            case 'u': {
                unsigned code = 0;
                if (!hexQuad(code)) return false;
                if (code >= 0xDC00 && code <= 0xDFFF) return false;
                if (code >= 0xD800 && code <= 0xDBFF) {
                    unsigned low = 0;
                    if (p_[0] != '\\' || p_[1] != 'u') return false;
                    p_ += 2;
                    if (!hexQuad(low) || low < 0xDC00 || low > 0xDFFF) return false;
                    code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
                }
                appendUtf8(text, code);
                break;
            }
            default:
                return false;
        }
    }
    result.data = copyToArena(text.data(), text.size());
    result.size = static_cast<std::uint32_t>(text.size());
    result.luauLength = static_cast<std::uint32_t>(std::min(text.find('\0'), text.size()));
    return true;
}

// A number from p_, converted as the document converts it: the double nearest to the written value,
// except that an integer written "-0" is the integer 0. A value beyond the doubles is an error.
bool JsonReader::number(JsonNode& node) {
    const char* start = p_;
    bool negative = *p_ == '-';
    if (negative) ++p_;
    // The digits as one integer while they fit, and the power of ten that scales it.
    std::uint64_t mantissa = 0;
    int digitCount = 0;
    int scale = 0;
    auto digits = [&](bool fraction) {
        for (; *p_ >= '0' && *p_ <= '9'; ++p_) {
            if (digitCount < 19) mantissa = mantissa * 10 + static_cast<unsigned>(*p_ - '0');
            ++digitCount;
            if (fraction) --scale;
        }
    };
    if (*p_ == '0') {
        ++p_;
        digitCount = 1;
    } else if (*p_ >= '1' && *p_ <= '9') {
        digits(false);
    } else {
        return false;
    }
    bool integer = true;
    if (*p_ == '.') {
        integer = false;
        ++p_;
        if (!(*p_ >= '0' && *p_ <= '9')) return false;
        digits(true);
    }
    if (*p_ == 'e' || *p_ == 'E') {
        integer = false;
        ++p_;
        bool down = *p_ == '-';
        if (*p_ == '+' || *p_ == '-') ++p_;
        if (!(*p_ >= '0' && *p_ <= '9')) return false;
        int exponent = 0;
        for (; *p_ >= '0' && *p_ <= '9'; ++p_) exponent = std::min(exponent * 10 + (*p_ - '0'), 100000);
        scale += down ? -exponent : exponent;
    }
    node.kind = JsonNode::Kind::Number;
    if (digitCount <= 19) {
        if (integer) {
            // The document keeps an integer, so "-0" is the integer 0.
            double x = static_cast<double>(mantissa);
            node.number = negative && mantissa != 0 ? -x : x;
            return true;
        }
        // Exact operands and one correctly rounded operation give the nearest double.
        static constexpr double kPowers[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                             1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
        if (mantissa <= (std::uint64_t{1} << 53) && scale >= -22 && scale <= 22) {
            double x = static_cast<double>(mantissa);
            x = scale < 0 ? x / kPowers[-scale] : x * kPowers[scale];
            node.number = negative ? -x : x;
            return true;
        }
    }
    double x = 0;
    auto [stop, error] = std::from_chars(start, p_, x);
    if (error == std::errc::result_out_of_range) {
        // Overflow is an error; underflow takes the C library's value, as the document does.
        static locale_t cLocale = newlocale(LC_NUMERIC_MASK, "C", nullptr);
        std::string token(start, p_);
        x = strtod_l(token.c_str(), nullptr, cLocale);
    } else if (error != std::errc() || stop != p_) {
        return false;
    }
    if (!std::isfinite(x)) return false;
    node.number = x;
    return true;
}

// An object member's key and its colon, from the opening quote at p_.
bool JsonReader::key(Scratch& lists) {
    if (*p_ != '"') return false;
    JsonMember member;
    if (!string(member.key)) return false;
    skipBlanks();
    if (*p_ != ':') return false;
    ++p_;
    lists.members.push_back(member);
    return true;
}

// A scalar value at p_, or the empty container; other containers are opened by read().
bool JsonReader::value(JsonNode& node) {
    switch (*p_) {
        case '"': {
            JsonText text;
            if (!string(text)) return false;
            node.kind = JsonNode::Kind::String;
            node.text = text.data;
            node.size = text.luauLength;
            return true;
        }
        case 't':
            node.kind = JsonNode::Kind::True;
            return literal("true", 4);
        case 'f':
            node.kind = JsonNode::Kind::False;
            return literal("false", 5);
        case 'n':
            node.kind = JsonNode::Kind::Null;
            return literal("null", 4);
        default:
            return number(node);
    }
}

JsonNode JsonReader::finishArray(Scratch& lists, size_t start) {
    JsonNode node;
    node.kind = JsonNode::Kind::Array;
    node.size = static_cast<std::uint32_t>(lists.elements.size() - start);
    node.elements = copyToArena(lists.elements.data() + start, node.size);
    lists.elements.resize(start);
    return node;
}

// Members in ascending key order; of equal keys the last one written stays, as in the document.
JsonNode JsonReader::finishObject(Scratch& lists, size_t start) {
    auto first = lists.members.begin() + static_cast<std::ptrdiff_t>(start);
    auto last = lists.members.end();
    // Byte order, as the document's keys compare; most keys differ in their first byte.
    auto before = [](const JsonMember& a, const JsonMember& b) {
        if (a.key.size != 0 && b.key.size != 0 && a.key.data[0] != b.key.data[0]) {
            return static_cast<unsigned char>(a.key.data[0]) < static_cast<unsigned char>(b.key.data[0]);
        }
        return a.key.bytes() < b.key.bytes();
    };
    if (std::adjacent_find(first, last, [&](const JsonMember& a, const JsonMember& b) { return !before(a, b); }) !=
        last) {
        std::stable_sort(first, last, before);
        // Keep the last of every run of equal keys.
        auto out = first;
        for (auto it = first; it != last; ++it) {
            if (it + 1 != last && it[1].key.bytes() == it->key.bytes()) continue;
            *out++ = *it;
        }
        last = out;
    }
    JsonNode node;
    node.kind = JsonNode::Kind::Object;
    node.size = static_cast<std::uint32_t>(last - first);
    node.members = copyToArena(lists.members.data() + start, node.size);
    lists.members.resize(start);
    return node;
}

const JsonNode* JsonReader::read() {
    Scratch& lists = scratch();
    lists.elements.clear();
    lists.members.clear();
    lists.frames.clear();
    // Also when the timeout unwinds the read.
    struct Release {
        Scratch& lists;
        ~Release() { lists.release(); }
    } release{lists};
    return readValue(lists);
}

const JsonNode* JsonReader::readValue(Scratch& lists) {
    // A byte order mark is allowed before the first blank.
    if (static_cast<unsigned char>(*p_) == 0xEF) {
        if (static_cast<unsigned char>(p_[1]) != 0xBB || static_cast<unsigned char>(p_[2]) != 0xBF) return nullptr;
        p_ += 3;
    }
    JsonNode node;
    for (;;) {
        // A value starts here.
        countValue();
        skipBlanks();
        if (*p_ == '[' || *p_ == '{') {
            bool object = *p_ == '{';
            ++p_;
            skipBlanks();
            if (*p_ == (object ? '}' : ']')) {
                ++p_;
                node.kind = object ? JsonNode::Kind::Object : JsonNode::Kind::Array;
                node.size = 0;
                node.elements = nullptr;
            } else {
                lists.frames.push_back({object, object ? lists.members.size() : lists.elements.size()});
                if (object && !key(lists)) return nullptr;
                continue;
            }
        } else if (!value(node)) {
            return nullptr;
        }
        // A value has ended: close the containers it ends, until one goes on.
        for (;;) {
            skipBlanks();
            if (lists.frames.empty()) {
                if (p_ != end_) return nullptr;
                auto* root = static_cast<JsonNode*>(JsonArenaScope::allocate(sizeof(JsonNode), alignof(JsonNode)));
                *root = node;
                return root;
            }
            Frame frame = lists.frames.back();
            if (frame.object) {
                lists.members.back().value = node;
            } else {
                lists.elements.push_back(node);
            }
            char c = *p_++;
            if (c == ',') {
                if (frame.object) {
                    skipBlanks();
                    if (!key(lists)) return nullptr;
                }
                break;
            }
            if (c != (frame.object ? '}' : ']')) return nullptr;
            lists.frames.pop_back();
            node = frame.object ? finishObject(lists, frame.start) : finishArray(lists, frame.start);
        }
    }
}

// Pushes the Luau value of a node as jsonToLua pushes the value of the document it stands for.
// Object keys, mostly the same few texts again and again, are kept in a table in a spare stack
// slot, which saves looking each one up among all the state's strings.
class JsonPusher {
public:
    JsonPusher(lua_State* L, int spareSlot, vm::WorkBatch& work) : L_(L), cacheSlot_(spareSlot), work_(work) {}

    void push(const JsonNode& node, int depth) {
        if (depth > kMaxDecodeDepth) throw std::runtime_error("Can't parse JSON: nesting too deep");
        if (!lua_checkstack(L_, 4)) throw std::runtime_error("Can't parse JSON: nesting too deep");
        switch (node.kind) {
            case JsonNode::Kind::Null:
                lua_pushnil(L_);
                return;
            case JsonNode::Kind::False:
            case JsonNode::Kind::True:
                lua_pushboolean(L_, node.kind == JsonNode::Kind::True ? 1 : 0);
                return;
            case JsonNode::Kind::Number:
                lua_pushnumber(L_, node.number);
                return;
            case JsonNode::Kind::String:
                work_.add(node.size * kByteWork);
                lua_pushlstring(L_, node.text, node.size);
                return;
            case JsonNode::Kind::Array:
                count(node.size);
                lua_createtable(L_, static_cast<int>(node.size), 0);
                for (size_t i = 0; i < node.size; ++i) {
                    work_.add(0);  // charged above: only the deadline's flag is read
                    push(node.elements[i], depth + 1);
                    lua_rawseti(L_, -2, static_cast<int>(i + 1));
                }
                return;
            case JsonNode::Kind::Object:
                count(node.size);
                lua_createtable(L_, 0, static_cast<int>(node.size));
                for (size_t i = 0; i < node.size; ++i) {
                    work_.add(0);
                    const JsonMember& member = node.members[i];
                    pushKey(std::string_view(member.key.data, member.key.luauLength));
                    push(member.value, depth + 1);
                    lua_rawset(L_, -3);
                }
                return;
        }
    }

private:
    static constexpr size_t kCachedKeys = 256;

    // The values of a container, counted as it is made.
    void count(size_t values) { work_.add(values * kStepWork); }
    static constexpr size_t kLongestCachedKey = 32;

    // Uses at most two stack slots, which the object's own check has made room for.
    void pushKey(std::string_view key) {
        if (cacheSlot_ == 0 || key.size() > kLongestCachedKey) {
            lua_pushlstring(L_, key.data(), key.size());
            return;
        }
        std::uint32_t hash = 2166136261u;
        for (char c : key) hash = (hash ^ static_cast<unsigned char>(c)) * 16777619u;
        size_t entry = (hash ^ (hash >> 16)) % kCachedKeys;
        if (cached_[entry].data() != nullptr && cached_[entry] == key) {
            lua_rawgeti(L_, cacheSlot_, static_cast<int>(entry + 1));
            return;
        }
        if (!cacheMade_) {
            lua_createtable(L_, static_cast<int>(kCachedKeys), 0);
            lua_replace(L_, cacheSlot_);
            cacheMade_ = true;
        }
        lua_pushlstring(L_, key.data(), key.size());
        lua_pushvalue(L_, -1);
        lua_rawseti(L_, cacheSlot_, static_cast<int>(entry + 1));
        cached_[entry] = key;
    }

    lua_State* L_;
    int cacheSlot_;
    vm::WorkBatch& work_;
    bool cacheMade_ = false;
    std::array<std::string_view, kCachedKeys> cached_{};
};

// While a JSON call makes values in the script's state, what it holds outside lowers the state's
// cap, so that the two together stay within the cap.
class HeldOutside {
public:
    HeldOutside(lua_State* L, size_t bytes) : vm_(vm::VmState::from(L)), limit_(vm_->memoryLimit()) {
        if (limit_ != 0) vm_->setMemoryLimit(limit_ > bytes ? limit_ - bytes : 1);
    }
    ~HeldOutside() { vm_->setMemoryLimit(limit_); }
    HeldOutside(const HeldOutside&) = delete;
    HeldOutside& operator=(const HeldOutside&) = delete;

private:
    vm::VmState* vm_;
    size_t limit_;
};

}  // namespace

void decodeJson(lua_State* L, std::string_view text, int spareSlot, bool charged) {
    JsonArenaScope scope(charged ? vm::VmState::from(L)->memoryRoom() : SIZE_MAX);
    std::string_view json = text.substr(0, std::strlen(text.data()));
    if (json.size() > UINT32_MAX) {
        // The reader's sizes are 32-bit: a larger text goes through a document.
        const JsonDocument* document = nullptr;
        try {
            document = new (JsonArenaScope::allocate(sizeof(JsonDocument), alignof(JsonDocument)))
                JsonDocument(JsonDocument::parse(json.begin(), json.end()));
        } catch (const JsonDocument::exception&) {
            throw std::runtime_error("Can't parse JSON");
        }
        std::optional<HeldOutside> held;
        if (charged) held.emplace(L, jsonCharge.taken);
        jsonToLua(L, *document, 0);
        return;
    }
    vm::WorkBatch work(charged ? L : nullptr);
    const JsonNode* root = JsonReader(json, work).read();
    if (root == nullptr) {
        work.flush();
        throw std::runtime_error("Can't parse JSON");
    }
    std::optional<HeldOutside> held;
    if (charged) held.emplace(L, jsonCharge.taken);
    JsonPusher(L, spareSlot, work).push(*root, 0);
    work.flush();
}

namespace {

// The encoder's text buffer, kept between calls so that its memory is not fetched anew (and
// faulted in page by page) for every document; released when a document made it very large.
struct EncodeBuffer {
    static constexpr size_t kKeptCapacity = 8u << 20;
    CountedString text;
    void release() {
        if (text.capacity() > kKeptCapacity) CountedString().swap(text);
    }
};

// The encoder's output: appends to the buffer and counts each byte twice, as it is written and as
// the finished text is copied into the state.
class ChargedOutput final : public nlohmann::detail::output_adapter_protocol<char> {
public:
    ChargedOutput(CountedString& text, vm::WorkBatch& work) : text_(text), work_(work) {}
    void write_character(char c) override {
        text_.push_back(c);
        work_.add(2 * kByteWork);
    }
    void write_characters(const char* s, std::size_t length) override {
        text_.append(s, length);
        work_.add(length * 2 * kByteWork);
    }

private:
    CountedString& text_;
    vm::WorkBatch& work_;
};

int m_jsonEncode(lua_State* L) {
    self<HttpService>(L, "HttpService");
    thread_local EncodeBuffer buffer;
    CountedString& text = buffer.text;
    text.clear();
    vm::WorkBatch work(L);
    // Also when the timeout unwinds the encode.
    struct Scope {
        explicit Scope(vm::WorkBatch& work) { encodeWork = &work; }
        ~Scope() {
            encodeWork = nullptr;
            buffer.release();
        }
    } scope(work);
    std::string failure;
    bool outOfRoom = false;
    int top = lua_gettop(L);
    try {
        // The document is left in the arena, which drops it whole: no walk to free its parts. It and
        // the text count against the room the state's cap leaves.
        JsonArenaScope arena(vm::VmState::from(L)->memoryRoom());
        auto* document = new (JsonArenaScope::allocate(sizeof(JsonDocument), alignof(JsonDocument)))
            JsonDocument(luaToJson(L, 2, 0));
        nlohmann::detail::serializer<JsonDocument> writer(std::make_shared<ChargedOutput>(text, work), ' ',
                                                          JsonDocument::error_handler_t::strict);
        writer.dump(*document, false, false, 0);
    } catch (const JsonDocument::exception& error) {
        failure = error.what();
    } catch (const std::runtime_error& error) {
        failure = error.what();
    } catch (const std::bad_alloc&) {
        outOfRoom = true;
    }
    if (!failure.empty() || outOfRoom) {
        lua_settop(L, top);
        work.flush();
        if (outOfRoom) vm::raiseRaw(L, "not enough memory");
        raise(L, failure);
    }
    {
        HeldOutside held(L, text.capacity());
        lua_pushlstring(L, text.data(), text.size());
    }
    work.flush();
    return 1;
}

int m_jsonDecode(lua_State* L) {
    self<HttpService>(L, "HttpService");
    std::string_view source = vm::checkString(L, 2);
    std::string failure;
    bool outOfRoom = false;
    int top = lua_gettop(L);
    try {
        // The object's slot is free from here on: the decoder keeps its keys there, so that the stack
        // holds no more values than it would while pushing a document. Its work is charged as the
        // text is read and the values pushed.
        decodeJson(L, source, 1, true);
    } catch (const std::runtime_error& error) {
        failure = error.what();
    } catch (const std::bad_alloc&) {
        outOfRoom = true;
    }
    if (!failure.empty() || outOfRoom) {
        lua_settop(L, top);
        if (outOfRoom) vm::raiseRaw(L, "not enough memory");
        raise(L, failure);
    }
    return 1;
}

// Seeds the whole generator state from the operating system's random bytes.
struct SystemSeed {
    using result_type = std::uint_least32_t;
    template <class It>
    void generate(It begin, It end) {
        for (It it = begin; it != end; ++it) {
            std::uint32_t word = 0;
            size_t filled = 0;
            while (filled < sizeof word) {
                ssize_t got = getrandom(reinterpret_cast<char*>(&word) + filled, sizeof word - filled, 0);
                if (got < 0) {
                    if (errno == EINTR) continue;
                    throw std::runtime_error("getrandom failed");
                }
                filled += static_cast<size_t>(got);
            }
            *it = word;
        }
    }
};

std::mt19937_64& guidGenerator() {
    static std::mt19937_64 generator = [] {
        SystemSeed seed;
        return std::mt19937_64(seed);
    }();
    return generator;
}

int m_generateGuid(lua_State* L) {
    self<HttpService>(L, "HttpService");
    bool braces = !(lua_type(L, 2) == LUA_TBOOLEAN && lua_toboolean(L, 2) == 0);
    std::mt19937_64& generator = guidGenerator();
    std::uint64_t a = generator();
    std::uint64_t b = generator();
    char text[40];
    std::snprintf(text, sizeof text, "%s%08X-%04X-%04X-%04X-%012llX%s", braces ? "{" : "",
                  static_cast<unsigned>(a >> 32), static_cast<unsigned>((a >> 16) & 0xFFFF),
                  static_cast<unsigned>((a & 0x0FFF) | 0x4000), static_cast<unsigned>(((b >> 48) & 0x3FFF) | 0x8000),
                  static_cast<unsigned long long>(b & 0xFFFFFFFFFFFFull), braces ? "}" : "");
    lua_pushstring(L, text);
    return 1;
}

}  // namespace

void registerHttpMethods() {
    methods("HttpService",
            {{"JSONEncode", m_jsonEncode}, {"JSONDecode", m_jsonDecode}, {"GenerateGUID", m_generateGuid}});
}

}  // namespace brivel
