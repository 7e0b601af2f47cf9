-- Fires the server handlers from the player's client, which holds the frame while they run.
local hold = game:GetService("ReplicatedStorage"):WaitForChild("Hold")
task.wait(0.2)
hold:Fire()
