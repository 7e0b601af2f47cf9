#pragma once

// Conversions between Luau values and JSON documents used by the HttpService methods.

#include <cstddef>
#include <cstdint>
#include <map>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

struct lua_State;

namespace brivel {

// The memory of the JSON documents of the calling thread: bump allocation from blocks kept between
// uses, all of it dropped at once when the outermost scope ends. Documents must be made and dropped
// inside a scope; one made outside throws std::logic_error. The blocks a scope's call takes, with the
// decoder's and encoder's other memory, stay within the least `limit` of the scopes open: past it,
// allocate throws std::bad_alloc.
class JsonArenaScope {
public:
    explicit JsonArenaScope(std::size_t limit = SIZE_MAX);
    ~JsonArenaScope();
    JsonArenaScope(const JsonArenaScope&) = delete;
    JsonArenaScope& operator=(const JsonArenaScope&) = delete;

    // Memory in the thread's arena; never given back before the scope ends.
    static void* allocate(std::size_t bytes, std::size_t alignment);

private:
    std::size_t outerLimit_;
};

template <class T>
struct JsonArenaAllocator {
    using value_type = T;
    JsonArenaAllocator() noexcept = default;
    template <class U>
    JsonArenaAllocator(const JsonArenaAllocator<U>&) noexcept {}
    T* allocate(std::size_t count) {
        if (count > SIZE_MAX / sizeof(T)) throw std::bad_array_new_length();
        return static_cast<T*>(JsonArenaScope::allocate(count * sizeof(T), alignof(T)));
    }
    void deallocate(T*, std::size_t) noexcept {}
    template <class U>
    bool operator==(const JsonArenaAllocator<U>&) const noexcept {
        return true;
    }
};

using JsonString = std::basic_string<char, std::char_traits<char>, JsonArenaAllocator<char>>;
// The JSON library's document with its memory in the thread's arena: objects as maps ordered by
// key bytes, integers as 64-bit numbers, other numbers as doubles.
using JsonDocument = nlohmann::basic_json<std::map, std::vector, JsonString, bool, std::int64_t, std::uint64_t, double,
                                          JsonArenaAllocator>;

// The JSON document of the Luau value at `index`; throws std::runtime_error with the script's
// message on an unsupported value, an invalid key or nesting deeper than 64.
JsonDocument luaToJson(lua_State* L, int index, int depth);
// Pushes the Luau value of `document`; throws std::runtime_error with the script's message on
// nesting deeper than 128, leaving the partly built values on the stack for the caller to drop.
void jsonToLua(lua_State* L, const JsonDocument& document, int depth);
// Pushes the Luau value of the JSON text up to its first zero byte (the text must be followed by a
// zero byte, as Luau strings are), the same as parsing a document and pushing it with jsonToLua
// without making the document; throws std::runtime_error with the script's message. A nonzero
// `spareSlot` is a stack slot below the top whose value the caller no longer needs: the decoder
// may keep its own values there. When `charged`, the calling script's state is charged for the
// work as it goes (WorkBudget.h), and may raise the timeout part way; and the decoder's memory
// outside the state counts against the room its cap leaves: throws std::bad_alloc past it.
void decodeJson(lua_State* L, std::string_view text, int spareSlot = 0, bool charged = false);

// Enters JSONEncode, JSONDecode and GenerateGUID under HttpService.
void registerHttpMethods();

}  // namespace brivel
