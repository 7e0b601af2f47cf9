#include "script/luau/Lowering.h"

namespace brivel::luau {

namespace {

// Called with one table of the host's functions: getmetatable (raw, ignoring __metatable), budget,
// tostring, numbertext, fail, type, tonumber, rawget, error, next and floor, and optionally select,
// scripttype (the type names errors show), namecall (the method-call check), boundary (calls a
// function from C, so that it cannot yield, as a metamethod the language calls from C cannot),
// large with largework and valuework (large(n) charges n units of work: a long text joined or
// compared, the values a returned call passes on, valuework units each) and join (join(f, l) makes
// f's upvalue __lw_L the flag l sets, and its __lw_W the budget's flag). Returns the table the
// lowered code reads. Fields: t budget (when a count runs out), d floor division, i iteration, s
// interpolation, c a concatenation operand, z a numeric loop's step, m method call by key, n the
// method-call check, r the values of a returned call, q an operand of an order comparison (p one
// read once), l the mark of a long text, j a chunk's function given the flags, v select.
const char* const kRuntime = R"lua(
local host = ...
local getmetatable, tostring, type, tonumber = host.getmetatable, host.tostring, host.type, host.tonumber
-- The type names that errors show, as scripts see them.
local typename = host.scripttype or type
local rawget, error, next, floor = host.rawget, host.error, host.next, host.floor
local numbertext, fail = host.numbertext, host.fail
local boundary = host.boundary or function(f, ...) return f(...) end
local large = host.large
local largeWork = large ~= nil and host.largework or 1 / 0
local charge = large or function() end
local join = host.join

local function handler(value, event)
  local mt = getmetatable(value)
  if type(mt) == "table" then return rawget(mt, event) end
  return nil
end

local runtime = {}
runtime.t = host.budget

-- Whether a text of 64 KiB or more may exist in the state: until one does, the lowered code's order
-- comparisons leave out their check. Whatever makes a text that long out of shorter ones sets it
-- first, and nothing clears it.
local longTexts = false
function runtime.l()
  longTexts = true
end

-- A chunk's function, whose functions then read longTexts as their flag.
function runtime.j(f)
  if join ~= nil then join(f, runtime.l) end
  return f
end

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

-- The texts joined by interpolation and by `..` are measured against a length `short` that the
-- lowering gives each so that a joined text can only be long when one of them reaches it (a number's
-- text never does): that marks the state. Joining a long text is work done at once, which checks the
-- budget.
local function reached(n)
  longTexts = true
  charge(n)
end

function runtime.s(v, short)
  local t = type(v)
  if t == "number" then return numbertext(v) end
  if t ~= "string" then v = tostring(v) end
  local n = #v
  if n >= short then reached(n) end
  return v
end

-- Numbers joined by `..` read as Luau writes them; anything else is left to the operator, which calls
-- a __concat metamethod with it or fails. LuaJIT joins a metamethod's result to the texts beside it,
-- and may hand what it joined to the next metamethod, none of which is measured: such a join marks
-- the state before it runs.
function runtime.c(v, short)
  local t = type(v)
  if t == "number" then return numbertext(v) end
  if t == "string" then
    local n = #v
    if n >= short then reached(n) end
  else
    longTexts = true
  end
  return v
end

-- Comparing long texts is work done at once: LuaJIT's comparison reads them up to the shorter one's
-- length. The lowering passes one operand of a comparison through here, which bounds the other.
function runtime.q(v)
  if type(v) == "string" and #v >= largeWork then large(#v) end
  return v
end

-- The same for a right operand the lowering reads once, as `(flag and p(x) or x)`: nil and false
-- come back as true, so that the `or` keeps the value (a comparison with any of them fails).
function runtime.p(v)
  if type(v) == "string" and #v >= largeWork then large(#v) end
  return v or true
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

-- `return r(f(x))` keeps the caller's frame, which `return f(x)` would drop as a tail call. The
-- values are counted as work: each is copied, and a function that returns what another returns
-- copies them again.
local select = host.select or select
local valueWork = host.valuework or 0
function runtime.r(...)
  local n = select("#", ...)
  if n > 8 then charge(n * valueWork) end
  return ...
end
runtime.v = select

return runtime
)lua";

} // namespace

std::string_view loweringRuntimeSource() { return kRuntime; }

} // namespace brivel::luau
