-- A long function with many comparisons of table fields: a game character's behaviour picked each
-- tick from its own state and its nearest enemy's, rule by rule.
local function decide(self, enemy, world)
	local score = 0
	local action = 0
	if self.health < self.maxHealth * 0.25 and self.potions > 0 then
		action = 1
		score = score + 10
	elseif self.health < self.maxHealth * 0.5 and self.shield <= 0 and self.mana >= 20 then
		action = 2
		score = score + 7
	end
	local dx, dy = enemy.x - self.x, enemy.y - self.y
	local distance = dx * dx + dy * dy
	if distance < self.meleeRange * self.meleeRange then
		if self.stamina > 15 and enemy.health > 0 then
			action = 3
			score = score + 5
		end
		if enemy.attacking and self.stamina >= 10 and self.shield > 0 then
			action = 4
			score = score + 4
		end
	elseif distance < self.spellRange * self.spellRange then
		if self.mana >= 30 and self.cooldown <= 0 and enemy.resist < 0.5 then
			action = 5
			score = score + 6
		elseif self.arrows > 0 and self.reload <= 0 then
			action = 6
			score = score + 3
		end
	elseif distance > world.viewRange * world.viewRange then
		action = 7
	end
	if self.x < world.minX or self.x > world.maxX or self.y < world.minY or self.y > world.maxY then
		action = 8
		score = score - 2
	end
	if enemy.level > self.level + 3 and self.health < enemy.damage * 4 then
		action = 9
		score = score - 5
	end
	if world.time > world.nightStart or world.time < world.nightEnd then
		if self.torch <= 0 and self.mana < 10 then
			score = score - 1
		end
	end
	if self.hunger > 80 and self.food > 0 and distance > self.spellRange then
		action = 10
	end
	if enemy.speed > self.speed and enemy.health > self.health and self.stamina < 20 then
		score = score - 3
	end
	if self.gold >= world.price and self.potions < 3 and distance > world.viewRange then
		action = 11
	end
	if self.experience >= self.nextLevel then
		score = score + 1
	end
	return action, score
end

local function character(i)
	return {
		x = i % 97, y = i % 89, health = 10 + i % 90, maxHealth = 100, potions = i % 3, shield = i % 5 - 2,
		mana = i % 60, meleeRange = 3, spellRange = 12, stamina = i % 40, cooldown = i % 4 - 1,
		arrows = i % 7, reload = i % 3 - 1, level = i % 20, torch = i % 2, hunger = i % 100,
		food = i % 4, speed = 1 + i % 5, gold = i % 300, experience = i % 1000, nextLevel = 500,
		resist = (i % 10) / 10, damage = 5 + i % 15, attacking = i % 3 == 0,
	}
end

local characters = {}
for i = 1, 200 do
	characters[i] = character(i)
end
local world = { viewRange = 60, minX = 2, maxX = 95, minY = 2, maxY = 85, time = 0, nightStart = 18, nightEnd = 6,
	price = 120 }

local actions, total = {}, 0
for i = 0, 11 do
	actions[i] = 0
end
for tick = 1, 2000 do
	world.time = tick % 24
	for i = 1, #characters do
		local self = characters[i]
		local enemy = characters[(i * 7 + tick) % #characters + 1]
		local action, score = decide(self, enemy, world)
		actions[action] = actions[action] + 1
		total = total + score
		self.stamina = (self.stamina + 1) % 40
	end
end
assert(actions[0] + actions[1] > 0)
