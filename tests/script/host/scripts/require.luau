-- require: once per host, nil as a value, waiters resumed in order.
shared.runs = 0
local counted = testModule("shared.runs += 1 return {answer = 42}", "Counted")
local first = require(counted)
local second = require(counted)
assert(first == second and first.answer == 42 and shared.runs == 1)

local nothing = testModule("shared.runs += 1 return nil", "Nil")
assert(require(nothing) == nil and require(nothing) == nil and shared.runs == 2)

local slow = testModule("task.wait(1) return 'slow value'", "Slow")
local order = {}
for i = 1, 3 do
  task.spawn(function()
    local value = require(slow)
    table.insert(order, i .. value)
  end)
end
assert(#order == 0)
assert(require(slow) == "slow value")
assert(table.concat(order, ",") == "1slow value,2slow value,3slow value", table.concat(order, ","))
print("require ok")
