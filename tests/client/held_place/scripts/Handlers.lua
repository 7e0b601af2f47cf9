-- Three handlers of one event, each catching its first timeout and looping again until its second:
-- each runs to its own second deadline in turn, and the frame that fires the event waits for all.
local hold = Instance.new("BindableEvent")
hold.Name = "Hold"
for handler = 1, 3 do
	hold.Event:Connect(function()
		print("handler " .. handler .. " loops")
		while true do
			pcall(function()
				while true do
				end
			end)
		end
	end)
end
hold.Parent = game:GetService("ReplicatedStorage")
