// Bindings whose work grows with their input and is done outside the state's memory: each checks
// the deadline in proportion to its work, so a recursion through protected calls that does such work
// at every level ends with the timeout; the searches that count their steps find what the tree's own
// searches find, on short and long inputs.

#include <functional>
#include <string>
#include <vector>

#include "HostFixture.h"
#include "classes/Folder.h"
#include "core/BasePart.h"
#include "core/Model.h"

namespace brivel::test {
namespace {

constexpr double kDeadline = 0.002;
constexpr int kLevels = 1000;

std::shared_ptr<Instance> make(const char* className, const std::string& name,
                               const std::shared_ptr<Instance>& parent) {
    std::shared_ptr<Instance> made;
    if (std::string_view(className) == "Part") {
        made = std::make_shared<Part>();
    } else if (std::string_view(className) == "Model") {
        made = std::make_shared<Model>();
    } else {
        made = std::make_shared<Folder>();
    }
    made->setName(name);
    if (parent) made->setParent(parent);
    return made;
}

// A chain of `depth` folders below `root`, joined half to half so that building it costs
// depth log depth; returns its deepest folder.
std::shared_ptr<Instance> chain(int depth, const std::shared_ptr<Instance>& root, const std::string& prefix) {
    std::function<std::pair<std::shared_ptr<Instance>, std::shared_ptr<Instance>>(int, int)> build =
        [&](int first, int count) -> std::pair<std::shared_ptr<Instance>, std::shared_ptr<Instance>> {
        if (count == 1) {
            auto one = make("Folder", prefix + std::to_string(first), nullptr);
            return {one, one};
        }
        auto top = build(first, count / 2);
        auto bottom = build(first + count / 2, count - count / 2);
        bottom.first->setParent(top.second);
        return {top.first, bottom.second};
    };
    auto [top, bottom] = build(0, depth);
    top->setParent(root);
    return bottom;
}

class WorkDeadlineTest : public HostFixture {
protected:
    void SetUp() override {
        HostFixture::SetUp();
        // Only errors are kept: the cases print long texts.
        Log::setSink([this](LogLevel level, std::string_view category, std::string_view message) {
            if (level == LogLevel::Error) logLines.push_back({level, std::string(category), std::string(message)});
        });
    }

    static void setGlobal(LuaVM& host, const char* name, const std::shared_ptr<Instance>& instance) {
        lua_State* L = host.state;
        vm::pushSharedGlobals(L);
        LuaVM::pushInstance(L, instance);
        lua_setfield(L, -2, name);
        lua_pop(L, 1);
    }

    // Runs `prepare` with time to spare, then `work` at every level of a recursion through protected
    // calls under the short deadline: the script must end with the timeout, never reaching its end.
    void expectRecursionEndsAtTheDeadline(LuaVM& host, const std::string& name, const std::string& prepare,
                                          const std::string& work) {
        host.timeout = 10;
        std::string source = prepare +
                             "\nrecord('ready')\n"
                             "task.wait()\n"
                             "local function f(n)\n"
                             "  if n < " + std::to_string(kLevels) + " then pcall(f, n + 1) end\n"
                             "  " + work + "\n"
                             "end\n"
                             "f(1)\n"
                             "record('end')";
        auto script = startScript(host, name, source);
        host.timeout = kDeadline;
        for (int frame = 0; frame < 3; ++frame) host.step(host.now + 1.0 / 60);
        EXPECT_EQ(records, std::vector<std::string>{"ready"}) << name;
        std::vector<LogLine> errors = errorLines();
        EXPECT_EQ(errors.size(), 1u) << name;
        std::string message = errors.empty() ? "" : errors[0].message.substr(0, 300);
        EXPECT_NE(message.find("Script timeout: exhausted allowed execution time"), std::string::npos)
            << name << ": " << message;
        script->destroy();
    }
};

// Each case's work runs at every level of a recursion through protected calls once the call below
// returns, with a deadline of 2 ms; the work of all the levels together takes far longer. None of it
// allocates in the state more than a few bytes a level, and no level runs enough of the script's own
// code for the budget hook to read the clock: only the bindings' own checks can end the script, which
// must end with the timeout and never reach its last line.
TEST_F(WorkDeadlineTest, LargeWorkAtEveryLevelOfARecursionThroughProtectedCallsEndsAtTheDeadline) {
    auto workspace = game->findService("Workspace");
    auto inputs = make("Folder", "Inputs", workspace);
    constexpr int kWide = 20000;
    auto wide = make("Folder", "Wide", inputs);
    for (int i = 1; i <= kWide; ++i) make("Folder", "c" + std::to_string(i), wide);
    auto tree = make("Folder", "Tree", inputs);
    for (int i = 0; i < 100; ++i) {
        auto branch = make("Folder", "b" + std::to_string(i), tree);
        for (int j = 0; j < 200; ++j) make("Folder", "l" + std::to_string(j), branch);
    }
    // Outside the data model, whose own watchers look up the root from every instance added.
    auto chainRoot = make("Folder", "Chain", nullptr);
    std::shared_ptr<Instance> leaf = chain(20000, chainRoot, "k");
    auto attributes = make("Folder", "Attributes", inputs);
    for (int i = 0; i < kWide; ++i) attributes->setAttribute("a" + std::to_string(i), Value(double(i)));
    const std::string longText(4 << 20, 'x');
    attributes->setAttribute("long", Value(longText));
    auto named = make("Folder", "Named", inputs);
    named->setName(longText);
    auto crowd = game->findService("Players");
    for (int i = 0; i < kWide; ++i) make("Folder", "f", crowd);
    auto model = make("Model", "Model", nullptr);
    for (int i = 0; i < 4000; ++i) make("Part", "p" + std::to_string(i), model);
    auto holder = make("Folder", "Holder", nullptr);
    auto pattern = make("Folder", "Pattern", nullptr);
    for (int i = 0; i < 1000; ++i) make("Folder", "t", pattern);
    // Instances that a level uses up: one each.
    auto destroyItems = make("Folder", "DestroyItems", inputs);
    auto clearItems = make("Folder", "ClearItems", inputs);
    for (int n = 1; n <= kLevels; ++n) {
        auto item = make("Folder", "d", destroyItems);
        for (int i = 0; i < 50; ++i) make("Folder", "x", item);
        auto parent = make("Folder", "c", clearItems);
        for (int i = 0; i < 50; ++i) make("Folder", "x", parent);
    }

    const std::string prelude =
        "local inputs = workspace.Inputs\n"
        "local wide, tree, attributes = inputs.Wide, inputs.Tree, inputs.Attributes\n"
        "local http = game:GetService('HttpService')\n"
        "local s = attributes:GetAttribute('long')\n";
    const struct {
        const char* name;
        const char* prepare;
        const char* work;
    } cases[] = {
        {"FindFirstChild", "", "wide:FindFirstChild('none')"},
        {"FindFirstChildRecursive", "", "tree:FindFirstChild('none', true)"},
        {"FindFirstChildOfClass", "", "wide:FindFirstChildOfClass('Part')"},
        {"FindFirstChildWhichIsA", "", "tree:FindFirstChildWhichIsA('BasePart', true)"},
        {"FindFirstDescendant", "", "tree:FindFirstDescendant('none')"},
        {"FindFirstAncestor", "", "leaf:FindFirstAncestor('none')"},
        {"FindFirstAncestorOfClass", "", "leaf:FindFirstAncestorOfClass('Part')"},
        {"FindFirstAncestorWhichIsA", "", "leaf:FindFirstAncestorWhichIsA('BasePart')"},
        {"IsDescendantOf", "", "leaf:IsDescendantOf(wide)"},
        {"IsAncestorOf", "", "wide:IsAncestorOf(leaf)"},
        {"GetFullName", "", "leaf:GetFullName()"},
        {"ChildByMember", "", "local c = wide.c20000"},
        {"WaitForChild", "", "wide:WaitForChild('c20000')"},
        {"GetChildren", "", "wide:GetChildren()"},
        {"GetDescendants", "", "tree:GetDescendants()"},
        {"GetAttributes", "", "attributes:GetAttributes()"},
        {"GetAttribute", "", "attributes:GetAttribute('long')"},
        {"SetAttribute", "", "attributes:SetAttribute('long', s)"},
        {"PropertyGet", "", "local name = named.Name"},
        {"PropertySet", "", "named.Name = s"},
        {"InstanceText", "", "tostring(named)"},
        {"MemberKey", "", "local v = wide[s]"},
        {"InstanceNew", "", "Instance.new(s)"},
        {"GetService", "", "game:GetService(s)"},
        {"Print", "", "print(s)"},
        {"JSONEncode", "local t = table.create(20000, 'abc')", "http:JSONEncode(t)"},
        {"JSONDecode", "local text = string.rep(' ', 4e6) .. 'x'", "http:JSONDecode(text)"},
        {"BindableFire", "local e = Instance.new('BindableEvent') local t = table.create(20000, 'abc')", "e:Fire(t)"},
        {"TweenCreate",
         "local goals = {} for i = 1, 20000 do goals['g' .. i] = i end local p = Instance.new('Part')\n"
         "local tween = game:GetService('TweenService')",
         "tween:Create(p, TweenInfo.new(), goals)"},
        {"RaycastFilter", "local params = RaycastParams.new() params.FilterDescendantsInstances = wide:GetChildren()",
         "workspace:Raycast(Vector3.new(0, 10, 0), Vector3.new(0, -20, 0), params)"},
        {"RaycastFilterSet", "local params = RaycastParams.new() local list = wide:GetChildren()",
         "params.FilterDescendantsInstances = list"},
        {"GetPlayerByUserId", "local players = game:GetService('Players')", "players:GetPlayerByUserId(1)"},
        {"GetPlayerFromCharacter", "local players = game:GetService('Players')", "players:GetPlayerFromCharacter(wide)"},
        {"ModelBoundingBox", "", "model:GetBoundingBox()"},
        {"ModelPivotTo", "", "model:PivotTo(CFrame.new(n, 0, 0))"},
        {"ParentSet", "", "model.Parent = holder model.Parent = nil"},
        {"Remove", "", "model.Parent = holder model:Remove()"},
        {"Clone", "", "pattern:Clone()"},
        {"Destroy", "local items = inputs.DestroyItems:GetChildren()", "items[n]:Destroy()"},
        {"ClearAllChildren", "local items = inputs.ClearItems:GetChildren()", "items[n]:ClearAllChildren()"},
    };
    for (const auto& c : cases) {
        records.clear();
        logLines.clear();
        std::unique_ptr<LuaVM> host = makeHost(ContextKind::Server);
        setGlobal(*host, "leaf", leaf);
        setGlobal(*host, "model", model);
        setGlobal(*host, "holder", holder);
        setGlobal(*host, "pattern", pattern);
        setGlobal(*host, "named", named);
        // Preparing has its time; the recursion runs in a resume of its own, under the short deadline.
        expectRecursionEndsAtTheDeadline(*host, c.name, prelude + c.prepare, c.work);
    }
}

// Order comparisons check an operand once a text of 64 KiB or more may exist in the state: the texts
// the host makes mark it before the script sees them. A level of the recursion compares such a text
// with itself (read to its end) once its call returns, which only the comparison's check can end.
TEST_F(WorkDeadlineTest, TextsTheHostMakesMarkTheStateForComparisons) {
    auto workspace = game->findService("Workspace");
    auto inputs = make("Folder", "Inputs", workspace);
    const std::string longText(4 << 20, 'x');
    auto attributes = make("Folder", "Attributes", inputs);
    attributes->setAttribute("long", Value(longText));
    auto named = make("Folder", "Named", inputs);
    named->setName(longText);
    // Names of a few bytes, a full name of about 120 KiB.
    auto chainRoot = make("Folder", "Chain", nullptr);
    std::shared_ptr<Instance> leaf = chain(20000, chainRoot, "k");
    const struct {
        const char* name;
        const char* make;
    } cases[] = {
        {"PropertyGet", "local a = named.Name"},
        {"InstanceText", "local a = tostring(named)"},
        {"GetAttribute", "local a = attributes:GetAttribute('long')"},
        {"GetAttributes", "local a = attributes:GetAttributes().long"},
        {"GetFullName", "local a = leaf:GetFullName()"},
        {"JSONEncode", "local a = game:GetService('HttpService'):JSONEncode(table.create(20000, 'abc'))"},
        {"MemberError", "local _, a = pcall(function() return named.missing end)"},
    };
    for (const auto& c : cases) {
        records.clear();
        logLines.clear();
        std::unique_ptr<LuaVM> host = makeHost(ContextKind::Server);
        setGlobal(*host, "leaf", leaf);
        setGlobal(*host, "named", named);
        expectRecursionEndsAtTheDeadline(*host, c.name,
                                         std::string("local attributes = workspace.Inputs.Attributes\n") + c.make +
                                             "\nlocal t = {a = a}",
                                         "local r = t.a <= t.a");
    }
}

// Calls the instance method from C with the arguments `push` pushes; leaves its first result.
void callMethod(lua_State* L, const std::shared_ptr<Instance>& self, const char* method,
                const std::function<int(lua_State*)>& push) {
    lua_settop(L, 0);
    LuaVM::pushInstance(L, self);
    lua_getfield(L, 1, method);
    lua_pushvalue(L, 1);
    int count = push(L);
    ASSERT_EQ(lua_pcall(L, count + 1, 1, 0), 0) << method << ": " << lua_tostring(L, -1);
}

// The searches walk the tree themselves to count their steps: they find what the tree's own
// searches find, first match and order alike, on short trees and on long ones that read the clock as
// they go. ClearAllChildren destroys the same children in the same order as the tree's own, also when
// a handler destroys a later sibling first.
TEST_F(WorkDeadlineTest, CountedWalksFindWhatTheTreesOwnFind) {
    auto workspace = game->findService("Workspace");
    // Short: duplicate names and classes at several levels.
    auto shortRoot = make("Folder", "Short", workspace);
    make("Folder", "a", shortRoot);
    make("Part", "b", shortRoot);
    auto secondA = make("Folder", "a", shortRoot);
    make("Part", "x", secondA);
    auto model = make("Model", "c", shortRoot);
    make("Part", "x", model);
    auto y = make("Folder", "y", model);
    auto shortLeaf = make("Folder", "z", y);
    // Long: thousands of children and grandchildren, a needle at the end, and a deep chain.
    auto longRoot = make("Folder", "Long", nullptr);
    for (int i = 0; i < 5000; ++i) {
        auto child = make(i % 3 == 0 ? "Part" : "Folder", "n" + std::to_string(i % 50), longRoot);
        if (i % 10 == 0) make(i % 20 == 0 ? "Part" : "Folder", "g" + std::to_string(i % 7), child);
    }
    auto last = make("Model", "last", longRoot);
    make("Part", "needle", last);
    std::shared_ptr<Instance> longLeaf = chain(6000, longRoot->children()[1], "k");
    const std::shared_ptr<Instance> chainMiddle = longLeaf->findFirstAncestor("k3000");
    ASSERT_TRUE(chainMiddle);

    lua_State* L = vm->state;
    auto found = [&](const std::shared_ptr<Instance>& self, const char* method, const std::string& text,
                     int recursive) -> std::shared_ptr<Instance> {
        callMethod(L, self, method, [&](lua_State* S) {
            lua_pushlstring(S, text.data(), text.size());
            if (recursive < 0) return 1;
            lua_pushboolean(S, recursive);
            return 2;
        });
        return LuaVM::toInstance(L, -1);
    };
    const std::vector<std::string> names = {"a", "b", "c", "x", "y", "z", "n0", "n49", "g3", "g6", "needle",
                                            "k5999", "last", "none", ""};
    const std::vector<std::string> classes = {"Part", "BasePart", "Folder", "Model", "Instance", "PVInstance", "none"};
    for (const auto& root : {shortRoot, longRoot}) {
        for (int recursive : {-1, 0, 1}) {
            for (const std::string& name : names) {
                EXPECT_EQ(found(root, "FindFirstChild", name, recursive), root->findFirstChild(name, recursive == 1))
                    << root->Name << " " << name << " " << recursive;
            }
            for (const std::string& name : classes) {
                EXPECT_EQ(found(root, "FindFirstChildWhichIsA", name, recursive),
                          root->findFirstChildWhichIsA(name, recursive == 1))
                    << root->Name << " " << name << " " << recursive;
            }
        }
        for (const std::string& name : names) {
            EXPECT_EQ(found(root, "FindFirstDescendant", name, -1), root->findFirstChild(name, true)) << name;
        }
        for (const std::string& name : classes) {
            EXPECT_EQ(found(root, "FindFirstChildOfClass", name, -1), root->findFirstChildOfClass(name)) << name;
        }
    }
    const std::vector<std::string> ancestors = {"a",  "c",     "y",     "Short", "Workspace", "k0",
                                                "k2999", "k5998", "n1", "Long",  "none",      ""};
    const std::vector<std::string> ancestorClasses = {"Folder",   "Model",      "Workspace", "DataModel",
                                                      "Instance", "PVInstance", "none"};
    for (const auto& start : {shortLeaf, longLeaf}) {
        for (const std::string& name : ancestors) {
            EXPECT_EQ(found(start, "FindFirstAncestor", name, -1), start->findFirstAncestor(name)) << name;
        }
        for (const std::string& name : ancestorClasses) {
            EXPECT_EQ(found(start, "FindFirstAncestorOfClass", name, -1), start->findFirstAncestorOfClass(name))
                << name;
            EXPECT_EQ(found(start, "FindFirstAncestorWhichIsA", name, -1), start->findFirstAncestorWhichIsA(name))
                << name;
        }
    }

    // Relations both ways, and a non-instance argument.
    const std::vector<std::shared_ptr<Instance>> others = {shortRoot, shortLeaf, model, workspace, longRoot,
                                                           chainMiddle, longLeaf, last, nullptr};
    for (const auto& a : others) {
        if (!a) continue;
        for (const auto& b : others) {
            for (const char* method : {"IsDescendantOf", "IsAncestorOf"}) {
                callMethod(L, a, method, [&](lua_State* S) {
                    if (b) {
                        LuaVM::pushInstance(S, b);
                    } else {
                        lua_pushliteral(S, "not an instance");
                    }
                    return 1;
                });
                bool expected = std::string_view(method) == "IsDescendantOf" ? a->isDescendantOf(b.get())
                                                                               : b && b->isDescendantOf(a.get());
                EXPECT_EQ(lua_toboolean(L, -1) != 0, expected)
                    << a->Name << " " << method << " " << (b ? b->Name : "-");
            }
        }
    }

    // Clearing: the tree's own and the method's, on twin parents.
    for (int count : {3, 5000}) {
        std::vector<std::string> orders[2];
        std::vector<std::shared_ptr<Instance>> parents;
        for (int twin = 0; twin < 2; ++twin) {
            auto parent = make("Folder", "Parent", nullptr);
            std::vector<std::shared_ptr<Instance>> kids;
            for (int i = 0; i < count; ++i) {
                kids.push_back(make("Folder", std::to_string(i), parent));
                if (i % 4 == 1) make("Folder", "inner", kids.back());
            }
            std::vector<std::string>& order = orders[twin];
            for (const auto& kid : kids) {
                Instance* raw = kid.get();
                kid->Destroying.add([&order, raw](const std::vector<Value>&) { order.push_back(raw->Name); });
            }
            // The second child's handler destroys the last one first.
            std::weak_ptr<Instance> lastKid = kids.back();
            kids[1]->Destroying.add([lastKid](const std::vector<Value>&) {
                if (auto kid = lastKid.lock()) kid->destroy();
            });
            parents.push_back(parent);
        }
        parents[0]->clearAllChildren();
        callMethod(L, parents[1], "ClearAllChildren", [](lua_State*) { return 0; });
        EXPECT_EQ(orders[1], orders[0]) << count;
        EXPECT_EQ(orders[0].size(), static_cast<size_t>(count));
        EXPECT_TRUE(parents[0]->children().empty());
        EXPECT_TRUE(parents[1]->children().empty());
    }
    lua_settop(L, 0);
}

}  // namespace
}  // namespace brivel::test
