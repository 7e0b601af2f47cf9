-- Tree, attribute and service methods.
local root = Instance.new("Folder")
root.Name = "Root"
local a = Instance.new("Folder", root) a.Name = "A"
local b = Instance.new("Folder", root) b.Name = "B"
local a1 = Instance.new("Folder", a) a1.Name = "A1"
local b1 = Instance.new("Folder", b) b1.Name = "Target"
local a2 = Instance.new("Folder", a1) a2.Name = "Target"
root.Parent = workspace

-- GetDescendants keeps the engine's order: each node's children last to first, the last child's
-- subtree first. Recursive FindFirstChild searches the children first.
local names = {}
for _, d in root:GetDescendants() do table.insert(names, d.Name) end
assert(table.concat(names, ",") == "B,A,Target,A1,Target", table.concat(names, ","))
assert(#root:GetChildren() == 2 and root:children()[2] == b)
assert(root:FindFirstChild("Target", true) == a2)
assert(root:FindFirstChild("Target") == nil)
assert(root:FindFirstDescendant("A1") == a1)
assert(a2:FindFirstAncestor("Root") == root and a2:FindFirstAncestorOfClass("Workspace") == workspace)
assert(a2:FindFirstAncestorWhichIsA("Model") == workspace)
assert(root:FindFirstChildOfClass("Folder") == a and root:FindFirstChildWhichIsA("Instance") == a)
assert(a2:GetFullName() == "Workspace.Root.A.A1.Target", a2:GetFullName())
assert(a2:IsDescendantOf(root) and not root:IsDescendantOf(root) and not root:IsDescendantOf(nil))
assert(root:IsAncestorOf(a2) and not a2:IsAncestorOf(root) and not root:IsAncestorOf(5))
assert(workspace:IsA("Model") and workspace:isA("Instance") and not workspace:IsA("Part"))

-- Clone skips what is not Archivable.
local copy = root:Clone()
assert(copy ~= root and copy.Parent == nil and #copy:GetDescendants() == 5)
a.Archivable = false
assert(a:Clone() == nil)
assert(#root:Clone():GetDescendants() == 2)

-- Attributes.
root:SetAttribute("n", 5)
assert(root:GetAttribute("n") == 5 and root:GetAttributes().n == 5)
root:SetAttribute("n", nil)
assert(root:GetAttribute("n") == nil and next(root:GetAttributes()) == nil)
local ok, e = pcall(function() root:SetAttribute("x", {}) end)
assert(not ok and string.find(e, "Attribute type not supported: table", 1, true), e)
ok, e = pcall(function() root:GetPropertyChangedSignal("Nope") end)
assert(not ok and string.find(e, "Nope is not a valid property name.", 1, true), e)
assert(typeof(root:GetAttributeChangedSignal("anything")) == "ZEPScriptSignal")

-- Services.
assert(game:GetService("Workspace") == workspace and game:service("Workspace") == workspace)
-- FindService never creates: GuiService is a service class the data model starts without.
assert(game:FindService("GuiService") == nil and game:FindService("GuiService") == nil)
local guiService = game:GetService("GuiService")
assert(guiService.ClassName == "GuiService" and game:FindService("GuiService") == guiService)
ok, e = pcall(function() game:GetService("Part") end)
assert(not ok and string.find(e, "'Part' is not a valid Service name", 1, true), e)
ok, e = pcall(function() workspace:Remove() end)
assert(not ok, "removed a service")
assert(game:IsLoaded() == false)

-- Remove unparents without destroying; ClearAllChildren destroys.
b:Remove()
assert(b.Parent == nil and b1.Parent == b)
b:ClearAllChildren()
assert(b1.Parent == nil and #b:GetChildren() == 0)

-- WaitForChild: present at once (the time-out is not even read), time-out 0, time-out 2.
assert(root:WaitForChild("A", "not a number") == a)
assert(root:WaitForChild("Missing", 0) == nil)
task.delay(0.5, function()
  local wrong = Instance.new("Folder", root) wrong.Name = "Wrong"
  wrong.Name = "Late"            -- renamed after being added: ignored
  local deep = Instance.new("Folder", a) deep.Name = "Late"   -- a grandchild: ignored
end)
local started = os.clock()
assert(root:WaitForChild("Late", 1) == nil, "a renamed child or a grandchild ended the wait")
task.delay(0.5, function() local late = Instance.new("Folder") late.Name = "Later" late.Parent = root end)
local got = root:WaitForChild("Later", 2)
assert(got ~= nil and got.Name == "Later")
print("tree ok")
