--!strict
--!optimize 2
-- Heavily typed utilities: generics, packs, table types, singletons, casts.
type Result<T, E = string> = { ok: true, value: T } | { ok: false, error: E }
type Pair<A, B = A> = { first: A, second: B }
type Map<K, V> = { [K]: V }
type Array<T> = { T }
type Fn<Args..., Rets...> = (Args...) -> Rets...
type Handler<T... = ...any> = (T...) -> ()
type Direction = "north" | "south" | "east" | "west"
type Flags = { read read: boolean, write write: number, read [string]: any }
type Readonly = { read name: string, read tags: { string } }
type Mixed = (number & string)?
type Empty = {}
type Tagged = { ["kind"]: "tagged", ["with space"]: number; value: any }
type Callback = (player: Player, message: string, ...any) -> (boolean, string?)
type Variadic = (...number) -> ...string
type Generic = <T>(T, T) -> T
type GenericPack = <T, U...>(T, U...) -> (T, U...)
type Nested = { handlers: { [string]: (...any) -> () }, parent: Nested? }
type Module = typeof(require(script.Parent.Module))
type Long = [[long]] | 'single'
export type Public<T> = { data: T, count: number }

local function ok<T>(value: T): Result<T>
	return { ok = true, value = value }
end

local function fail<T>(message: string): Result<T>
	return { ok = false, error = message }
end

local function map<T, U>(list: Array<T>, f: (T, number) -> U): Array<U>
	local out: Array<U> = table.create(#list)
	for i, v in list do
		out[i] = f(v, i)
	end
	return out
end

local function filter<T>(list: { T }, keep: (T) -> boolean): { T }
	local out = {}
	for _, v in list do
		if keep(v) then
			table.insert(out, v)
		end
	end
	return out
end

local function reduce<T, A>(list: { T }, f: (A, T) -> A, initial: A): A
	local acc = initial
	for _, v in list do
		acc = f(acc, v)
	end
	return acc
end

local function pack<T...>(...: T...): { n: number, [number]: any }
	return table.pack(...)
end

local function first<T>(...: T): T?
	local values = { ... }
	return values[1]
end

local function swap<A, B>(pair: Pair<A, B>): Pair<B, A>
	return { first = pair.second, second = pair.first }
end

local function apply<Args..., Rets...>(f: Fn<Args..., Rets...>, ...: Args...): Rets...
	return f(...)
end

local function parse(text: string): Result<number>
	local n = tonumber(text)
	if n == nil then
		return fail(`not a number: {text}`)
	end
	return ok(n :: number)
end

local function heading(d: Direction): number
	return if d == "north" then 0 elseif d == "east" then 90 elseif d == "south" then 180 else 270
end

local squares = map({ 1, 2, 3 }, function(v: number, _i: number): number
	return v * v
end)
local evens = filter(squares, function(v)
	return v % 2 == 0
end)
local sum = reduce(evens, function(a: number, b: number)
	return a + b
end, 0)
local r = parse("42")
if r.ok then
	print(r.value + sum)
else
	print(r.error)
end
local id = map<<number, string>>({ 1 }, function(v)
	return tostring(v)
end)
local counts: Map<string, number> = { apples = 3, ["pears"] = 4 }
local anyValue = (counts :: any) :: { [string]: number }
print(first(1, 2), pack(1, "two"), swap({ first = 1, second = "x" }), heading("west"), id, anyValue)
print(apply(function(a: number, b: number)
	return a + b, a - b
end, 3, 4))
