// Table library: Luau's additions and the read-only checks of frozen tables.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>

#include "script/vm/CallStack.h"
#include "script/vm/Errors.h"
#include "script/vm/LibraryWork.h"
#include "script/vm/ValueTypes.h"
#include "script/vm/VmInternals.h"

namespace brivel::vm {

namespace {

bool hasProtectedMetatable(lua_State* L, int index) {
    if (!lua_getmetatable(L, index)) return false;
    lua_getfield(L, -1, "__metatable");
    bool locked = !lua_isnil(L, -1);
    lua_pop(L, 2);
    return locked;
}

size_t tableSlots(lua_State* L, int index);

// A slot copied through the C API: walked to with next, then set in a table that grows.
constexpr size_t kCopiedSlotWork = 4 * kStepWork;

void pushFrozenSet(lua_State* L) { lua_rawgeti(L, LUA_REGISTRYINDEX, internalsOf(L).frozenRef); }

int tableCreate(lua_State* L) {
    double size = checkNumber(L, 1);
    if (!(size >= 0) || size > 0x7fffffff) raiseArgumentError(L, 1, "size out of range");
    int count = static_cast<int>(size);
    bool fill = !lua_isnoneornil(L, 2);
    // The slots are cleared, and each set when filled.
    chargeWork(L, static_cast<size_t>(count) * (fill ? kStepWork : sizeof(lua_Number)));
    makeRoom(L, static_cast<size_t>(count) * sizeof(lua_Number), static_cast<size_t>(count) * sizeof(lua_Number));
    lua_createtable(L, count, 0);
    if (fill) {
        for (int i = 1; i <= count; ++i) {
            lua_pushvalue(L, 2);
            lua_rawseti(L, -2, i);
        }
    }
    return 1;
}

// Pushes the __eq that `==` calls for the values at the absolute indices a and b and returns true, or
// pushes nothing and returns false: both must be tables, userdata or value types, and share it (one
// metatable, or the same function in both). Luau calls it even when a and b are the same object.
bool pushEqualityMetamethod(lua_State* L, int a, int b) {
    int type = lua_type(L, a);
    if (lua_type(L, b) != type || (type != LUA_TTABLE && type != LUA_TUSERDATA && type != kValueTypeKind)) return false;
    if (!lua_getmetatable(L, a)) return false;
    lua_pushliteral(L, "__eq");
    lua_rawget(L, -2);
    if (lua_isnil(L, -1) || !lua_getmetatable(L, b)) {
        lua_pop(L, 2);
        return false;
    }
    if (!lua_rawequal(L, -1, -3)) {
        lua_pushliteral(L, "__eq");
        lua_rawget(L, -2);
        bool shared = lua_rawequal(L, -1, -3);
        lua_pop(L, 2);
        if (!shared) {
            lua_pop(L, 2);
            return false;
        }
    } else {
        lua_pop(L, 1);
    }
    lua_remove(L, -2);
    return true;
}

// Whether the element on top equals the sought value (at 2) as `==` compares them. The work counted
// so far is charged before a metamethod runs, since it may raise, with the call.
bool equalsSought(lua_State* L, WorkBatch& work) {
    int element = lua_gettop(L);
    if (!pushEqualityMetamethod(L, 2, element)) return lua_rawequal(L, 2, element);
    work.add(kCallWork);
    work.flush();
    lua_pushvalue(L, 2);
    lua_pushvalue(L, element);
    lua_call(L, 2, 1);
    bool equal = lua_toboolean(L, -1);
    lua_pop(L, 1);
    return equal;
}

int tableFind(lua_State* L) {
    checkTable(L, 1);
    checkAny(L, 2);
    double init = optNumber(L, 3, 1);
    if (!(init >= 1)) raiseArgumentError(L, 3, "index out of range");
    double at = std::floor(init);
    bool found = false;
    // Only a sought value with __eq can equal another object; else every element compares raw.
    bool byMetamethod = pushEqualityMetamethod(L, 2, 2);
    if (byMetamethod) lua_pop(L, 1);
    // Each element looked at is charged as the search goes.
    WorkBatch work(L);
    for (; at < 2147483647.0; ++at) {
        work.add(kStepWork);
        lua_rawgeti(L, 1, static_cast<int>(at));
        bool end = lua_isnil(L, -1);
        found = !end && (byMetamethod ? equalsSought(L, work) : lua_rawequal(L, -1, 2));
        lua_pop(L, 1);
        if (end || found) break;
    }
    work.flush();
    if (found) {
        lua_pushnumber(L, at);
    } else {
        lua_pushnil(L);
    }
    return 1;
}

int tableFreeze(lua_State* L) {
    checkTable(L, 1);
    lua_settop(L, 1);
    if (isFrozenTable(L, 1)) raiseArgumentError(L, 1, "table is already frozen");
    if (hasProtectedMetatable(L, 1)) raiseArgumentError(L, 1, "table has a protected metatable");
    // The frozen table gets a metatable of its own that refuses new keys; getmetatable still answers
    // the original one, which the frozen set keeps.
    lua_newtable(L);  // 2: the guarding metatable
    bool hadMetatable = lua_getmetatable(L, 1);  // 3: the original
    if (hadMetatable) {
        chargeWork(L, tableSlots(L, 3) * kCopiedSlotWork);
        WorkMeter meter(L);
        lua_pushnil(L);
        while (lua_next(L, 3)) {
            meter.poll();
            lua_pushvalue(L, -2);
            lua_insert(L, -2);
            lua_rawset(L, 2);
        }
    }
    lua_pushcfunction(L, raiseReadonly);
    lua_setfield(L, 2, "__newindex");
    pushFrozenSet(L);
    lua_pushvalue(L, 1);
    if (hadMetatable) {
        lua_pushvalue(L, 3);
    } else {
        lua_pushboolean(L, 0);
    }
    lua_rawset(L, -3);
    lua_pushvalue(L, 2);
    lua_setmetatable(L, 1);
    lua_settop(L, 1);
    return 1;
}

int tableIsfrozen(lua_State* L) {
    checkTable(L, 1);
    lua_pushboolean(L, isFrozenTable(L, 1));
    return 1;
}

int tableClone(lua_State* L) {
    checkTable(L, 1);
    lua_settop(L, 1);
    if (hasProtectedMetatable(L, 1) && !isFrozenTable(L, 1)) raiseArgumentError(L, 1, "table has a protected metatable");
    // A library proxy clones as the library it stands for.
    lua_rawgeti(L, LUA_REGISTRYINDEX, internalsOf(L).proxiesRef);
    lua_pushvalue(L, 1);
    lua_rawget(L, -2);
    int source = lua_isnil(L, -1) ? 1 : lua_gettop(L);
    // The copy walks every slot, filled or not, and takes as many (a hash slot holds a key, a value
    // and a link).
    size_t slots = tableSlots(L, source);
    chargeWork(L, slots * kCopiedSlotWork);
    makeRoom(L, slots * 3 * sizeof(lua_Number), slots * sizeof(lua_Number));
    lua_newtable(L);
    int copy = lua_gettop(L);
    // A step of the walk finds its key first, along the key's chain of colliding hashes.
    WorkMeter meter(L);
    lua_pushnil(L);
    while (lua_next(L, source)) {
        meter.poll();
        lua_pushvalue(L, -2);
        lua_insert(L, -2);
        lua_rawset(L, copy);
    }
    if (source == 1) {
        pushFrozenSet(L);
        lua_pushvalue(L, 1);
        lua_rawget(L, -2);
        if (lua_istable(L, -1)) {
            lua_setmetatable(L, copy);
        } else if (lua_isnil(L, -1) && lua_getmetatable(L, 1)) {
            lua_setmetatable(L, copy);
        }
    }
    lua_pushvalue(L, copy);
    return 1;
}

int tablePack(lua_State* L) {
    int count = lua_gettop(L);
    chargeValues(L, count, kStepWork);
    lua_createtable(L, count, 1);
    lua_insert(L, 1);
    for (int i = count; i >= 1; --i) lua_rawseti(L, 1, i);
    lua_pushnumber(L, count);
    lua_setfield(L, 1, "n");
    return 1;
}

// table.sort: Luau's sort, so equal elements end in the same order and errors come at the same
// comparisons: a quicksort (median of three, the pivot kept at u - 1, the smaller part first) that
// switches to a heap sort of a range once its depth limit runs out. Each comparison is charged: the
// elements it reads (and moves), a call of the comparison function, the bytes of two texts compared.

// The sizes of a table's two parts: LuaJIT's table header keeps the array size and the hash mask as
// two 32-bit words at a fixed place, and any resize changes one of them.
struct TableSizes {
    uint32_t array = 0;
    uint32_t hashMask = 0;
    bool operator==(const TableSizes&) const = default;
};

constexpr size_t kTableSizesOffset = 48;

TableSizes readTableSizes(lua_State* L, int index) {
    TableSizes sizes;
    const char* header = static_cast<const char*>(lua_topointer(L, index));
    std::memcpy(&sizes.array, header + kTableSizesOffset, sizeof sizes.array);
    std::memcpy(&sizes.hashMask, header + kTableSizesOffset + sizeof sizes.array, sizeof sizes.hashMask);
    return sizes;
}

// Whether the header holds the sizes where readTableSizes looks: checked once, on tables of known sizes.
bool tableSizesReadable(lua_State* L) {
    static const bool readable = [L] {
        lua_createtable(L, 7, 9);
        lua_createtable(L, 100, 0);
        bool known = readTableSizes(L, -2) == TableSizes{8, 15} && readTableSizes(L, -1) == TableSizes{101, 0};
        lua_pop(L, 2);
        return known;
    }();
    return readable;
}

// The slots of the table at `index`, in both parts: what a walk over the table (next, a copy, a clear)
// goes through, however few of them hold values. A layout that cannot be read counts as large.
size_t tableSlots(lua_State* L, int index) {
    if (!tableSizesReadable(L)) return kLargeWork;
    TableSizes sizes = readTableSizes(L, index);
    return size_t{sizes.array} + sizes.hashMask + 1;
}

// slots(t): charges the work of a walk over every slot of table t (a table is all it is given).
int checkTableSlots(lua_State* L) {
    chargeWork(L, tableSlots(L, 1) * kStepWork);
    return 0;
}

struct Sort {
    lua_State* L;
    bool hasComparison;
    // A comparison that makes the table grow (resizing either part, or adding to its length) would
    // make Luau move its array, which Luau refuses; one that only removes items or writes existing
    // keys leaves it where it is, and the sort goes on over the holes. The length is taken once: the
    // table has grown past it when the slot after it holds a value (it is a border).
    size_t length;
    bool watchSizes;
    WorkBatch work;
};

// Whether the value at index a sorts before the one at index b (both relative to the top).
bool sortsBefore(Sort& sort, int a, int b) {
    lua_State* L = sort.L;
    if (!sort.hasComparison) {
        // Two texts compare up to the shorter one's length.
        if (lua_type(L, a) == LUA_TSTRING && lua_type(L, b) == LUA_TSTRING) {
            sort.work.add(kStepWork + std::min(lua_objlen(L, a), lua_objlen(L, b)));
        } else {
            sort.work.add(kStepWork);
        }
        return lua_lessthan(L, a, b);
    }
    sort.work.add(kStepWork + kCallWork);
    TableSizes sizes = sort.watchSizes ? readTableSizes(L, 1) : TableSizes{};
    lua_pushvalue(L, 2);
    lua_pushvalue(L, a - 1);
    lua_pushvalue(L, b - 2);
    lua_call(L, 2, 1);
    bool before = lua_toboolean(L, -1);
    lua_pop(L, 1);
    lua_rawgeti(L, 1, static_cast<int>(sort.length) + 1);
    bool lengthened = !lua_isnil(L, -1);
    lua_pop(L, 1);
    if (lengthened || (sort.watchSizes && !(readTableSizes(L, 1) == sizes))) {
        raiseError(L, "table modified during sorting");
    }
    return before;
}

// Whether a[i] sorts before a[j].
bool sortsBeforeAt(Sort& sort, int i, int j) {
    lua_rawgeti(sort.L, 1, i);
    lua_rawgeti(sort.L, 1, j);
    bool before = sortsBefore(sort, -2, -1);
    lua_pop(sort.L, 2);
    return before;
}

// Pops the top value into position i and the one below it into position j.
void setTwo(lua_State* L, int i, int j) {
    lua_rawseti(L, 1, i);
    lua_rawseti(L, 1, j);
}

void swap(lua_State* L, int i, int j) {
    lua_rawgeti(L, 1, i);
    lua_rawgeti(L, 1, j);
    setTwo(L, i, j);
}

[[noreturn]] void invalidOrder(lua_State* L) {
    luaL_error(L, "invalid order function for sorting");
    __builtin_unreachable();
}

// Moves a[l + root] down the heap of a[l..u] (the children of k at 2k + 1 and 2k + 2 past l) to its
// place.
void siftHeap(Sort& sort, int l, int u, int root) {
    int count = u - l + 1;
    // The elements with two children.
    while (root * 2 + 2 < count) {
        int left = root * 2 + 1;
        int right = root * 2 + 2;
        int next = root;
        next = sortsBeforeAt(sort, l + next, l + left) ? left : next;
        next = sortsBeforeAt(sort, l + next, l + right) ? right : next;
        if (next == root) break;
        swap(sort.L, l + root, l + next);
        root = next;
    }
    // The last element, when it has one child.
    int lastLeft = root * 2 + 1;
    if (lastLeft == count - 1 && sortsBeforeAt(sort, l + root, l + lastLeft)) swap(sort.L, l + root, l + lastLeft);
}

void heapSort(Sort& sort, int l, int u) {
    int count = u - l + 1;
    for (int i = count / 2 - 1; i >= 0; --i) siftHeap(sort, l, u, i);
    for (int i = count - 1; i > 0; --i) {
        swap(sort.L, l, l + i);
        siftHeap(sort, l, l + i - 1, 0);
    }
}

// Sorts a[l..u]; once `limit` levels of partitions are used up, the rest of the range goes to the
// heap sort. A partition never moves its pivot until it ends, so the pivot is read once.
void sortRange(Sort& sort, int l, int u, int limit) {
    lua_State* L = sort.L;
    while (l < u) {
        if (limit == 0) {
            heapSort(sort, l, u);
            return;
        }
        // Order a[l], a[(l + u) / 2] and a[u]: a sort of two or three elements, and the median as
        // the pivot.
        lua_rawgeti(L, 1, l);
        lua_rawgeti(L, 1, u);
        if (sortsBefore(sort, -1, -2)) {
            setTwo(L, l, u);
        } else {
            lua_pop(L, 2);
        }
        if (u - l == 1) break;
        int i = (l + u) / 2;
        lua_rawgeti(L, 1, i);
        lua_rawgeti(L, 1, l);
        if (sortsBefore(sort, -2, -1)) {
            setTwo(L, i, l);
        } else {
            lua_pop(L, 1);
            lua_rawgeti(L, 1, u);
            if (sortsBefore(sort, -1, -2)) {
                setTwo(L, i, u);
            } else {
                lua_pop(L, 2);
            }
        }
        if (u - l == 2) break;
        // The pivot goes to u - 1; a[l] <= P == a[u - 1] <= a[u], so l + 1 .. u - 2 are left.
        lua_rawgeti(L, 1, i);
        lua_pushvalue(L, -1);
        lua_rawgeti(L, 1, u - 1);
        setTwo(L, i, u - 1);
        i = l;
        int j = u - 1;
        for (;;) {
            while (lua_rawgeti(L, 1, ++i), sortsBefore(sort, -1, -2)) {
                if (i >= u) invalidOrder(L);
                lua_pop(L, 1);
            }
            while (lua_rawgeti(L, 1, --j), sortsBefore(sort, -3, -1)) {
                if (j <= l) invalidOrder(L);
                lua_pop(L, 1);
            }
            if (j < i) {
                lua_pop(L, 3);
                break;
            }
            setTwo(L, i, j);
        }
        lua_rawgeti(L, 1, u - 1);
        lua_rawgeti(L, 1, i);
        setTwo(L, u - 1, i);
        // About 1.5 log2(n) levels before the heap sort takes over.
        limit = (limit >> 1) + (limit >> 2);
        // The smaller part is sorted by recursion, the larger one by the loop.
        if (i - l < u - i) {
            sortRange(sort, l, i - 1, limit);
            l = i + 1;
        } else {
            sortRange(sort, i + 1, u, limit);
            u = i - 1;
        }
    }
}

int tableSort(lua_State* L) {
    luaL_checktype(L, 1, LUA_TTABLE);
    // The guard checks this too, but a comparison can reach this function without the guard.
    if (isFrozenTable(L, 1)) raiseReadonly(L);
    size_t length = lua_objlen(L, 1);
    int count = static_cast<int>(length);
    lua_settop(L, 2);
    Sort sort{L, !lua_isnil(L, 2), length, tableSizesReadable(L), WorkBatch(L)};
    if (sort.hasComparison) luaL_checktype(L, 2, LUA_TFUNCTION);
    if (count > 0) sortRange(sort, 1, count, count);
    sort.work.flush();
    return 0;
}

// The most values LuaJIT's unpack returns (LUAI_MAXCSTACK): more fail.
constexpr int kMostUnpackedValues = 8000;

int tableArgumentCountError(lua_State* L) { raiseError(L, "wrong number of arguments to 'insert'"); }

// Argument checks happen here, so that the LuaJIT functions called afterwards cannot fail; the
// common forms stay compilable. The work of each call that LuaJIT's own functions do at once is
// charged (`large`; `largeText` for a joined text, which also makes room for a long one): the
// elements an insert or a remove shifts (stepWork each), what a join makes, a walk over every slot of
// a table (`slots`), the values unpack returns, a position given as text read through. The guards'
// own loops are stopped at the deadline as any loop is.
const char* const kTableGuards = R"(
local insert, remove, sort, clear, concat, rawset, rawget, select, type, frozen, readonly, typeError, countError,
  argumentError, floor, rawequal, next, tonumber, numbertext, fail, getmetatable, append, getmt, large, slots,
  maxn, foreach, foreachi, getn, largeWork, largeText, unpack, room, stepWork, valueWork, uncharged, conversionWork,
  mostResults = ...
-- Frozen tables and read-only proxies always have a metatable: only tables with one are looked up.
-- A number's integer part, as positions are read.
local function toInteger(n)
  if n >= 0 then return floor(n) end
  return -floor(-n)
end
-- A position argument: a number, or text that reads as one.
local function position(v, n, ...)
  if type(v) == "number" then return toInteger(v) end
  if type(v) == "string" then large(#v) end
  local number = type(v) == "string" and tonumber(v)
  if not number then return (typeError(n, "number", ...)) end
  return toInteger(number)
end
local guards = {}
guards.insert = function(...)
  local t, a, b = ...
  if type(t) ~= "table" then return (typeError(1, "table", ...)) end
  if getmt(t) ~= nil and frozen[t] ~= nil then return (readonly()) end
  local count = select("#", ...)
  if count == 2 then
    append(t, #t + 1, a)
    return
  end
  if count ~= 3 then return (countError()) end
  local at = position(a, 2, ...)
  local n = #t
  if at >= 1 and at <= n then
    large((n - at) * stepWork)
    return insert(t, at, b)
  end
  rawset(t, at, b)
end
guards.remove = function(...)
  local t, at = ...
  if type(t) ~= "table" then return (typeError(1, "table", ...)) end
  if at ~= nil then at = position(at, 2, ...) end
  if getmt(t) ~= nil and frozen[t] ~= nil then return (readonly()) end
  local n = #t
  if at == nil then at = n end
  -- Past the border (n + 1 too) there is nothing to remove, and nothing is returned.
  if n == 0 or at < 1 or at > n then return end
  large((n - at) * stepWork)
  return remove(t, at)
end
guards.sort = function(...)
  local t, comparison = ...
  if type(t) ~= "table" then return (typeError(1, "table", ...)) end
  if comparison ~= nil and type(comparison) ~= "function" then return (typeError(2, "function", ...)) end
  if getmt(t) ~= nil and frozen[t] ~= nil then return (readonly()) end
  return sort(t, comparison)
end
-- Keys of a table, counted up to `limit`.
local function countKeys(t, limit)
  local count = 0
  for _ in next, t do
    count = count + 1
    if count > limit then break end
  end
  return count
end
guards.move = function(...)
  local a1, f, e, t, a2 = ...
  if type(a1) ~= "table" then return (typeError(1, "table", ...)) end
  if type(f) ~= "number" then return (typeError(2, "number", ...)) end
  if type(e) ~= "number" then return (typeError(3, "number", ...)) end
  if type(t) ~= "number" then return (typeError(4, "number", ...)) end
  if a2 ~= nil and type(a2) ~= "table" then return (typeError(5, "table", ...)) end
  local target = a2
  if target == nil then target = a1 end
  if frozen[target] ~= nil then return (readonly()) end
  f, e, t = toInteger(f), toInteger(e), toInteger(t)
  if e >= f then
    -- Positions are 32-bit integers.
    if not (f > 0 or e < 2147483647 + f) or e - f >= 2147483647 then
      return (argumentError(3, "too many elements to move"))
    end
    if t > 2147483647 - (e - f) then return (argumentError(4, "destination wrap around")) end
    local d = t - f
    -- A range far larger than the tables holds mostly empty slots: walk the keys instead (raw, so
    -- only where no metatable could answer for the empty slots).
    local span = e - f + 1
    if span > 1024 and getmetatable(a1) == nil and getmetatable(target) == nil then
      slots(a1)
      slots(target)
      local limit = span / 4
      local keys = countKeys(a1, limit)
      if keys + countKeys(target, limit - keys) <= limit then
        local sources, values, cleared = {}, {}, {}
        for k, v in next, a1 do
          if type(k) == "number" and k >= f and k <= e and k % 1 == 0 then
            sources[#sources + 1] = k
            values[#values + 1] = v
          end
        end
        local last = t + (e - f)
        for k in next, target do
          if type(k) == "number" and k >= t and k <= last and k % 1 == 0 and rawget(a1, k - d) == nil then
            cleared[#cleared + 1] = k
          end
        end
        for i = 1, #cleared do target[cleared[i]] = nil end
        for i = 1, #sources do target[sources[i] + d] = values[i] end
        return target
      end
    end
    if t > e or t <= f or not rawequal(a1, target) then
      for i = f, e do
        target[i + d] = a1[i]
      end
    else
      for i = e, f, -1 do
        target[i + d] = a1[i]
      end
    end
  end
  return target
end
guards.clear = function(...)
  local t = ...
  if type(t) ~= "table" then return (typeError(1, "table", ...)) end
  if getmt(t) ~= nil and frozen[t] ~= nil then return (readonly()) end
  slots(t)
  clear(t)
end
-- LuaJIT's own maxn, foreach, foreachi and getn: the first three walk the slots of the table.
guards.maxn = function(...)
  local t = ...
  if type(t) ~= "table" then return (typeError(1, "table", ...)) end
  slots(t)
  return maxn(...)
end
guards.foreach = function(...)
  local t, f = ...
  if type(t) ~= "table" then return (typeError(1, "table", ...)) end
  if type(f) ~= "function" then return (typeError(2, "function", ...)) end
  slots(t)
  return foreach(...)
end
guards.foreachi = function(...)
  local t, f = ...
  if type(t) ~= "table" then return (typeError(1, "table", ...)) end
  if type(f) ~= "function" then return (typeError(2, "function", ...)) end
  slots(t)
  return foreachi(...)
end
guards.getn = function(...)
  local t = ...
  if type(t) ~= "table" then return (typeError(1, "table", ...)) end
  return getn(t)
end
-- Numbers are joined as Luau writes them; whole numbers of up to 14 digits read the same in
-- LuaJIT's own concat, which writes one out in up to 15 bytes (numberWork with its formatting). A join
-- is charged by the elements it looks at, the bytes it copies and the numbers it writes out.
local numberWork = 3 * stepWork
local function slowConcat(t, separator, i, j)
  local parts = {}
  local size = (j - i) * #separator
  for k = i, j do
    local v = rawget(t, k)
    local kind = type(v)
    if kind == "number" then
      v = numbertext(v)
      large(conversionWork)
    elseif kind ~= "string" then
      return (fail("invalid value (at index " .. k .. ") in table for 'concat'"))
    end
    parts[k - i + 1] = v
    size = size + #v
  end
  largeText(size)
  return concat(parts, separator)
end
guards.concat = function(...)
  local t, separator, i, j = ...
  if type(t) ~= "table" then return (typeError(1, "table", ...)) end
  if separator == nil then
    separator = ""
  elseif type(separator) == "number" then
    separator = numbertext(separator)
  elseif type(separator) ~= "string" then
    return (typeError(2, "string", ...))
  end
  if i == nil then i = 1 elseif type(i) ~= "number" then i = position(i, 3, ...) end
  if j == nil then j = #t elseif type(j) ~= "number" then j = position(j, 4, ...) end
  -- An empty range (or NaN) joins nothing, or fails as LuaJIT's concat fails.
  if not (i <= j) then return concat(t, separator, i, j) end
  local size, numbers = (j - i) * #separator, 0
  for k = i, j do
    local v = rawget(t, k)
    if type(v) == "string" then
      size = size + #v
    elseif type(v) == "number" and v % 1 == 0 and v > -1e14 and v < 1e14 then
      numbers = numbers + 1
    else
      return slowConcat(t, separator, i, j)
    end
  end
  large(size + (j - i + 1) * valueWork + numbers * numberWork)
  local most = size + numbers * 15
  if most < largeWork then return concat(t, separator, i, j) end
  room(most + most, size + numbers)
  return concat(t, separator, i, j)
end
-- LuaJIT's own unpack, which traces keep: the values it returns are charged, past the few a call pays
-- for, up to the most it returns (more fail).
guards.unpack = function(...)
  local t, i, j = ...
  if type(t) == "table" then
    if type(i) == "string" then
      large(#i)
      i = tonumber(i)
    end
    if type(j) == "string" then
      large(#j)
      j = tonumber(j)
    end
    local first, last = i or 1, j
    if last == nil then last = #t end
    if type(first) == "number" and type(last) == "number" and last - first >= uncharged then
      local count = last - first + 1
      if count > mostResults then count = mostResults end
      large(count * valueWork)
    end
  end
  return unpack(...)
end
return guards
)";

}  // namespace

void openTableLibrary(lua_State* L) {
    VmInternals& internals = internalsOf(L);
    lua_getglobal(L, "table");
    int library = lua_gettop(L);

    const luaL_Reg functions[] = {{"create", tableCreate}, {"find", tableFind},   {"freeze", tableFreeze},
                                  {"isfrozen", tableIsfrozen}, {"clone", tableClone}, {"pack", tablePack},
                                  {nullptr, nullptr}};
    registerFunctions(L, library, functions);
    lua_getglobal(L, "unpack");
    lua_setfield(L, library, "unpack");
    // select is left LuaJIT's own, which traces keep: the values it returns are those of its argument
    // list past the first n, and a list given on is charged where it is made (a library function's
    // results, the lowered code's `...` given on), so its copy is paired with work charged already.

    lua_getfield(L, library, "insert");
    lua_getfield(L, library, "remove");
    lua_pushcfunction(L, tableSort);
    lua_pushvalue(L, -1);
    lua_insert(L, library + 1);
    const int sort = library + 1;
    // LuaJIT's own clear keeps the table's capacity, as Luau's does.
    lua_getfield(L, LUA_REGISTRYINDEX, "_PRELOAD");
    lua_getfield(L, -1, "table.clear");
    lua_remove(L, -2);
    lua_call(L, 0, 1);
    lua_getfield(L, library, "concat");
    lua_getglobal(L, "rawset");
    lua_getglobal(L, "rawget");
    lua_getglobal(L, "select");
    lua_getglobal(L, "type");
    lua_rawgeti(L, LUA_REGISTRYINDEX, internals.frozenRef);
    lua_pushcfunction(L, raiseReadonly);
    lua_pushcfunction(L, helperTypeError);
    lua_pushcfunction(L, tableArgumentCountError);
    lua_pushcfunction(L, helperArgumentError);
    lua_getglobal(L, "math");
    lua_getfield(L, -1, "floor");
    lua_remove(L, -2);
    lua_getglobal(L, "rawequal");
    lua_getglobal(L, "next");
    lua_getglobal(L, "tonumber");
    pushRef(L, internals.numberTextRef);
    pushRef(L, internals.helperFailRef);
    lua_getglobal(L, "getmetatable");
    pushBuiltin(L, "rawset");
    pushBuiltin(L, "getmetatable");
    pushRef(L, internals.largeWorkRef);
    lua_pushcfunction(L, checkTableSlots);
    for (const char* name : {"maxn", "foreach", "foreachi", "getn"}) lua_getfield(L, library, name);
    // LuaJIT's own foreach and foreachi, written in Lua, call back as Luau's C functions do: no yield
    // may cross them.
    internals.callbackLoops[0] = lua_topointer(L, -3);
    internals.callbackLoops[1] = lua_topointer(L, -2);
    lua_pushnumber(L, static_cast<double>(kLargeWork));
    pushRef(L, internals.largeTextRef);
    lua_getfield(L, library, "unpack");
    lua_pushcfunction(L, makeRoomFunction);
    lua_pushnumber(L, static_cast<double>(kStepWork));
    lua_pushnumber(L, static_cast<double>(kValueWork));
    lua_pushnumber(L, kUnchargedValues);
    lua_pushnumber(L, static_cast<double>(kConversionWork));
    lua_pushnumber(L, kMostUnpackedValues);
    runHelperChunk(L, kTableGuards, 38, 1);
    // The functions the guards tail-call stand for them on the stack: sort's comparison sees
    // table.sort below it.
    lua_pushvalue(L, sort);
    lua_getfield(L, -2, "sort");
    setStackFace(L, -2, -1);
    lua_pop(L, 2);
    replaceWithHelpers(L, library, lua_gettop(L),
                       {"insert", "remove", "sort", "move", "clear", "concat", "maxn", "foreach", "foreachi", "getn",
                        "unpack"});
    lua_getfield(L, library, "unpack");
    lua_setglobal(L, "unpack");
    lua_pop(L, 3);
}

}  // namespace brivel::vm
