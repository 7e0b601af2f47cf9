--!strict
--[[
	Inventory module: stacks of items with a weight limit.
	Used by the shop and the pickup scripts.
]]
local Inventory = {}
Inventory.__index = Inventory

export type Item = {
	id: string,
	name: string,
	weight: number,
	stack: number?,
	tags: {string},
}

export type Slot = { item: Item, count: number }

export type Inventory = typeof(setmetatable({} :: {
	slots: {Slot},
	capacity: number,
	owner: Player?,
}, Inventory))

type Predicate<T> = (T) -> boolean
type Callback<T...> = (T...) -> ()

local DEFAULT_CAPACITY = 50.0
local MAX_STACK = 0x40
local FLAGS = 0b1010_0101

function Inventory.new(capacity: number?, owner: Player?): Inventory
	local self = setmetatable({
		slots = {},
		capacity = capacity or DEFAULT_CAPACITY,
		owner = owner,
	}, Inventory)
	return self
end

function Inventory:totalWeight(): number
	local total = 0
	for _, slot in self.slots do
		total += slot.item.weight * slot.count
	end
	return total
end

function Inventory:canAdd(item: Item, count: number): boolean
	return self:totalWeight() + item.weight * count <= self.capacity
end

function Inventory:add(item: Item, count: number?): (boolean, string?)
	local amount = count or 1
	if not self:canAdd(item, amount) then
		return false, "too heavy"
	end
	local limit = item.stack or MAX_STACK
	for _, slot in ipairs(self.slots) do
		if slot.item.id == item.id and slot.count < limit then
			local room = limit - slot.count
			local moved = math.min(room, amount)
			slot.count += moved
			amount -= moved
			if amount == 0 then
				return true, nil
			end
		end
	end
	while amount > 0 do
		local moved = math.min(limit, amount)
		table.insert(self.slots, { item = item, count = moved })
		amount -= moved
	end
	return true
end

function Inventory:remove(id: string, count: number): number
	local removed = 0
	for i = #self.slots, 1, -1 do
		local slot = self.slots[i]
		if slot.item.id ~= id then
			continue
		end
		local take = math.min(slot.count, count - removed)
		slot.count -= take
		removed += take
		if slot.count == 0 then
			table.remove(self.slots, i)
		end
		if removed >= count then
			break
		end
	end
	return removed
end

function Inventory:find(predicate: Predicate<Item>): {Item}
	local found = {}
	for _, slot in self.slots do
		if predicate(slot.item) then
			found[#found + 1] = slot.item
		end
	end
	return found
end

function Inventory:forEach(callback: Callback<Item, number>)
	for _, slot in self.slots do
		callback(slot.item, slot.count)
	end
end

function Inventory:describe(): string
	local parts = table.create(#self.slots)
	for index, slot in self.slots do
		parts[index] = string.format("%s x%d", slot.item.name, slot.count)
	end
	return `{#self.slots} slots ({math.floor(self:totalWeight() * 100) / 100} kg): {table.concat(parts, ", ")}`
end

Inventory.flags = FLAGS
Inventory.epsilon = 1e-9
Inventory.big = 1.5E+10
Inventory.fraction = .25

return Inventory
