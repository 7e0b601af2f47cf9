#include "script/luau/Lowering.h"

namespace brivel::luau {

namespace {

// Called with one table of the host's functions: getmetatable (raw, ignoring __metatable), tostring,
// numbertext, fail, type, tonumber, rawget, error, next and floor, and optionally scripttype (the
// type names errors show), namecall (the method-call check) and boundary (calls a function from C,
// so that it cannot yield, as a metamethod the language calls from C cannot). Returns the table the
// lowered code reads. Fields: d floor division, i iteration, s interpolation, c a concatenation
// operand, z a numeric loop's step, m method call by key, n the method-call check, r the values of
// a returned call.
const char* const kRuntime = R"lua(
local host = ...
local getmetatable, tostring, type, tonumber = host.getmetatable, host.tostring, host.type, host.tonumber
-- The type names that errors show, as scripts see them.
local typename = host.scripttype or type
local rawget, error, next, floor = host.rawget, host.error, host.next, host.floor
local numbertext, fail = host.numbertext, host.fail
local boundary = host.boundary or function(f, ...) return f(...) end

local function handler(value, event)
  local mt = getmetatable(value)
  if type(mt) == "table" then return rawget(mt, event) end
  return nil
end

local runtime = {}

function runtime.d(a, b)
  if type(a) == "number" and type(b) == "number" then return floor(a / b) end
  local x, y = tonumber(a), tonumber(b)
  local ta, tb = type(a), type(b)
  if x ~= nil and y ~= nil and (ta == "number" or ta == "string") and (tb == "number" or tb == "string") then
    return floor(x / y)
  end
  local h = handler(a, "__idiv")
  if h == nil then h = handler(b, "__idiv") end
  if h ~= nil then return (h(a, b)) end
  local bad = a
  if x ~= nil and (ta == "number" or ta == "string") then bad = b end
  error("attempt to perform arithmetic on a " .. typename(bad) .. " value", 2)
end

function runtime.i(f, s, c)
  if type(f) == "function" then return f, s, c end
  local h = handler(f, "__iter")
  if h ~= nil then
    if type(h) ~= "function" and handler(h, "__call") == nil then fail("attempt to call a " .. typename(h) .. " value") end
    return boundary(h, f)
  end
  if handler(f, "__call") ~= nil then return f, s, c end
  if type(f) == "table" then return next, f, nil end
  error("attempt to iterate over a " .. typename(f) .. " value", 2)
end

-- An interpolated value's text: numbers read as Luau writes them.
function runtime.s(v)
  local t = type(v)
  if t == "number" then return numbertext(v) end
  -- Called, not tail-called: the level of an error tostring raises counts this frame.
  if t ~= "string" then v = tostring(v) end
  return v
end

-- Numbers joined by `..` read as Luau writes them; anything else is left to the operator, which calls
-- a __concat metamethod with it or fails.
function runtime.c(v)
  if type(v) == "number" then return numbertext(v) end
  return v
end

-- A step of zero runs the loop only while the limit is not above the start, as Luau's loop does:
-- LuaJIT reads the direction from the step's sign, so zero becomes negative zero.
local negativeZero = -0
function runtime.z(step)
  if step == 0 then return negativeZero end
  return step
end

-- Errors name the script's line, as a method call written out would.
function runtime.m(o, k, ...)
  if type(o) ~= "table" and handler(o, "__index") == nil then
    error("attempt to index a " .. typename(o) .. " value", 2)
  end
  local f = o[k]
  if type(f) ~= "function" and handler(f, "__call") == nil then
    error("attempt to call method '" .. k .. "' (a " .. typename(f) .. " value)", 2)
  end
  return f(o, ...)
end

-- object:name(...) is written __lw_N(object, "name"):name(...): an object of the host's types checks
-- that `name` is a method (raising its member error when it is not) before the member is read.
runtime.n = host.namecall or function(o)
  return o
end

-- `return r(f(x))` keeps the caller's frame, which `return f(x)` would drop as a tail call.
function runtime.r(...)
  return ...
end

return runtime
)lua";

} // namespace

std::string_view loweringRuntimeSource() { return kRuntime; }

} // namespace brivel::luau
