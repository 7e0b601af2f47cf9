-- Method calls on tables: a small class hierarchy with inherited methods.
local Account = {}
Account.__index = Account

function Account.new(balance)
	return setmetatable({ balance = balance, operations = 0 }, Account)
end

function Account:deposit(amount)
	self.balance = self.balance + amount
	self.operations = self.operations + 1
end

function Account:withdraw(amount)
	if amount <= self.balance then
		self.balance = self.balance - amount
		self.operations = self.operations + 1
		return true
	end
	return false
end

local Savings = setmetatable({}, { __index = Account })
Savings.__index = Savings

function Savings.new(balance, rate)
	local self = Account.new(balance)
	self.rate = rate
	return setmetatable(self, Savings)
end

function Savings:accrue()
	self:deposit(self.balance * self.rate)
end

local accounts = {}
for i = 1, 100 do
	accounts[i] = i % 2 == 0 and Savings.new(i, 0.001) or Account.new(i)
end
for _ = 1, 10000 do
	for i = 1, #accounts do
		local account = accounts[i]
		account:deposit(2)
		account:withdraw(1)
		if account.accrue then
			account:accrue()
		end
	end
end
assert(accounts[1].operations == 20000)
