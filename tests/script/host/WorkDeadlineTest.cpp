// Bindings whose work grows with their input and is done outside the state's memory: each checks
// the deadline in proportion to its work, so a recursion through protected calls that does such work
// at every level ends with the timeout; their charges add up across calls, so that many calls each
// doing less read the clock too; the searches that count their steps find what the tree's own
// searches find, on short and long inputs.

#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "HostFixture.h"
#include "script/vm/DeadlineWatch.h"
#include "classes/Folder.h"
#include "classes/UserInputService.h"
#include "core/BasePart.h"
#include "core/BrickColor.h"
#include "core/Model.h"
#include "net/LoopbackTransport.h"
#include "script/host/WorkBudget.h"
#include "script/vm/VmInternals.h"
#include "support/Checkers.h"
#include "support/ThreadCpuClock.h"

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
                                          const std::string& work, int levels = kLevels) {
        host.timeout = 10;
        std::string source = prepare +
                             "\nrecord('ready')\n"
                             "task.wait()\n"
                             "local function f(n)\n"
                             "  if n < " + std::to_string(levels) + " then pcall(f, n + 1) end\n"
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

// Test functions that run no script code: a handler or thread body, and an answer of its arguments.
int noWork(lua_State*) { return 0; }
int sameValues(lua_State* L) { return lua_gettop(L); }

// A run of calls of one binding, made from C.
struct CallRun {
    int function = LUA_NOREF;
    int lists = LUA_NOREF;  // argument lists, taken in turn
    size_t calls = 0;       // at most
    size_t made = 0;
    std::string timeout;    // the message of the call that timed out
    std::string error;      // the first other error
};

// The body of a thread resumed under a deadline of 0: once the deadline has passed it makes the
// calls, from C, until one raises the timeout. The work charged since the clock was last read is
// set to 0 first (a test seam), and no script code runs between the calls: neither the lowered
// code's checks nor the watch thread's flag can read the clock, nor the allocator's hook, which
// only stops interpreted code. Only the bindings' own charges can end the run.
int runCalls(lua_State* L) {
    auto& run = *static_cast<CallRun*>(lua_touserdata(L, lua_upvalueindex(1)));
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    vm::internalsOf(L).work = 0;
    lua_rawgeti(L, LUA_REGISTRYINDEX, run.lists);
    const int lists = lua_gettop(L);
    const size_t count = lua_objlen(L, lists);
    while (run.made < run.calls) {
        lua_rawgeti(L, LUA_REGISTRYINDEX, run.function);
        lua_rawgeti(L, lists, static_cast<int>(run.made++ % count) + 1);
        const int arguments = static_cast<int>(lua_objlen(L, -1));
        lua_checkstack(L, arguments + 2);
        for (int a = 1; a <= arguments; ++a) lua_rawgeti(L, lists + 2, a);
        lua_remove(L, lists + 2);
        if (lua_pcall(L, arguments, 0, 0) != 0) {
            size_t length = 0;
            const char* text = lua_tolstring(L, -1, &length);
            std::string message = text != nullptr ? std::string(text, length) : std::string();
            if (message.find("Script timeout: exhausted allowed execution time") != std::string::npos) {
                run.timeout = message;
                break;
            }
            if (run.error.empty()) run.error = message;
        }
        lua_settop(L, lists);
    }
    lua_settop(L, 0);
    return 0;
}

// The C function that a Lua-written function, or a userdata's metatable, hands the work to: the
// field `name` of the metatable, or of a table among the function's upvalues; for "*", the C
// function among its upvalues (a yielding function's entry, which takes first whether its caller
// can yield).
void replaceBySlowFunction(lua_State* L, int index, const char* name) {
    if (index < 0) index = lua_gettop(L) + index + 1;
    if (lua_type(L, index) == LUA_TUSERDATA) {
        ASSERT_TRUE(lua_getmetatable(L, index));
        lua_getfield(L, -1, name);
        ASSERT_TRUE(lua_iscfunction(L, -1)) << name;
        lua_replace(L, index);
        lua_pop(L, 1);
        return;
    }
    for (int n = 1; lua_getupvalue(L, index, n) != nullptr; ++n) {
        if (std::string_view(name) == "*" && lua_iscfunction(L, -1)) {
            lua_replace(L, index);
            return;
        }
        if (lua_istable(L, -1)) {
            lua_getfield(L, -1, name);
            if (lua_iscfunction(L, -1)) {
                lua_replace(L, index);
                lua_pop(L, 1);
                return;
            }
            lua_pop(L, 1);
        }
        lua_pop(L, 1);
    }
    FAIL() << "no C function " << name;
}

// Each row runs a binding many times with an input of one size, from C under a deadline that has
// passed (the watch thread paused), charging at least `units` a call: within kWorkPerClockRead / units calls (plus one) the
// sum reaches a clock reading, which raises the timeout. Before the bindings charged this work (or
// charged it only for a call of 64 Ki units or more) no row timed out. `prepare` leaves in `shared`
// the function, its argument lists, and for a value type's method or a metamethod the name of the
// C function that does its work (`slow`). A last row calls a test function that charges nothing:
// nothing else reads the clock, however many calls.
TEST_F(WorkDeadlineTest, ChargesOfManySmallCallsAddUpToAClockReading) {
    // The watch thread would read the clock for them too.
    vm::DeadlineWatch::pauseForTesting(true);
    struct Resume {
        ~Resume() { vm::DeadlineWatch::pauseForTesting(false); }
    } resume;
    auto workspace = game->findService("Workspace");
    auto inputs = make("Folder", "Inputs", workspace);
    auto many = make("Folder", "Many", inputs);
    for (int i = 0; i < 800; ++i) make("Folder", "c" + std::to_string(i), many);
    auto attributes = make("Folder", "Attributes", inputs);
    for (int i = 0; i < 1000; ++i) attributes->setAttribute("a" + std::to_string(i), Value(double(i)));
    // Services are found among the data model's children.
    for (int i = 0; i < 3000; ++i) make("Folder", "g", game);
    // Outside the data model: two chains 3000 deep.
    auto rootA = make("Folder", "A", nullptr);
    auto rootB = make("Folder", "B", nullptr);
    std::shared_ptr<Instance> deepA = chain(3000, rootA, "a");
    std::shared_ptr<Instance> deepB = chain(3000, rootB, "b");
    auto input = std::dynamic_pointer_cast<UserInputService>(game->getService("UserInputService"));
    ASSERT_TRUE(input);
    for (int key = 1; key <= 100; ++key) input->heldKeys.insert(key);
    LoopbackTransport transport(*game);
    game->remoteTransport = &transport;
    const size_t materials = Enums::find("Material")->items.size();
    const size_t enums = Enums::all().size();
    const size_t palette = BrickColors::palette().size();
    const size_t deepMove = kMoveWork + 3000 * kStepWork;
    const size_t threadGiven1000 = kObjectWork + 2 * 1000 * kValueWork;  // a thread made, given 1000 values

    const struct {
        const char* name;
        std::string prepare;
        size_t units;
        const char* error = "";  // what every call raises, when not the timeout
    } rows[] = {
        {"GetChildren", "shared.fn = many.GetChildren shared.lists = {{many}}", 800 * kPushObjectWork},
        {"GetDescendants", "shared.fn = many.GetDescendants shared.lists = {{many}}",
         800 * (kStepWork + kPushObjectWork)},
        {"FilterDescendantsInstances",
         "local p = RaycastParams.new() p.FilterDescendantsInstances = many:GetChildren()\n"
         "shared.fn = p shared.slow = '__index' shared.lists = {{p, 'FilterDescendantsInstances'}}",
         800 * kPushObjectWork},
        {"GetEnumItems", "shared.fn = Enum.Material.GetEnumItems shared.lists = {{Enum.Material}}",
         materials * kPushObjectWork},
        {"GetEnums", "shared.fn = Enum.GetEnums shared.lists = {{Enum}}", enums * kPushObjectWork},
        {"GetAttributes", "shared.fn = attributes.GetAttributes shared.lists = {{attributes}}",
         1000 * 2 * kStepWork},
        {"GetKeysPressed",
         "local s = game:GetService('UserInputService') shared.fn = s.GetKeysPressed shared.lists = {{s}}",
         100 * (kObjectWork + kPushObjectWork)},
        {"Print", "shared.fn = print shared.lists = {table.create(1000, '')}", 1000 * kCallWork},
        {"TaskSpawn", "local l = table.create(1000, 1) table.insert(l, 1, shared.noop)\n"
                      "shared.fn = task.spawn shared.lists = {l}",
         threadGiven1000},
        {"TaskDefer", "local l = table.create(1000, 1) table.insert(l, 1, shared.noop)\n"
                      "shared.fn = task.defer shared.lists = {l}",
         threadGiven1000},
        {"TaskDelay", "local l = table.create(1000, 1) table.insert(l, 1, shared.noop) table.insert(l, 1, 0)\n"
                      "shared.fn = task.delay shared.lists = {l}",
         threadGiven1000},
        {"TaskCancel", "for i = 1, 3000 do task.delay(100, shared.noop) end\n"
                       "shared.fn = task.cancel shared.lists = {{coroutine.create(shared.noop)}}",
         3000 * kStepWork},
        {"InstanceNew", "shared.fn = Instance.new shared.lists = {{'Folder'}}", kObjectWork},
        {"InstanceNewUnderADeepParent", "shared.fn = Instance.new shared.lists = {{'Folder', deepA}}",
         kObjectWork + deepMove},
        {"ParentSet", "local leaf = Instance.new('Folder', deepA)\n"
                      "shared.fn = leaf shared.slow = '__newindex'\n"
                      "shared.lists = {{leaf, 'Parent', deepB}, {leaf, 'Parent', deepA}}",
         deepMove},
        {"PropertySet", "local leaf = Instance.new('Folder')\n"
                        "shared.fn = leaf shared.slow = '__newindex'\n"
                        "shared.lists = {{leaf, 'Name', 'x'}, {leaf, 'Name', 'y'}}",
         kSetWork},
        {"Remove", "local l = {} for i = 1, 1500 do l[i] = {Instance.new('Folder', deepA)} end\n"
                   "shared.fn = deepA.Remove shared.lists = l",
         deepMove},
        {"Destroy", "local l = {} for i = 1, 1500 do l[i] = {Instance.new('Folder', deepA)} end\n"
                    "shared.fn = deepA.Destroy shared.lists = l",
         kInstanceWork + 3000 * kStepWork},
        {"Clone", "local f = Instance.new('Folder') shared.fn = f.Clone shared.lists = {{f}}", kMoveWork},
        {"Connect", "shared.fn = workspace.ChildAdded.Connect shared.lists = {{workspace.ChildAdded, shared.noop}}",
         kObjectWork},
        {"BindableFire", "local e = Instance.new('BindableEvent')\n"
                         "for i = 1, 50 do e.Event:Connect(shared.noop) end\n"
                         "shared.fn = e.Fire shared.lists = {{e, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10}}",
         50 * (kObjectWork + 10 * kStepWork)},
        // The transport copies the values again (queued, never delivered here).
        {"FireAllClients", "local e = Instance.new('RemoteEvent') local t = table.create(1000, 1)\n"
                           "shared.fn = e.FireAllClients shared.lists = {{e, t}}",
         2 * 1000 * kStepWork},
        {"BindableInvoke", "local f = Instance.new('BindableFunction') f.OnInvoke = shared.same\n"
                           "shared.fn = f.Invoke shared.slow = '*' shared.lists = {{false, f}}",
         2 * kObjectWork},
        {"Raycast", "shared.fn = workspace.Raycast shared.lists = {{workspace, Vector3.zero, Vector3.one}}",
         kRaycastWork},
        {"FindService", "shared.fn = game.FindService shared.lists = {{game, 'none'}}", 3000 * kStepWork},
        {"TweenCreate", "local f = Instance.new('Folder') local s = game:GetService('TweenService')\n"
                        "shared.fn = s.Create shared.lists = {{s, f, TweenInfo.new(), {}}}",
         kObjectWork},
        {"GetAttributeChangedSignal",
         "shared.fn = attributes.GetAttributeChangedSignal shared.lists = {{attributes, string.rep('n', 60000)}}",
         60000 * 3 * kByteWork},
        {"BrickColorByName", "shared.fn = BrickColor.new shared.lists = {{'Really red'}}", palette * kStepWork},
        {"Vector3Min", "local v = Vector3.one shared.fn = v.Min shared.slow = 'Min'\n"
                       "shared.lists = {table.create(1000, v)}",
         1000 * kStepWork},
        // The frame called on, then 999 frames to compose with it.
        {"CFrameToWorldSpace", "local c = CFrame.new() shared.fn = c.ToWorldSpace shared.slow = 'ToWorldSpace'\n"
                               "shared.lists = {table.create(1000, c)}",
         999 * kStepWork},
        {"JSONDecode", "local http = game:GetService('HttpService')\n"
                       "shared.fn = http.JSONDecode shared.lists = {{http, '[' .. string.rep('1,', 999) .. '1]'}}",
         1000 * kStepWork},
        {"Require", "local l = {} for i = 1, 40 do l[i] = {false, modules[i]} end\n"
                    "shared.fn = require shared.slow = '*' shared.lists = l",
         30000 * kCompileWork, "Requested module experienced an error while loading"},
    };
    // Modules that fail to compile once their 30,000 bytes are read: no script code of theirs runs.
    std::vector<std::shared_ptr<Instance>> modules;
    for (int i = 0; i < 40; ++i) {
        auto module = std::make_shared<ModuleScript>();
        module->Source = "--" + std::string(30000, 'x') + "\n)";
        modules.push_back(module);
    }

    auto runRow = [&](const char* name, const std::string& prepare, size_t calls) -> CallRun {
        std::unique_ptr<LuaVM> host = makeHost(ContextKind::Server);
        lua_State* L = host->state;
        for (const auto& [global, instance] : std::initializer_list<std::pair<const char*, std::shared_ptr<Instance>>>{
                 {"many", many}, {"attributes", attributes}, {"deepA", deepA}, {"deepB", deepB}}) {
            setGlobal(*host, global, instance);
        }
        vm::pushSharedGlobals(L);
        lua_newtable(L);
        for (size_t i = 0; i < modules.size(); ++i) {
            LuaVM::pushInstance(L, modules[i]);
            lua_rawseti(L, -2, static_cast<int>(i + 1));
        }
        lua_setfield(L, -2, "modules");
        lua_getfield(L, -1, "shared");
        lua_pushcfunction(L, noWork);
        lua_setfield(L, -2, "noop");
        lua_pushcfunction(L, sameValues);
        lua_setfield(L, -2, "same");
        lua_pop(L, 2);
        EXPECT_EQ(run(prepare, host.get()), "") << name;

        CallRun calling;
        calling.calls = calls;
        vm::pushSharedGlobals(L);
        lua_getfield(L, -1, "shared");
        lua_getfield(L, -1, "fn");
        lua_getfield(L, -2, "slow");
        if (lua_isstring(L, -1)) replaceBySlowFunction(L, -2, lua_tostring(L, -1));
        lua_pop(L, 1);
        calling.function = luaL_ref(L, LUA_REGISTRYINDEX);
        lua_getfield(L, -1, "lists");
        calling.lists = luaL_ref(L, LUA_REGISTRYINDEX);
        lua_pop(L, 2);
        lua_State* thread = host->newThread(nullptr);
        lua_pushlightuserdata(thread, &calling);
        lua_pushcclosure(thread, runCalls, 1);
        host->timeout = 0;
        EXPECT_EQ(host->resume(thread, 0), 0) << name << ": " << host->lastError;
        return calling;
    };

    for (const auto& row : rows) {
        ASSERT_GT(row.units, 0u);
        CallRun done = runRow(row.name, row.prepare, vm::kWorkPerClockRead / row.units + 1);
        EXPECT_NE(done.timeout, "") << row.name << ": no timeout in " << done.made << " calls";
        EXPECT_NE(done.error.find(row.error), std::string::npos) << row.name << ": " << done.error;
        if (*row.error == '\0') {
            EXPECT_EQ(done.error, "") << row.name;
        }
    }
    CallRun idle = runRow("NoWork", "shared.fn = shared.noop shared.lists = {{1, 2, 3}}", 200000);
    EXPECT_EQ(idle.timeout, "");
    EXPECT_EQ(idle.made, 200000u);
    game->remoteTransport = nullptr;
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

// One JSON call over a long document charges its work as it goes: started after its deadline, it
// stops part way instead of running to its end (which then raised the timeout), in a fraction of the
// time the whole call takes. Both are timed on the thread's CPU clock, which a busy machine's other
// processes do not advance: a load that comes or goes between the two runs changes neither.
TEST_F(WorkDeadlineTest, LongJsonWorkStopsPartWayAtTheDeadline) {
    struct Case {
        const char* name;
        const char* prepare;
        const char* work;
    };
    const Case cases[] = {
        {"JSONEncode of long texts", "local s = string.rep('a', 4e7) local doc = {s, s, s}", "http:JSONEncode(doc)"},
        {"JSONEncode of texts to escape", "local doc = {string.rep('\\1', 2e7)}", "http:JSONEncode(doc)"},
        {"JSONEncode of many values", "local doc = table.create(3e6, 'abc')", "http:JSONEncode(doc)"},
        {"JSONDecode of many values", "local text = '[' .. string.rep('1,', 3e6) .. '1]'", "http:JSONDecode(text)"},
    };
    for (const auto& c : cases) {
        // Each call first runs whole with time to spare, then after its deadline.
        double seconds[2] = {0, 0};
        for (int cut = 0; cut < 2; ++cut) {
            records.clear();
            logLines.clear();
            std::unique_ptr<LuaVM> host = makeHost(ContextKind::Server);
            host->timeout = 10 * brivel::test::kCheckerSlowdown;
            auto script = startScript(*host, c.name,
                                      std::string("local http = game:GetService('HttpService')\n") + c.prepare +
                                          "\nrecord('ready')\ntask.wait()\nlocal out = " + c.work +
                                          "\nrecord('end')");
            ASSERT_EQ(records, std::vector<std::string>{"ready"}) << c.name;
            if (cut == 1) host->timeout = kDeadline;
            double start = brivel::test::threadCpuSeconds();
            host->step(host->now + 1.0 / 60);
            seconds[cut] = brivel::test::threadCpuSeconds() - start;
            std::vector<LogLine> errors = errorLines();
            if (cut == 0) {
                EXPECT_EQ(records, (std::vector<std::string>{"ready", "end"})) << c.name;
                EXPECT_TRUE(errors.empty()) << c.name;
            } else {
                EXPECT_EQ(records, std::vector<std::string>{"ready"}) << c.name;
                ASSERT_EQ(errors.size(), 1u) << c.name;
                EXPECT_NE(errors[0].message.find("Script timeout: exhausted allowed execution time"), std::string::npos)
                    << c.name << ": " << errors[0].message.substr(0, 300);
            }
            script->destroy();
        }
        EXPECT_LT(seconds[1], seconds[0] / 4) << c.name << ": " << seconds[1] << " s after the deadline, "
                                               << seconds[0] << " s whole";
    }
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
