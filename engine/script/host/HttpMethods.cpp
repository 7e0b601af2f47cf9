// HttpService: JSON between Luau values and text, and random identifiers.

#include "script/host/HttpMethods.h"

#include <sys/random.h>

#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <utility>

#include <lua.hpp>
#include <nlohmann/json.hpp>

#include "classes/Containers.h"
#include "core/Value.h"
#include "script/host/InstanceApi.h"
#include "script/host/UserdataTags.h"
#include "script/vm/Errors.h"
#include "script/vm/TaggedUserdata.h"

namespace brivel {

namespace {

constexpr int kMaxEncodeDepth = 64;
constexpr int kMaxDecodeDepth = 128;

// Luau's type name of a value: the script vector type reports "vector", other engine objects
// "userdata".
const char* luauTypeName(lua_State* L, int index) {
    int type = lua_type(L, index);
    if (type == LUA_TUSERDATA && vm::userdataTag(L, index) == TagVector3) return "vector";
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

// The thread's document memory: blocks of doubling size, filled in order and rewound, not freed,
// when the outermost scope ends (beyond kKeptBytes they are freed).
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
    int scopes = 0;

    // Blocks come from operator new[], aligned for every type a document holds.
    void* allocate(size_t bytes, size_t alignment) {
        if (scopes == 0) throw std::logic_error("JSON document made outside an arena scope");
        for (;;) {
            if (current == blocks.size()) {
                size_t size = blocks.empty() ? kFirstBlock : blocks.back().size * 2;
                while (size < bytes) size *= 2;
                blocks.push_back({std::unique_ptr<std::byte[]>(new std::byte[size]), size});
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
    }
};

JsonArena& threadArena() {
    thread_local JsonArena arena;
    return arena;
}

JsonDocument tableToJson(lua_State* L, int index, int depth) {
    size_t length = lua_objlen(L, index);
    size_t entries = 0;
    lua_pushnil(L);
    while (lua_next(L, index) != 0) {
        ++entries;
        lua_pop(L, 1);
    }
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

JsonArenaScope::JsonArenaScope() { ++threadArena().scopes; }

JsonArenaScope::~JsonArenaScope() {
    JsonArena& arena = threadArena();
    if (--arena.scopes == 0) arena.rewind();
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
        case LUA_TSTRING:
            return textUpToZero(L, index);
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

// The encoder's text buffer, kept between calls so that its memory is not fetched anew (and
// faulted in page by page) for every document; released when a document made it very large.
struct EncodeBuffer {
    static constexpr size_t kKeptCapacity = 8u << 20;
    std::string text;
    void release() {
        if (text.capacity() > kKeptCapacity) std::string().swap(text);
    }
};

int m_jsonEncode(lua_State* L) {
    self<HttpService>(L, "HttpService");
    thread_local EncodeBuffer buffer;
    std::string& text = buffer.text;
    text.clear();
    std::string failure;
    int top = lua_gettop(L);
    try {
        // The document is left in the arena, which drops it whole: no walk to free its parts.
        JsonArenaScope scope;
        auto* document = new (JsonArenaScope::allocate(sizeof(JsonDocument), alignof(JsonDocument)))
            JsonDocument(luaToJson(L, 2, 0));
        nlohmann::detail::serializer<JsonDocument> writer(nlohmann::detail::output_adapter<char>(text), ' ',
                                                          JsonDocument::error_handler_t::strict);
        writer.dump(*document, false, false, 0);
    } catch (const JsonDocument::exception& error) {
        failure = error.what();
    } catch (const std::runtime_error& error) {
        failure = error.what();
    }
    if (!failure.empty()) {
        buffer.release();
        lua_settop(L, top);
        raise(L, failure);
    }
    lua_pushlstring(L, text.data(), text.size());
    buffer.release();
    return 1;
}

int m_jsonDecode(lua_State* L) {
    self<HttpService>(L, "HttpService");
    std::string_view source = vm::checkString(L, 2);
    std::string failure;
    int top = lua_gettop(L);
    try {
        JsonArenaScope scope;
        auto* document = new (JsonArenaScope::allocate(sizeof(JsonDocument), alignof(JsonDocument)))
            JsonDocument(JsonDocument::parse(source.data(), source.data() + std::strlen(source.data())));
        jsonToLua(L, *document, 0);
    } catch (const JsonDocument::exception&) {
        failure = "Can't parse JSON";
    } catch (const std::runtime_error& error) {
        failure = error.what();
    }
    if (!failure.empty()) {
        lua_settop(L, top);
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
