--!strict
-- Cooperative job scheduler with priorities, used by the AI and the spawner.
local Scheduler = {}
Scheduler.__index = Scheduler

export type Priority = "high" | "normal" | "low"
export type Job = {
	id: number,
	name: string,
	priority: Priority,
	thread: thread,
	wakeAt: number,
	cancelled: boolean,
}
type Queue = { Job }
type JobFunction<A...> = (A...) -> ()

local ORDER: { [Priority]: number } = { high = 1, normal = 2, low = 3 }
local nextId = 0

function Scheduler.new()
	local self = setmetatable({}, Scheduler)
	self.queues = { high = {} :: Queue, normal = {} :: Queue, low = {} :: Queue }
	self.byId = {} :: { [number]: Job }
	self.now = 0
	self.budget = 64
	return self
end

function Scheduler:spawn<A...>(name: string, priority: Priority, f: JobFunction<A...>, ...: A...): number
	nextId += 1
	local job: Job = {
		id = nextId,
		name = name,
		priority = priority,
		thread = coroutine.create(f),
		wakeAt = self.now,
		cancelled = false,
	}
	table.insert(self.queues[priority], job)
	self.byId[job.id] = job
	local ok, err = coroutine.resume(job.thread, ...)
	if not ok then
		warn(`job {name} failed to start: {err}`)
		self:cancel(job.id)
	end
	return job.id
end

function Scheduler:cancel(id: number): boolean
	local job = self.byId[id]
	if job == nil or job.cancelled then
		return false
	end
	job.cancelled = true
	self.byId[id] = nil
	return true
end

function Scheduler:sleep(seconds: number)
	local thread = coroutine.running()
	for _, queue in self.queues do
		for _, job in queue do
			if job.thread == thread then
				job.wakeAt = self.now + seconds
			end
		end
	end
	coroutine.yield()
end

local function compact(queue: Queue)
	local write = 1
	for read = 1, #queue do
		local job = queue[read]
		if not job.cancelled and coroutine.status(job.thread) ~= "dead" then
			queue[write] = job
			write += 1
		end
	end
	for i = #queue, write, -1 do
		queue[i] = nil
	end
end

function Scheduler:step(dt: number): number
	self.now += dt
	local ran = 0
	local priorities: { Priority } = { "high", "normal", "low" }
	table.sort(priorities, function(a, b)
		return ORDER[a] < ORDER[b]
	end)
	for _, priority in priorities do
		local queue = self.queues[priority]
		for _, job in queue do
			if ran >= self.budget then
				break
			end
			if job.cancelled or job.wakeAt > self.now then
				continue
			end
			local ok, err = coroutine.resume(job.thread)
			ran += 1
			if not ok then
				warn(string.format("job %q (#%d) failed: %s", job.name, job.id, tostring(err)))
				job.cancelled = true
			end
		end
		compact(queue)
	end
	return ran
end

function Scheduler:pending(): { [Priority]: number }
	local counts = {} :: { [Priority]: number }
	for priority, queue in self.queues do
		counts[priority :: Priority] = #queue
	end
	return counts
end

return table.freeze(Scheduler)
