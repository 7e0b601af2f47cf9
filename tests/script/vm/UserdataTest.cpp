// Tagged userdata: per-tag metatables, __type, destructors and a check no other userdata passes.

#include <cstring>

#include <gtest/gtest.h>

#include "VmTestSupport.h"
#include "script/vm/TaggedUserdata.h"
#include "script/vm/ValueTypes.h"
#include "script/vm/Vector.h"
#include "script/vm/VmInternals.h"

namespace brivel::vm::test {
namespace {

constexpr int kWidgetTag = 5;
constexpr int kGadgetTag = 6;

struct Widget {
    std::shared_ptr<int> owner;
    double size = 0;
};

int useWidget(lua_State* L) {
    auto* widget = static_cast<Widget*>(checkTaggedUserdata(L, 1, kWidgetTag));
    lua_pushnumber(L, widget->size);
    return 1;
}

void installType(lua_State* L, int tag, const char* name) {
    lua_newtable(L);
    lua_pushstring(L, name);
    lua_setfield(L, -2, "__type");
    lua_pushliteral(L, "The metatable is locked");
    lua_setfield(L, -2, "__metatable");
    setUserdataMetatable(L, tag);
}

class UserdataTest : public ::testing::Test {
protected:
    void SetUp() override {
        lua_State* L = runner.vm.main();
        installType(L, kWidgetTag, "Widget");
        installType(L, kGadgetTag, "Gadget");
        registerUserdataDestructor<Widget>(L, kWidgetTag);
        pushSharedGlobals(L);
        newUserdata<Widget>(L, kWidgetTag, Widget{owner, 2.5});
        lua_setfield(L, -2, "widget");
        newTaggedUserdata(L, kGadgetTag, sizeof(Widget));  // same size, other tag
        lua_setfield(L, -2, "gadget");
        lua_pushcfunction(L, useWidget);
        lua_setfield(L, -2, "useWidget");
        lua_pop(L, 1);
    }

    std::shared_ptr<int> owner = std::make_shared<int>(1);
    ScriptRunner runner;
};

TEST_F(UserdataTest, TypeNamesAndLockedMetatable) {
    RunResult result = runner.run(
        "print(typeof(widget), type(widget), typeof(gadget), useWidget(widget))\n"
        "print(getmetatable(widget), tostring(widget):match('^Widget: 0x%x+$') ~= nil)\n"
        "print(pcall(setmetatable, widget, {}))");
    ASSERT_EQ(result.status, 0) << result.error;
    EXPECT_EQ(result.output,
              "Widget\tuserdata\tGadget\t2.5\n"
              "The metatable is locked\ttrue\n"
              "false\tinvalid argument #1 to 'setmetatable' (table expected, got Widget)\n");
}

TEST_F(UserdataTest, ForeignUserdataIsRefused) {
    struct Case {
        const char* argument;
        const char* got;
    };
    const Case cases[] = {{"gadget", "Gadget"}, {"newproxy(true)", "userdata"}, {"newproxy()", "userdata"},
                          {"{}", "table"},      {"nil", "nil"}};
    for (const Case& c : cases) {
        RunResult result = runner.run(std::string("useWidget(") + c.argument + ")");
        ASSERT_EQ(result.status, LUA_ERRRUN) << c.argument;
        EXPECT_EQ(result.error, std::string("test:1: invalid argument #1 to 'useWidget' (Widget expected, got ") + c.got + ")");
    }
    lua_State* L = runner.vm.main();
    lua_newuserdata(L, 64);  // raw userdata with room for any header
    std::memset(lua_touserdata(L, -1), 0, 64);
    reinterpret_cast<uint32_t*>(lua_touserdata(L, -1))[0] = kWidgetTag;
    EXPECT_EQ(toTaggedUserdata(L, -1, kWidgetTag), nullptr);
    EXPECT_EQ(userdataTag(L, -1), 0);
    lua_pushlightuserdata(L, owner.get());
    EXPECT_EQ(userdataTag(L, -1), 0);
    pushSharedGlobals(L);
    lua_getfield(L, -1, "gadget");
    EXPECT_EQ(userdataTag(L, -1), kGadgetTag);
    EXPECT_EQ(toTaggedUserdata(L, -1, kWidgetTag), nullptr);
    lua_pop(L, 4);
}

TEST_F(UserdataTest, DestructorRunsWhenCollectedAndOnClose) {
    lua_State* L = runner.vm.main();
    ASSERT_EQ(owner.use_count(), 2);
    pushSharedGlobals(L);
    lua_pushnil(L);
    lua_setfield(L, -2, "widget");
    lua_pop(L, 1);
    lua_gc(L, LUA_GCCOLLECT, 0);
    EXPECT_EQ(owner.use_count(), 1);

    {
        VmState other;
        installType(other.main(), kWidgetTag, "Widget");
        registerUserdataDestructor<Widget>(other.main(), kWidgetTag);
        newUserdata<Widget>(other.main(), kWidgetTag, Widget{owner, 1});
        EXPECT_EQ(owner.use_count(), 2);
    }
    EXPECT_EQ(owner.use_count(), 1);
}

// A tag's method-call check runs before `object:name()`; a name it accepts is then read and called.
TEST_F(UserdataTest, MethodCallCheckRunsBeforeTheCall) {
    lua_State* L = runner.vm.main();
    setUserdataNamecall(L, kWidgetTag, [](lua_State* S, void* payload, std::string_view name, const void* context) {
        if (name != "size") raiseError(S, std::string(name) + " is no method of a widget of " +
                                              std::to_string(static_cast<Widget*>(payload)->size) + " " +
                                              static_cast<const char*>(context));
    }, "units");
    pushUserdataMetatable(L, kWidgetTag);
    lua_newtable(L);
    lua_pushcfunction(L, useWidget);
    lua_setfield(L, -2, "size");
    lua_pushnumber(L, 7);
    lua_setfield(L, -2, "weight");
    lua_setfield(L, -2, "__index");
    lua_pop(L, 1);
    RunResult result = runner.run("print(widget:size(), widget.weight)\nprint(pcall(function() return widget:weight() end))");
    ASSERT_EQ(result.status, 0) << result.error;
    EXPECT_EQ(result.output, "2.5\t7\nfalse\ttest:2: weight is no method of a widget of 2.500000 units\n");
}

// The value types are read and made from C without calling into Lua for their type.
TEST(ValueTypes, KnownFromCByTheirHeader) {
    ScriptRunner runner;
    lua_State* L = runner.vm.main();
    EXPECT_TRUE(internalsOf(L).ctypeIdReadable);
    pushVector(L, 1.5f, -2, 0.25f);
    EXPECT_EQ(valueTypeTag(L, -1), kVectorTag);
    const Vector* v = toVector(L, -1);
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(v->x, 1.5f);
    EXPECT_EQ(v->y, -2.0f);
    EXPECT_EQ(v->z, 0.25f);
    lua_pushnumber(L, 3);
    EXPECT_EQ(valueTypeTag(L, -1), 0);
    EXPECT_EQ(toVector(L, -1), nullptr);
    lua_pop(L, 2);
}

}  // namespace
}  // namespace brivel::vm::test
