#include "script/vm/TaggedUserdata.h"

#include <cstring>
#include <string>

#include "script/vm/Errors.h"
#include "script/vm/VmInternals.h"

namespace brivel::vm {

namespace {

constexpr uint32_t kLiveMark = 0x7a6c5542u;
constexpr uint32_t kDeadMark = 0x44656164u;

struct alignas(8) Header {
    uint32_t tag;
    uint32_t mark;  // live until the destructor ran
};

TagInfo& tagInfo(lua_State* L, int tag) {
    VmInternals& internals = internalsOf(L);
    if (internals.tags.size() <= static_cast<size_t>(tag)) internals.tags.resize(static_cast<size_t>(tag) + 1);
    return internals.tags[static_cast<size_t>(tag)];
}

void checkTagRange(lua_State* L, int tag) {
    if (tag < 1 || tag > kMaxUserdataTag) luaL_error(L, "userdata tag %d out of range", tag);
}

Header* headerOf(lua_State* L, int index, int tag) {
    if (lua_type(L, index) != LUA_TUSERDATA || lua_objlen(L, index) < sizeof(Header)) return nullptr;
    auto* header = static_cast<Header*>(lua_touserdata(L, index));
    if (header->mark != kLiveMark || header->tag < 1 || header->tag > kMaxUserdataTag) return nullptr;
    if (tag != 0 && header->tag != static_cast<uint32_t>(tag)) return nullptr;
    const VmInternals& internals = internalsOf(L);
    if (internals.tags.size() <= header->tag) return nullptr;
    if (!lua_getmetatable(L, index)) return nullptr;
    bool same = lua_topointer(L, -1) == internals.tags[header->tag].metatable;
    lua_pop(L, 1);
    return same ? header : nullptr;
}

int collectTagged(lua_State* L) {
    if (lua_type(L, 1) != LUA_TUSERDATA || lua_objlen(L, 1) < sizeof(Header)) return 0;
    auto* header = static_cast<Header*>(lua_touserdata(L, 1));
    if (header->mark != kLiveMark) return 0;
    header->mark = kDeadMark;
    const VmInternals& internals = internalsOf(L);
    if (header->tag < internals.tags.size() && internals.tags[header->tag].destructor != nullptr) {
        internals.tags[header->tag].destructor(header + 1);
    }
    return 0;
}

}  // namespace

void setUserdataMetatable(lua_State* L, int tag) {
    checkTagRange(L, tag);
    TagInfo& info = tagInfo(L, tag);
    // Only types with a destructor pay for finalization.
    if (info.destructor != nullptr) {
        lua_pushcfunction(L, collectTagged);
    } else {
        lua_pushnil(L);
    }
    lua_setfield(L, -2, "__gc");
    if (info.metatableRef != LUA_NOREF) luaL_unref(L, LUA_REGISTRYINDEX, info.metatableRef);
    info.metatable = lua_topointer(L, -1);
    info.metatableRef = luaL_ref(L, LUA_REGISTRYINDEX);
}

void pushUserdataMetatable(lua_State* L, int tag) {
    const VmInternals& internals = internalsOf(L);
    if (tag < 1 || static_cast<size_t>(tag) >= internals.tags.size() || internals.tags[tag].metatableRef == LUA_NOREF) {
        lua_pushnil(L);
        return;
    }
    lua_rawgeti(L, LUA_REGISTRYINDEX, internals.tags[tag].metatableRef);
}

void setUserdataDestructor(lua_State* L, int tag, void (*destructor)(void*)) {
    checkTagRange(L, tag);
    TagInfo& info = tagInfo(L, tag);
    info.destructor = destructor;
    if (info.metatableRef != LUA_NOREF) {
        lua_rawgeti(L, LUA_REGISTRYINDEX, info.metatableRef);
        if (destructor != nullptr) {
            lua_pushcfunction(L, collectTagged);
        } else {
            lua_pushnil(L);
        }
        lua_setfield(L, -2, "__gc");
        lua_pop(L, 1);
    }
}

void setUserdataNamecall(lua_State* L, int tag, NamecallCheck check, const void* context) {
    checkTagRange(L, tag);
    TagInfo& info = tagInfo(L, tag);
    info.namecall = check;
    info.namecallContext = context;
}

int userdataNamecall(lua_State* L) {
    Header* header = headerOf(L, 1, 0);
    if (header != nullptr) {
        const TagInfo& info = internalsOf(L).tags[header->tag];
        if (info.namecall != nullptr) {
            size_t length = 0;
            const char* name = lua_tolstring(L, 2, &length);
            info.namecall(L, header + 1, name != nullptr ? std::string_view(name, length) : std::string_view("?"),
                          info.namecallContext);
        }
    }
    lua_settop(L, 1);
    return 1;
}

void* newTaggedUserdata(lua_State* L, int tag, size_t size) {
    checkTagRange(L, tag);
    auto* header = static_cast<Header*>(lua_newuserdata(L, sizeof(Header) + size));
    header->tag = static_cast<uint32_t>(tag);
    header->mark = 0;
    std::memset(header + 1, 0, size);
    pushUserdataMetatable(L, tag);
    if (lua_isnil(L, -1)) {
        lua_pop(L, 2);
        luaL_error(L, "userdata tag %d has no metatable", tag);
    }
    lua_setmetatable(L, -2);
    header->mark = kLiveMark;
    return header + 1;
}

void* toTaggedUserdata(lua_State* L, int index, int tag) {
    Header* header = headerOf(L, index, tag);
    return header != nullptr ? header + 1 : nullptr;
}

int userdataTag(lua_State* L, int index) {
    Header* header = headerOf(L, index, 0);
    return header != nullptr ? static_cast<int>(header->tag) : 0;
}

void* checkTaggedUserdata(lua_State* L, int arg, int tag) {
    void* payload = toTaggedUserdata(L, arg, tag);
    if (payload != nullptr) return payload;
    std::string expected = "userdata";
    pushUserdataMetatable(L, tag);
    if (lua_istable(L, -1)) {
        lua_getfield(L, -1, "__type");
        if (lua_type(L, -1) == LUA_TSTRING) expected = lua_tostring(L, -1);
        lua_pop(L, 1);
    }
    lua_pop(L, 1);
    raiseTypeError(L, arg, expected);
}

}  // namespace brivel::vm
