// buffer: fixed-size mutable blocks of bytes, read and written little-endian at byte offsets.

#include <cmath>
#include <cstdint>
#include <cstring>
#include <algorithm>
#include <type_traits>
#include <string>

#include "script/vm/Errors.h"
#include "script/vm/ValueTypes.h"
#include "script/vm/VmInternals.h"

namespace brivel::vm {

namespace {

// Buffers are limited to 1 GiB, as Luau limits them.
constexpr double kMaxBufferSize = 1073741824.0;

struct Block {
    size_t size;
    unsigned char* bytes;
};

bool isBuffer(lua_State* L, int index) {
    if (lua_type(L, index) != LUA_TUSERDATA || !lua_getmetatable(L, index)) return false;
    pushRef(L, internalsOf(L).bufferMetatableRef);
    bool same = lua_rawequal(L, -1, -2);
    lua_pop(L, 2);
    return same;
}

Block checkBlock(lua_State* L, int arg) {
    if (!isBuffer(L, arg)) raiseTypeError(L, arg, "buffer");
    return {lua_objlen(L, arg), static_cast<unsigned char*>(lua_touserdata(L, arg))};
}

unsigned char* newBlock(lua_State* L, double size) {
    makeRoom(L, static_cast<size_t>(size), static_cast<size_t>(size));
    auto* bytes = static_cast<unsigned char*>(lua_newuserdata(L, static_cast<size_t>(size)));
    std::memset(bytes, 0, static_cast<size_t>(size));
    const VmInternals& internals = internalsOf(L);
    pushRef(L, internals.bufferMetatableRef);
    lua_setmetatable(L, -2);
    // The fast paths know a buffer, and its length, by this entry.
    pushRef(L, internals.sizesRef);
    lua_pushvalue(L, -2);
    lua_pushnumber(L, size);
    lua_rawset(L, -3);
    lua_pop(L, 1);
    return bytes;
}

// The offset of an access of `count` bytes, or the out-of-bounds error.
size_t checkAccess(lua_State* L, const Block& block, int offset, size_t count) {
    if (offset < 0 || static_cast<size_t>(offset) > block.size || count > block.size - static_cast<size_t>(offset)) {
        raiseError(L, "buffer access out of bounds");
    }
    return static_cast<size_t>(offset);
}

int bufferCreate(lua_State* L) {
    int size = checkIntOrMin(L, 1);
    if (size < 0) raiseArgumentError(L, 1, "size");
    if (size > kMaxBufferSize) raiseError(L, "buffer size limit exceeded");
    chargeWork(L, static_cast<size_t>(size));
    newBlock(L, size);
    return 1;
}

int bufferFromstring(lua_State* L) {
    std::string_view text = checkString(L, 1);
    if (static_cast<double>(text.size()) > kMaxBufferSize) raiseError(L, "buffer size limit exceeded");
    chargeWork(L, text.size());
    unsigned char* bytes = newBlock(L, static_cast<double>(text.size()));
    std::memcpy(bytes, text.data(), text.size());
    return 1;
}

int bufferTostring(lua_State* L) {
    Block block = checkBlock(L, 1);
    chargeWork(L, block.size);
    makeRoom(L, block.size, block.size);
    lua_pushlstring(L, reinterpret_cast<const char*>(block.bytes), block.size);
    return 1;
}

int bufferLen(lua_State* L) {
    lua_pushnumber(L, static_cast<double>(checkBlock(L, 1).size));
    return 1;
}

template <class T>
int readValue(lua_State* L) {
    Block block = checkBlock(L, 1);
    size_t at = checkAccess(L, block, checkIntOrMin(L, 2), sizeof(T));
    T value;
    std::memcpy(&value, block.bytes + at, sizeof(T));
    lua_pushnumber(L, static_cast<double>(value));
    return 1;
}

template <class T>
int writeInteger(lua_State* L) {
    Block block = checkBlock(L, 1);
    size_t at = checkAccess(L, block, checkIntOrMin(L, 2), sizeof(T));
    double number = checkNumber(L, 3);
    uint32_t bits;
    if (sizeof(T) == 4 && !std::is_signed_v<T>) {
        // Unsigned 32-bit values go through a 64-bit integer, so 2^31 and above keep their bits.
        bits = std::isfinite(number) && std::fabs(number) < 9.2e18 ? static_cast<uint32_t>(static_cast<int64_t>(number))
                                                                  : 0;
    } else {
        bits = static_cast<uint32_t>(checkIntOrMin(L, 3));
    }
    T value = static_cast<T>(bits);
    std::memcpy(block.bytes + at, &value, sizeof(T));
    return 0;
}

template <class T>
int writeFloat(lua_State* L) {
    Block block = checkBlock(L, 1);
    size_t at = checkAccess(L, block, checkIntOrMin(L, 2), sizeof(T));
    T value = static_cast<T>(checkNumber(L, 3));
    std::memcpy(block.bytes + at, &value, sizeof(T));
    return 0;
}

int bufferReadstring(lua_State* L) {
    Block block = checkBlock(L, 1);
    int offset = checkIntOrMin(L, 2);
    int count = checkIntOrMin(L, 3);
    if (count < 0) raiseArgumentError(L, 3, "size");
    size_t at = checkAccess(L, block, offset, static_cast<size_t>(count));
    chargeWork(L, static_cast<size_t>(count));
    makeRoom(L, static_cast<size_t>(count), static_cast<size_t>(count));
    lua_pushlstring(L, reinterpret_cast<const char*>(block.bytes + at), static_cast<size_t>(count));
    return 1;
}

int bufferWritestring(lua_State* L) {
    Block block = checkBlock(L, 1);
    int offset = checkIntOrMin(L, 2);
    std::string_view text = checkString(L, 3);
    int count = lua_isnoneornil(L, 4) ? static_cast<int>(std::min<size_t>(text.size(), INT32_MAX)) : checkIntOrMin(L, 4);
    if (count < 0) raiseArgumentError(L, 4, "count");
    if (static_cast<size_t>(count) > text.size()) raiseArgumentError(L, 4, "string length overflow");
    size_t at = checkAccess(L, block, offset, static_cast<size_t>(count));
    chargeWork(L, static_cast<size_t>(count));
    std::memcpy(block.bytes + at, text.data(), static_cast<size_t>(count));
    return 0;
}

int bufferCopy(lua_State* L) {
    Block target = checkBlock(L, 1);
    int targetOffset = checkIntOrMin(L, 2);
    Block source = checkBlock(L, 3);
    int sourceOffset = lua_isnoneornil(L, 4) ? 0 : checkIntOrMin(L, 4);
    if (sourceOffset < 0 || static_cast<size_t>(sourceOffset) > source.size) raiseError(L, "buffer access out of bounds");
    int count = lua_isnoneornil(L, 5) ? static_cast<int>(source.size - static_cast<size_t>(sourceOffset)) : checkIntOrMin(L, 5);
    if (count < 0) raiseError(L, "buffer access out of bounds");
    size_t from = checkAccess(L, source, sourceOffset, static_cast<size_t>(count));
    size_t to = checkAccess(L, target, targetOffset, static_cast<size_t>(count));
    chargeWork(L, static_cast<size_t>(count));
    std::memmove(target.bytes + to, source.bytes + from, static_cast<size_t>(count));
    return 0;
}

int bufferFill(lua_State* L) {
    Block block = checkBlock(L, 1);
    int offset = checkIntOrMin(L, 2);
    auto value = static_cast<unsigned char>(static_cast<uint32_t>(checkIntOrMin(L, 3)));
    if (offset < 0 || static_cast<size_t>(offset) > block.size) raiseError(L, "buffer access out of bounds");
    int count = lua_isnoneornil(L, 4) ? static_cast<int>(block.size - static_cast<size_t>(offset)) : checkIntOrMin(L, 4);
    if (count < 0) raiseError(L, "buffer access out of bounds");
    size_t at = checkAccess(L, block, offset, static_cast<size_t>(count));
    chargeWork(L, static_cast<size_t>(count));
    std::memset(block.bytes + at, value, static_cast<size_t>(count));
    return 0;
}

// Bit fields of up to 32 bits at any bit offset.
void checkBits(lua_State* L, const Block& block, double offset, int count) {
    if (count < 0 || count > 32) raiseArgumentError(L, 3, "bit count is out of range of [0; 32]");
    if (!(offset >= 0) || offset + count > static_cast<double>(block.size) * 8) raiseError(L, "buffer access out of bounds");
}

int bufferReadbits(lua_State* L) {
    Block block = checkBlock(L, 1);
    double offset = std::floor(checkNumber(L, 2));
    int count = checkIntOrMin(L, 3);
    checkBits(L, block, offset, count);
    auto bit = static_cast<uint64_t>(offset);
    uint64_t value = 0;
    for (int i = count - 1; i >= 0; --i) {
        uint64_t at = bit + static_cast<uint64_t>(i);
        value = (value << 1) | ((block.bytes[at >> 3] >> (at & 7)) & 1);
    }
    lua_pushnumber(L, static_cast<double>(value));
    return 1;
}

int bufferWritebits(lua_State* L) {
    Block block = checkBlock(L, 1);
    double offset = std::floor(checkNumber(L, 2));
    int count = checkIntOrMin(L, 3);
    double number = checkNumber(L, 4);
    checkBits(L, block, offset, count);
    uint32_t value = std::isfinite(number) && std::fabs(number) < 9.2e18 ? static_cast<uint32_t>(static_cast<int64_t>(number)) : 0;
    auto bit = static_cast<uint64_t>(offset);
    for (int i = 0; i < count; ++i) {
        uint64_t at = bit + static_cast<uint64_t>(i);
        auto mask = static_cast<unsigned char>(1u << (at & 7));
        if ((value >> i) & 1) {
            block.bytes[at >> 3] |= mask;
        } else {
            block.bytes[at >> 3] &= static_cast<unsigned char>(~mask);
        }
    }
    return 0;
}

// Reads, writes and len of in-bounds whole-number offsets and plain numbers, over the buffer's bytes
// through the FFI, so compiled traces keep them; everything else (and every error) goes to the C
// functions. A buffer is known by its entry in `sizes`, which only buffer.create and
// buffer.fromstring make, so the bounds are the buffer's own.
const char* const kFastPaths = R"(
local kit, sizes, slow = ...
local ffi = kit.ffi
local type, floor, next = kit.lib.type, kit.lib.math.floor, kit.lib.next
local cast, typeof = ffi.cast, ffi.typeof
local bytes = typeof("uint8_t*")
local fast = {}
local function reader(name, pointer, size)
  local fallback = slow[name]
  fast[name] = function(...)
    local b, offset = ...
    local n = sizes[b]
    if n ~= nil and type(offset) == "number" and offset >= 0 and offset <= n - size and floor(offset) == offset then
      return cast(pointer, cast(bytes, b) + offset)[0]
    end
    return fallback(...)
  end
end
-- low < value < high: the values the C conversion and the FFI's store agree on.
local function writer(name, pointer, size, low, high)
  local fallback = slow[name]
  fast[name] = function(...)
    local b, offset, value = ...
    local n = sizes[b]
    if n ~= nil and type(offset) == "number" and offset >= 0 and offset <= n - size and floor(offset) == offset
      and type(value) == "number" and value > low and value < high then
      cast(pointer, cast(bytes, b) + offset)[0] = value
      return
    end
    return fallback(...)
  end
end
local int = 2147483648
local huge = kit.lib.math.huge
for _, spec in next, {{"i8", "int8_t*", 1}, {"u8", "uint8_t*", 1}, {"i16", "int16_t*", 2}, {"u16", "uint16_t*", 2},
                      {"i32", "int32_t*", 4}, {"f32", "float*", 4}, {"f64", "double*", 8}} do
  local name, pointer, size = spec[1], typeof(spec[2]), spec[3]
  reader("read" .. name, pointer, size)
  if name == "f32" or name == "f64" then
    writer("write" .. name, pointer, size, -huge, huge)
  else
    writer("write" .. name, pointer, size, -int - 1, int)
  end
end
reader("readu32", typeof("uint32_t*"), 4)
writer("writeu32", typeof("uint32_t*"), 4, -1, int * 2)
local len = slow.len
fast.len = function(...)
  local n = sizes[(...)]
  if n ~= nil then return n end
  return len(...)
end
for name, f in next, fast do kit.name(f, name) end
return fast
)";

}  // namespace

void openBufferLibrary(lua_State* L) {
    VmInternals& internals = internalsOf(L);
    lua_newtable(L);
    lua_pushliteral(L, "buffer");
    lua_setfield(L, -2, "__type");
    lua_pushliteral(L, "The metatable is locked");
    lua_setfield(L, -2, "__metatable");
    internals.bufferMetatableRef = luaL_ref(L, LUA_REGISTRYINDEX);

    const luaL_Reg functions[] = {{"create", bufferCreate},
                                  {"fromstring", bufferFromstring},
                                  {"tostring", bufferTostring},
                                  {"len", bufferLen},
                                  {"readi8", readValue<int8_t>},
                                  {"readu8", readValue<uint8_t>},
                                  {"readi16", readValue<int16_t>},
                                  {"readu16", readValue<uint16_t>},
                                  {"readi32", readValue<int32_t>},
                                  {"readu32", readValue<uint32_t>},
                                  {"readf32", readValue<float>},
                                  {"readf64", readValue<double>},
                                  {"writei8", writeInteger<int8_t>},
                                  {"writeu8", writeInteger<uint8_t>},
                                  {"writei16", writeInteger<int16_t>},
                                  {"writeu16", writeInteger<uint16_t>},
                                  {"writei32", writeInteger<int32_t>},
                                  {"writeu32", writeInteger<uint32_t>},
                                  {"writef32", writeFloat<float>},
                                  {"writef64", writeFloat<double>},
                                  {"readstring", bufferReadstring},
                                  {"writestring", bufferWritestring},
                                  {"copy", bufferCopy},
                                  {"fill", bufferFill},
                                  {"readbits", bufferReadbits},
                                  {"writebits", bufferWritebits},
                                  {nullptr, nullptr}};
    internals.sizesRef = weakKeyedTable(L);
    lua_newtable(L);
    int library = lua_gettop(L);
    registerFunctions(L, library, functions);
    pushRef(L, internals.sizesRef);
    lua_pushvalue(L, library);
    runValueTypeChunk(L, kFastPaths, 2, 1);
    lua_pushnil(L);
    while (lua_next(L, -2) != 0) {
        lua_pushvalue(L, -2);
        lua_insert(L, -2);
        lua_rawset(L, library);
    }
    lua_pop(L, 1);
    lua_setglobal(L, "buffer");
}

}  // namespace brivel::vm
