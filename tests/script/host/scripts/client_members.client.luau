-- A LocalScript runs under the local player, in the Client context.
local players = game:GetService("Players")
assert(script:IsDescendantOf(players.LocalPlayer))
local remote = Instance.new("RemoteEvent", workspace)
assert(typeof(remote.OnClientEvent) == "ZEPScriptSignal")
local ok, e = pcall(function() return remote.OnServerEvent end)
assert(not ok and string.find(e, "OnServerEvent can only be used on the server", 1, true), e)
print("client ok")
