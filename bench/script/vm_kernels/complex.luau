-- Complex numbers through metatables: a small Mandelbrot set.
local Complex = {}
Complex.__index = Complex

local function new(re, im)
	return setmetatable({ re = re, im = im }, Complex)
end

function Complex.__add(a, b)
	return new(a.re + b.re, a.im + b.im)
end

function Complex.__mul(a, b)
	return new(a.re * b.re - a.im * b.im, a.re * b.im + a.im * b.re)
end

function Complex:abs2()
	return self.re * self.re + self.im * self.im
end

local inside = 0
for y = 0, 59 do
	for x = 0, 119 do
		local c = new(x / 40 - 2, y / 30 - 1)
		local z = new(0, 0)
		local escaped = false
		for _ = 1, 60 do
			z = z * z + c
			if z:abs2() > 4 then
				escaped = true
				break
			end
		end
		if not escaped then
			inside = inside + 1
		end
	end
end
assert(inside > 0 and getmetatable(new(1, 1)) == Complex)
