// The value bridge: table depth and cycles, dropped keys, instance identity and interned enum items.

#include "HostFixture.h"

namespace brivel::test {
namespace {

using ValueBridgeTest = HostFixture;

// Converts the result of `expression`, run in a chunk, with toValue in protected mode.
struct Converted {
    bool ok = false;
    Value value;
    std::string error;
};

Converted convert(LuaVM& host, const std::string& expression) {
    std::string error;
    EXPECT_TRUE(host.runChunk("Make", "shared.value = " + expression, error)) << error;
    lua_State* L = host.state;
    lua_getglobal(L, "shared");
    lua_getfield(L, -1, "value");
    Converted result;
    result.ok = host.tryToValue(L, -1, result.value, result.error);
    lua_pop(L, 2);
    return result;
}

TEST_F(ValueBridgeTest, TablesNestUpTo32LevelsAndNeverCycle) {
    const struct {
        const char* expression;
        bool ok;
    } cases[] = {
        {"(function() local t = {} for i = 1, 32 do t = {t} end return t end)()", true},
        {"(function() local t = {} for i = 1, 33 do t = {t} end return t end)()", false},
        {"(function() local t = {} t.self = t return t end)()", false},
        {"(function() local t = {} return {[t] = 1, [{t}] = 2} end)()", true},
    };
    for (const auto& c : cases) {
        Converted result = convert(*vm, c.expression);
        EXPECT_EQ(result.ok, c.ok) << c.expression;
        if (!c.ok) {
            EXPECT_EQ(result.error, "tables cannot be cyclic or nested more than 32 levels");
        }
    }
    startScript(*vm, "Deep", "local t = {} t[1] = t record(pcall(roundTrip, t))");
    EXPECT_EQ(records, std::vector<std::string>{"false tables cannot be cyclic or nested more than 32 levels"});
}

TEST_F(ValueBridgeTest, ArraysBecomeNumberKeysAndUnconvertibleKeysAreDropped) {
    Converted array = convert(*vm, "{'a', 'b', 'c'}");
    ASSERT_TRUE(array.ok);
    const auto& entries = array.value.get<std::shared_ptr<ValueTable>>()->entries;
    ASSERT_EQ(entries.size(), 3u);
    for (size_t i = 0; i < 3; ++i) EXPECT_EQ(entries[i].first, Value(static_cast<double>(i + 1)));

    Converted mixed = convert(*vm, "{[print] = 1, [coroutine.create(print)] = 2, keep = print, n = 5}");
    ASSERT_TRUE(mixed.ok);
    const auto& kept = mixed.value.get<std::shared_ptr<ValueTable>>()->entries;
    ASSERT_EQ(kept.size(), 2u);
    for (const auto& [key, value] : kept) {
        if (key == Value("keep")) {
            EXPECT_TRUE(value.isNil());
        } else {
            EXPECT_EQ(value, Value(5.0));
        }
    }
    // Pushed back, the nil-valued pair stores nothing; the array lands in the hash part unchanged.
    startScript(*vm, "Back",
                "local t = roundTrip({keep = print, n = 5, 'x', 'y'})\n"
                "local count = 0 for _ in pairs(t) do count = count + 1 end\n"
                "record(count, t.keep, t.n, t[1], t[2])");
    EXPECT_EQ(records, std::vector<std::string>{"3 nil 5 x y"});
}

TEST_F(ValueBridgeTest, StringsKeepEmbeddedZerosAndNumbersStayExact) {
    Value text(std::string("a\0b", 3));
    lua_State* L = vm->state;
    vm->pushValue(L, text);
    size_t length = 0;
    lua_tolstring(L, -1, &length);
    EXPECT_EQ(length, 3u);
    EXPECT_EQ(vm->toValue(L, -1, 0), text);
    lua_pop(L, 1);
    vm->pushValue(L, Value(0.1));
    EXPECT_EQ(vm->toValue(L, -1, 0), Value(0.1));
    lua_pop(L, 1);
}

TEST_F(ValueBridgeTest, AnInstanceIsOneUserdataWhileReferenced) {
    auto part = std::make_shared<Script>();
    part->setName("Thing");
    part->setParent(game->findService("Workspace"));
    startScript(*vm, "Same",
                "local a = getInstance('Thing') local b = getInstance('Thing')\n"
                "local t = {[a] = true}\n"
                "record(a == b, rawequal(a, b), t[b], typeof(a), getmetatable(a), roundTrip(a) == a)");
    EXPECT_EQ(records, std::vector<std::string>{"true true true Instance The metatable is locked true"});
    lua_State* L = vm->state;
    vm->pushInstance(L, part);
    EXPECT_EQ(LuaVM::toInstance(L, -1), part);
    lua_pop(L, 1);
    // Unreferenced, the cache forgets the userdata and releases the instance.
    lua_gc(L, LUA_GCCOLLECT, 0);
    std::weak_ptr<Instance> weak = part;
    part->destroy();
    part.reset();
    lua_gc(L, LUA_GCCOLLECT, 0);
    EXPECT_TRUE(weak.expired());
}

TEST_F(ValueBridgeTest, EnumItemsAreInternedPerHost) {
    std::unique_ptr<LuaVM> client = makeHost(ContextKind::Client);
    startScript(*vm, "One", "shared.item = getEnum('Material', 256) record(typeof(shared.item), getmetatable(shared.item))");
    startScript(*vm, "Two", "record(getEnum('Material', 256) == shared.item, getEnum('Material', 12345))");
    startScript(*client, "Other", "shared.item = getEnum('Material', 256)");
    EXPECT_EQ(records, (std::vector<std::string>{"EnumItem The metatable is locked", "true nil"}));
    lua_getglobal(vm->state, "shared");
    lua_getfield(vm->state, -1, "item");
    lua_getglobal(client->state, "shared");
    lua_getfield(client->state, -1, "item");
    EXPECT_NE(lua_topointer(vm->state, -1), lua_topointer(client->state, -1));
    Value item = vm->toValue(vm->state, -1, 0);
    ASSERT_EQ(item.type(), ValueType::EnumItem);
    EXPECT_EQ(item.get<EnumValue>().value, 256);
    EXPECT_EQ(item.get<EnumValue>().type, Enums::find("Material"));
    lua_pop(vm->state, 2);
    lua_pop(client->state, 2);
}

TEST_F(ValueBridgeTest, ValuesWithoutAnEngineFormBecomeNil) {
    startScript(*vm, "Nils",
                "record(roundTrip(print), roundTrip(coroutine.running()), roundTrip(nil))\n"
                "record(pcall(roundTrip))");
    EXPECT_EQ(records, (std::vector<std::string>{"nil nil nil", "true nil"}));
    lua_State* L = vm->state;
    EXPECT_TRUE(LuaVM::toInstance(L, 1) == nullptr);
}

TEST_F(ValueBridgeTest, CheckInstanceRaisesTheArgumentTypeError) {
    lua_State* L = vm->state;
    vm::pushSharedGlobals(L);
    lua_pushcfunction(L, [](lua_State* S) -> int {
        LuaVM::checkInstance(S, 1);
        return 0;
    });
    lua_setfield(L, -2, "needsInstance");
    lua_pop(L, 1);
    startScript(*vm, "Check", "record(pcall(function() needsInstance(5) end))");
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0], "false Workspace.Check:1: invalid argument #1 to 'needsInstance' (Instance expected, got number)");
}

}  // namespace
}  // namespace brivel::test
