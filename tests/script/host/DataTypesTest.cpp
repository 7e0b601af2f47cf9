// The script data types: registration conventions, member errors, and the behaviour of each type.

#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>

#include "HostFixture.h"
#include "script/host/DataTypes.h"

namespace brivel::test {
namespace {

class DataTypesTest : public HostFixture {
protected:
    // Runs `source` as a chunk and returns what it recorded, one entry per record call.
    std::vector<std::string> run(const std::string& source) {
        records.clear();
        std::string error;
        EXPECT_TRUE(vm->runChunk("T", source, error)) << error << "\n" << source;
        return records;
    }
    // The single recorded line of `source`.
    std::string line(const std::string& source) {
        std::vector<std::string> lines = run(source);
        return lines.size() == 1 ? lines[0] : "<" + std::to_string(lines.size()) + " lines>";
    }
};

TEST_F(DataTypesTest, TypeofLockedMetatablesAndReadOnlyConstructorTables) {
    const struct {
        const char* expression;
        const char* type;
    } values[] = {
        {"Vector2.new()", "Vector2"},     {"UDim.new()", "UDim"},
        {"UDim2.new()", "UDim2"},         {"CFrame.new()", "CFrame"},       {"Color3.new()", "Color3"},
        {"BrickColor.new()", "BrickColor"}, {"Enum", "Enums"},              {"Enum.Material", "Enum"},
        {"Enum.Material.Plastic", "EnumItem"}, {"Ray.new()", "Ray"},        {"Random.new(1)", "Random"},
        {"TweenInfo.new()", "TweenInfo"}, {"RaycastParams.new()", "RaycastParams"},
    };
    for (const auto& value : values) {
        EXPECT_EQ(line(std::string("local v = ") + value.expression + " record(typeof(v), getmetatable(v), (pcall(setmetatable, v, {})))"),
                  std::string(value.type) + " The metatable is locked false")
            << value.expression;
    }
    // A Vector3 is the native vector, whose metatable is read-only rather than locked.
    EXPECT_EQ(line("local v = Vector3.new() local mt = getmetatable(v) "
                   "record(typeof(v), type(mt), mt == getmetatable(Vector3.one), table.isfrozen(mt), (pcall(setmetatable, v, {})), "
                   "(pcall(function() mt.__index = nil end)), v.X)"),
              "Vector3 table true true false false 0");
    for (const char* assignment : {"Vector3.zero = 1", "CFrame.identity = 1", "Color3.new = nil", "Random.extra = 1"}) {
        EXPECT_EQ(line(std::string("record(pcall(function() ") + assignment + " end))"),
                  "false T:1: attempt to modify a readonly table")
            << assignment;
    }
    EXPECT_EQ(line("record(Vector2.zero == Vector2.zero, rawequal(Vector2.zero, Vector2.zero), Vector2.new() == Vector2.zero, "
                   "rawequal(Vector2.new(), Vector2.zero))"),
              "true true true false");
}

TEST_F(DataTypesTest, MemberErrorsNameTheType) {
    const struct {
        const char* expression;
        const char* message;
    } cases[] = {
        {"Vector3.new().Foo", "Foo is not a valid member of Vector3"},
        {"Vector3.new():Foo()", "Foo is not a valid member of Vector3"},
        {"Vector2.new().Foo", "Foo is not a valid member of Vector2"},
        {"UDim.new():Foo()", "Foo is not a valid member of UDim"},
        {"UDim2.new().x", "x is not a valid member of UDim2"},
        {"CFrame.new().Foo", "Foo is not a valid member of CFrame"},
        {"Color3.new().Foo", "Foo is not a valid member of Color3"},
        {"BrickColor.new().R", "R is not a valid member of BrickColor"},
        {"Enum.NoSuchType", "NoSuchType is not a valid member of \"Enum\""},
        {"Enum.Material.NoSuchItem", "NoSuchItem is not a valid member of \"Enum.Material\""},
        {"Enum.Material.Plastic.Foo", "Foo is not a valid member of EnumItem"},
        {"Ray.new().Foo", "Foo is not a valid member of Ray"},
        {"Random.new(1).Foo", "Foo is not a valid member of Random"},
        {"TweenInfo.new().Foo", "Foo is not a valid member of TweenInfo"},
        {"RaycastParams.new().Foo", "Foo is not a valid member of RaycastParams"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(line(std::string("record(pcall(function() return ") + c.expression + " end))"),
                  std::string("false T:1: ") + c.message)
            << c.expression;
    }
    EXPECT_EQ(line("local p = RaycastParams.new() record(pcall(function() p.Foo = 1 end))"),
              "false T:1: Foo is not a valid member of RaycastParams");
}

TEST_F(DataTypesTest, Vector3ComponentsMembersAndMethods) {
    EXPECT_EQ(run("local v = Vector3.new(0.1, 1)\n"
                  "record(v.X == 0.1, v.x == 0.10000000149011612, v.Y, v.Z, Vector3.new(3, 4, 0).Magnitude, tostring(Vector3.new().Unit))\n"
                  "record(tostring(Vector3.new(1, 5, 3):Min(Vector3.new(2, 4, 0/0))), tostring(Vector3.new(0/0, 1, 1):Max(Vector3.new(5, 0, 2))))\n"
                  "record(Vector3.new(1, 0, 0):Angle(Vector3.new(-2, 0, 0)) == math.pi, Vector3.new(1, 0, 0):Angle(Vector3.zero) == math.pi / 2)\n"
                  "record(Vector3.zero:FuzzyEq(Vector3.new(0, 0, 0.5), 0.5), Vector3.zero:FuzzyEq(Vector3.new(0, 0, 0.5), 0.25))\n"
                  "record(tostring(Vector3.new(-1.5, 0, 2):Sign()), tostring(Vector3.new(1.5, -1.5, 0):Floor()), Vector3.new(1, 2, 3):Dot(Vector3.one))\n"
                  "local d1, d2 = Vector3.one.Dot, Vector3.one.Dot\n"
                  "record(d1(Vector3.one, Vector3.one), tostring(Vector3.new(1, 2, 3) + Vector3.one * 2), tostring(2 / Vector3.new(1, 2, 4)))\n"
                  "record(Vector3.new(1, 2, 3) == Vector3.new(1, 2, 3), pcall(function() return Vector3.new() + 1 end))"),
              (std::vector<std::string>{
                  "false true 1 0 5 0, 0, 0",
                  "1, 4, 3 nan, 1, 2",
                  "true true",
                  "true false",
                  "-1, 0, 1 1, -2, 0 6",
                  "3 3, 4, 5 2, 1, 0.5",
                                    "true false T:9: attempt to perform arithmetic (add) on Vector3 and number",
              }));
    // A Vector3 through the engine keeps single precision.
    lua_State* L = vm->state;
    pushVector3(L, Vec3{0.1, 2, 3});
    Value back = vm->toValue(L, -1, 0);
    lua_pop(L, 1);
    EXPECT_EQ(back.get<Vec3>().x, static_cast<double>(0.1f));
}

TEST_F(DataTypesTest, Vector2AndUDims) {
    EXPECT_EQ(run("record(tostring(Vector2.new(1, 2) * '2'), tostring(-Vector2.zero), pcall(function() return 2 / Vector2.one end))\n"
                  "record(tostring(UDim2.new(0.5, 10, 1, -20)), tostring(UDim2.new(UDim.new(1, 2), UDim.new(3, 4)).Y))\n"
                  "record(pcall(UDim2.new, UDim.new(), 5))\n"
                  "record(tostring(UDim2.fromScale(1, 2)), tostring(UDim2.fromOffset(3)), UDim.new(1, 2) == UDim.new(1, 2))\n"
                  "record(tostring(UDim2.new(0, 0, 0, 0):Lerp(UDim2.new(2, 4, 6, 8), 0.5)), Vector2.new(3, 4).Magnitude, Vector2.new(1, 0):Cross(Vector2.new(0, 1)))"),
              (std::vector<std::string>{
                  "2, 4 -0, -0 false T:1: invalid argument #1 to '__div' (Vector2 expected, got number)",
                  "{0.5, 10}, {1, -20} 3, 4",
                                    "false invalid argument #2 to 'new' (UDim expected, got number)",
                  "{1, 0}, {2, 0} {0, 3}, {0, 0} true",
                  "{1, 2}, {3, 4} 5 1",
              }));
}

TEST_F(DataTypesTest, CFrameConstructorsMembersAndMethods) {
    EXPECT_EQ(run("record(tostring(CFrame.new()))\n"
                  "record(pcall(CFrame.new, 1, 2, 3, nil))\n"
                  "record(pcall(CFrame.new, 'a', Vector3.one))\n"
                  "record(pcall(CFrame.new, Vector3.one, 'a'))\n"
                  "local i = CFrame.new() record(i.LookVector == Vector3.new(0, 0, -1), tostring(i.RightVector), tostring(i.UpVector), tostring(i.ZVector))\n"
                  "local f = CFrame.new(1, 2, 3) * CFrame.Angles(0, math.pi / 2, 0)\n"
                  "local a, b, c = f:ToWorldSpace(CFrame.new(1, 0, 0), CFrame.new(), f)\n"
                  "record(select('#', f:ToWorldSpace(CFrame.new(), CFrame.new(), CFrame.new())), f:ToWorldSpace() == f, f:ToObjectSpace() == f:Inverse(), b == f)\n"
                  "record(typeof(f * Vector3.one), pcall(function() return Vector3.one * f end))\n"
                  "record(pcall(function() return f * 2 end))\n"
                  "local m = CFrame.fromMatrix(Vector3.zero, Vector3.xAxis, Vector3.xAxis * 2) local c = {m:GetComponents()}\n"
                  "record(c[6], c[9], c[12])\n"
                  "local n = CFrame.new(0, 0, 0, 2, 0, 0, 0, 1, 0, 0, 0, 1) record(select(4, n:GetComponents()), tostring(n:Orthonormalize().RightVector))\n"
                  "record(CFrame.new(0/0, 0, 0) == CFrame.new(0/0, 0, 0), pcall(CFrame.lookAt, Vector3.zero, Vector3.one, nil))\n"
                  "record(f:FuzzyEq(f), f:FuzzyEq(f + Vector3.new(0, 0, 1e-5), 1e-5), f:FuzzyEq(f + Vector3.new(0, 0, 1), 0.5))\n"
                  "record(tostring(CFrame.new(Vector3.new(1, 2, 3))), tostring(CFrame.new(1, 2, 3, 0, 0, 0, 0)), tostring(CFrame.new(0, 0, 0, 0, 0, 1, 0)))\n"
                  "record(pcall(CFrame.new, 1, 2, 3, 4, 5, 6, 'q'))"),
              (std::vector<std::string>{
                  "0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1",
                  "false Invalid number of arguments: 4",
                  "false Invalid number of arguments: 2",
                                    "false invalid argument #2 to 'new' (Vector3 expected, got string)",
                  "true 1, 0, 0 0, 1, 0 0, 0, 1",
                  "3 true true true",
                  "Vector3 false T:9: invalid argument #1 to '__mul' (CFrame expected, got Vector3)",
                  "false T:10: invalid argument #2 to '__mul' (CFrame or Vector3 expected, got number)",
                  "0 0 0",
                  "2 1, 0, 0",
                  "false false invalid argument #3 to 'lookAt' (Vector3 expected, got nil)",
                  "true true false",
                  "1, 2, 3, 1, 0, 0, 0, 1, 0, 0, 0, 1 1, 2, 3, 1, 0, 0, 0, 1, 0, 0, 0, 1 0, 0, 0, -1, 0, 0, 0, -1, 0, 0, 0, 1",
                  "false invalid argument #7 to 'new' (number expected, got string)",
              }));
}

TEST_F(DataTypesTest, ColorsAndBrickColors) {
    EXPECT_EQ(run("local c = Color3.new(2, -1, 0.5) record(c.R, c.g, c:ToHex())\n"
                  "record(Color3.fromRGB(255, 128, 0).G == 128 / 255, Color3.fromHex('#FF8000') == Color3.fromHex('ff8000'), pcall(Color3.fromHex, 'fff'))\n"
                  "record(BrickColor.new('Bright red').Number, BrickColor.new('bright red').Number, BrickColor.new(999).Number, BrickColor.new(999).Name, BrickColor.new().Number)\n"
                  "record(BrickColor.new(1, 0, 0).Name, BrickColor.new(Color3.new(1, 1, 1)).Name, BrickColor.palette(-0.5) == BrickColor.palette(0), pcall(BrickColor.palette, 48))\n"
                  "record(tostring(BrickColor.Red()), BrickColor.Gray().Number, BrickColor.Random().Number ~= nil, tostring(BrickColor.White().Color))"),
              (std::vector<std::string>{
                  "2 -1 ff0080",
                  "true true false Unable to convert characters to hex value",
                  "21 194 194 Medium stone grey 194",
                  std::string("Really red Institutional white true false palette index out of range"),
                  "Bright red 194 true 0.94901960784314, 0.95294117647059, 0.95294117647059",
              }));
    // A number not in the palette, pushed by the engine, keeps its number but reads the fallback entry.
    lua_State* L = vm->state;
    pushBrickColor(L, 999);
    lua_setglobal(L, "odd");
    EXPECT_EQ(line("record(odd.Number, odd.Name)"), "999 Medium stone grey");
}

TEST_F(DataTypesTest, EnumsAreInternedAndKnowTheirType) {
    EXPECT_EQ(run("local p = Enum.Material.Plastic\n"
                  "record(p.Value, tostring(p), p:IsA('Material'), p:IsA('material'), p.Name, p.EnumType == Enum.Material)\n"
                  "record(rawequal(Enum.Material, Enum.Material), rawequal(p, Enum.Material.Plastic), tostring(Enum), tostring(Enum.Material))\n"
                  "local items = Enum.Material:GetEnumItems() record(#Enum:GetEnums() > 10, items[1] == Enum.Material[items[1].Name], rawequal(items[1], Enum.Material:GetEnumItems()[1]))"),
              (std::vector<std::string>{
                  "256 Enum.Material.Plastic true false Plastic true",
                  "true true Enums Material",
                  "true true true",
              }));
    EXPECT_EQ(static_cast<size_t>(std::stoi(line("record(#Enum:GetEnums())"))), Enums::all().size());
}

TEST_F(DataTypesTest, RaysAndTweenInfo) {
    EXPECT_EQ(run("local r = Ray.new() record(tostring(r.Origin), tostring(r.Direction), pcall(Ray.new, nil, Vector3.one))\n"
                  "local q = Ray.new(Vector3.zero, Vector3.new(10, 0, 0))\n"
                  "record(tostring(q:ClosestPoint(Vector3.new(-5, 3, 0))), q:Distance(Vector3.new(5, 3, 4)), tostring(q.Unit.Direction), tostring(q))\n"
                  "local t = TweenInfo.new() record(t.Time, t.EasingStyle == Enum.EasingStyle.Quad, t.EasingDirection == Enum.EasingDirection.Out, t.RepeatCount, t.Reverses, t.DelayTime)\n"
                  "local u = TweenInfo.new(2, Enum.EasingDirection.In, nil, 2.9, 1, 0.5) record(u.EasingStyle.Name, u.RepeatCount, u.Reverses, TweenInfo.new(1, 2, nil, -1).EasingStyle.Name, TweenInfo.new(1, nil, nil, -1).RepeatCount)\n"
                  "record(TweenInfo.new(1, nil, nil, 0/0).RepeatCount, TweenInfo.new(1, nil, nil, 1e300).RepeatCount)"),
              (std::vector<std::string>{
                  "0, 0, 0 0, 0, 0 false invalid argument #1 to 'new' (Vector3 expected, got nil)",
                  "0, 0, 0 5 1, 0, 0 {0, 0, 0}, {10, 0, 0}",
                  "1 true true 0 false 0",
                  "Linear 2 true Quad -1",
                  "-2147483648 -2147483648",
              }));
}

TEST_F(DataTypesTest, RaycastParamsFilterAndResults) {
    auto a = std::make_shared<Script>();
    a->setName("A");
    a->setParent(game->findService("Workspace"));
    auto b = std::make_shared<Script>();
    b->setName("B");
    b->setParent(game->findService("Workspace"));
    EXPECT_EQ(run("local p = RaycastParams.new()\n"
                  "record(p.FilterType == Enum.RaycastFilterType.Exclude, p.RespectCanCollide, p.IgnoreWater, #p.FilterDescendantsInstances)\n"
                  "p.IgnoreWater = false p.FilterType = 7 p.RespectCanCollide = 1\n"
                  "record(p.IgnoreWater, p.FilterType, p.RespectCanCollide)\n"
                  "local A, B = getInstance('A'), getInstance('B')\n"
                  "p.FilterDescendantsInstances = {A, 5, B} p:AddToFilter(A)\n"
                  "local list = p.FilterDescendantsInstances\n"
                  "record(#list, list[1] == A, list[2] == B, list[3] == A, list ~= p.FilterDescendantsInstances)\n"
                  "record(pcall(function() p.FilterDescendantsInstances = 5 end))\n"
                  "record(#p.FilterDescendantsInstances)\n"
                  "p.FilterType = Enum.RaycastFilterType.Include p.FilterDescendantsInstances = {B}\n"
                  "shared.params = p"),
              (std::vector<std::string>{
                  "true false true 0",
                  "true nil true",
                  "3 true true true true",
                  "false T:9: invalid argument #3 to '__newindex' (Instance or table expected, got number)",
                  "0",
              }));
    lua_State* L = vm->state;
    lua_getglobal(L, "shared");
    lua_getfield(L, -1, "params");
    RaycastQuery query;
    ASSERT_TRUE(toRaycastQuery(L, -1, query));
    lua_pop(L, 2);
    EXPECT_EQ(query.filterType, 1);
    EXPECT_TRUE(query.respectCanCollide);
    ASSERT_EQ(query.instances.size(), 1u);
    EXPECT_EQ(query.instances[0], b);

    pushRaycastResult(L, RaycastHit{a, {1, 2, 3}, {0, 1, 0}, 4.5, 256});
    lua_setglobal(L, "hit");
    EXPECT_EQ(line("record(hit.Instance == getInstance('A'), tostring(hit.Position), tostring(hit.Normal), hit.Distance, "
                   "rawequal(hit.Material, Enum.Material.Plastic), typeof(hit))"),
              "true 1, 2, 3 0, 1, 0 4.5 true RaycastResult");
}

TEST_F(DataTypesTest, ValuesWithoutAnEngineFormCrossTheBridgeAsNil) {
    EXPECT_EQ(line("record(roundTrip(Ray.new()), roundTrip(Random.new(1)), roundTrip(TweenInfo.new()), roundTrip(RaycastParams.new()), "
                   "roundTrip(Enum), roundTrip(Enum.Material))"),
              "nil nil nil nil nil nil");
    EXPECT_EQ(line("record(tostring(roundTrip(Vector2.new(1, 2))), tostring(roundTrip(UDim2.new(1, 2, 3, 4))), "
                   "roundTrip(CFrame.new(1, 2, 3)) == CFrame.new(1, 2, 3), roundTrip(BrickColor.Red()) == BrickColor.Red(), "
                   "roundTrip(Color3.new(1, 0, 0)) == Color3.new(1, 0, 0), rawequal(roundTrip(Enum.Material.Plastic), Enum.Material.Plastic))"),
              "1, 2 {1, 2}, {3, 4} true true true true");
}

TEST_F(DataTypesTest, RandomIsMt19937_64) {
    // The published MT19937-64 outputs for the seed 5489: the first three and the 10000th.
    // NextInteger over a power-of-two range of 2^53 returns the low 53 bits of one output, unrejected.
    const uint64_t low53 = (uint64_t{1} << 53) - 1;
    std::vector<std::string> expected;
    for (uint64_t output : {14514284786278117030ull, 4620546740167642908ull, 13109570281517897720ull, 9981545732273789042ull}) {
        expected.push_back(std::to_string(output & low53));
    }
    EXPECT_EQ(run("local r = Random.new(5489) local top = 2^53 - 1\n"
                  "for i = 1, 3 do record(string.format('%d', r:NextInteger(0, top))) end\n"
                  "for i = 4, 9999 do r:NextInteger(0, top) end\n"
                  "record(string.format('%d', r:NextInteger(0, top)))"),
              expected);

    // NextNumber scales the nearest double of an output by 2^-64; NextUnitVector normalises three
    // polar-method normals (two pairs, the last value dropped) to single precision.
    EXPECT_EQ(run("local r = Random.new(42) record(string.format('%.17g %.17g', r:NextNumber(), r:NextNumber(5, 2)))\n"
                  "local u = Random.new(3)\n"
                  "for i = 1, 2 do local v = u:NextUnitVector() record(string.format('%.9g %.9g %.9g', v.X, v.Y, v.Z)) end"),
              (std::vector<std::string>{"0.75515553295453897 3.0829058184359077",
                                        "0.152177334 -0.787834287 0.596790791",
                                        "0.32060802 -0.74365747 0.586672008"}));

    EXPECT_EQ(run("local function seq(seed) local r = Random.new(seed) return r:NextInteger(1, 1000000) .. ' ' .. r:NextNumber() end\n"
                  "record(seq(1.9) == seq(1), seq(-1.9) == seq(-1), seq(1) ~= seq(2))\n"
                  "local r, s = Random.new(7), Random.new(7) record(r:NextInteger(5, 5), r:NextNumber() == s:NextNumber())\n"
                  "record(pcall(r.NextInteger, r, 3, 2))\n"
                  "local c = r:Clone() record(c:NextInteger(1, 100) == r:NextInteger(1, 100), c:NextUnitVector() == r:NextUnitVector())\n"
                  "local v = Random.new(3):NextUnitVector() record(math.abs(v.Magnitude - 1) < 1e-6)\n"
                  "local n = Random.new(9) for i = 1, 100 do local x = n:NextInteger(1.9, 3.9) if x < 1 or x > 3 then record('out', x) end end"),
              (std::vector<std::string>{
                  "true true true",
                  "5 true",
                  "false invalid argument #2 to 'NextInteger' (interval is empty)",
                  "true true",
                  "true",
              }));
}

TEST_F(DataTypesTest, MethodCallsReachOnlyMethods) {
    const struct {
        const char* statement;
        const char* message;
    } cases[] = {
        {"Vector3.new():X()", "X is not a valid member of Vector3"},
        {"Vector3.new():Magnitude()", "Magnitude is not a valid member of Vector3"},
        {"Vector2.new():Unit()", "Unit is not a valid member of Vector2"},
        {"UDim2.new():Width()", "Width is not a valid member of UDim2"},
        {"CFrame.new():Position()", "Position is not a valid member of CFrame"},
        {"CFrame.new():Foo()", "Foo is not a valid member of CFrame"},
        {"Color3.new():R()", "R is not a valid member of Color3"},
        // UDim has no method calls of its own: the member is read, then called.
        {"UDim.new():Scale()", "attempt to call method 'Scale' (a number value)"},
        {"UDim.new():Foo()", "Foo is not a valid member of UDim"},
        {"Ray.new():Origin()", "Origin is not a valid member of Ray"},
        {"Random.new(1):Foo()", "Foo is not a valid member of Random"},
        {"Enum:Material()", "Material is not a valid member of Enum"},
        {"Enum.Material:Plastic()", "Plastic is not a valid member of Enum"},
        {"Enum.Material.Plastic:Name()", "Name is not a valid member of EnumItem"},
        {"RaycastParams.new():FilterType()", "FilterType is not a valid member of RaycastParams"},
        {"local v = nil v:Foo()", "attempt to index nil with 'Foo'"},
        {"local n = 5 n:Foo()", "attempt to index number with 'Foo'"},
        {"local t = {} t:Foo()", "attempt to call a nil value"},
    };
    for (const auto& c : cases) EXPECT_EQ(failure(c.statement), c.message) << c.statement;
    EXPECT_EQ(line("local t = {n = 2} function t:twice() return self.n * 2 end\n"
                   "record(Vector3.one:Dot(Vector3.one), Enum.Material.Plastic:IsA('Material'), ('x'):rep(2), t:twice(), "
                   "CFrame.new(1, 2, 3):Inverse().X, Random.new(1):NextInteger(4, 4), RaycastParams.new():AddToFilter({}))"),
              "3 true xx 4 -1 4");
}

TEST_F(DataTypesTest, Vector3IsTheNativeVectorAndTheOthersUserdata) {
    EXPECT_EQ(line("local v = Vector3.new(1, 2, 3)\n"
                   "record(type(v), type(vector.create(1, 2)), type(CFrame.new()), type(Color3.new()), type(UDim2.new()), "
                   "type(Vector2.new()), type(UDim.new()), type(BrickColor.new()), type(buffer.create(1)), type(nil), type({}))"),
              "vector vector userdata userdata userdata userdata userdata userdata buffer nil table");
    // Equality is by value; a vector with a NaN component equals nothing, itself included, while a
    // userdata type's value equals itself.
    EXPECT_EQ(line("local v, n, f = Vector3.new(1, 2, 3), Vector3.new(0/0, 0, 0), CFrame.new(0/0, 0, 0)\n"
                   "local t = {} t[v] = 'key'\n"
                   "record(v == Vector3.new(1, 2, 3), v ~= Vector3.new(1, 2, 4), n == n, f == f, v == 5, v == nil, t[v], "
                   "Vector3.one == vector.one, Vector2.one == Vector2.new(1, 1), UDim2.new(1, 2, 3, 4) == UDim2.new(1, 2, 3, 4))"),
              "true true false true false false key true true true");
    // table.find compares as `==` does.
    EXPECT_EQ(line("record(table.find({Vector3.one, Vector3.new(1, 2, 3)}, Vector3.new(1, 2, 3)), "
                   "table.find({Vector2.one, Vector2.new(1, 2)}, Vector2.new(1, 2)), "
                   "table.find({UDim2.new(1, 2, 3, 4)}, UDim2.new(1, 2, 3, 4)), table.find({CFrame.new(1, 2, 3)}, CFrame.new(1, 2, 3)), "
                   "table.find({Color3.new(0, 0, 1)}, Color3.new(0, 0, 1)), table.find({BrickColor.Red()}, BrickColor.Red()), "
                   "table.find({Vector2.zero, UDim.new(), 0}, Vector3.zero))"),
              "2 2 1 1 1 1 nil");
    const struct {
        const char* statement;
        const char* message;
    } cases[] = {
        {"local v = Vector3.one v.Magnitude = 1", "attempt to index vector with 'Magnitude'"},
        {"local v = Vector3.one v.X = 1", "attempt to write to constant location"},
        {"local v = Vector3.one v.x = 1", "attempt to index vector with 'x'"},
        {"local f = CFrame.new() f.Position = Vector3.one", "attempt to index CFrame with 'Position'"},
        {"local c = Color3.new() c.R = 1", "attempt to write to constant location"},
        {"local u = UDim.new() u[1] = 1", "attempt to index UDim with '1'"},
        {"return Vector3.one < Vector3.one", "attempt to compare two Vector3 values"},
        {"return CFrame.new() <= 1", "attempt to compare CFrame with number"},
        {"return #Color3.new()", "attempt to get length of a Color3 value"},
        {"return 'a' .. Vector3.one", "attempt to concatenate a Vector3 value"},
        {"return UDim2.new()()", "attempt to call a UDim2 value"},
        {"return CFrame.new() // 2", "attempt to perform arithmetic (idiv) on CFrame and number"},
        {"return -CFrame.new()", "attempt to perform arithmetic (unm) on CFrame"},
        {"return Vector3.one % 2", "attempt to perform arithmetic (mod) on Vector3 and number"},
        {"return Color3.new() + Color3.new()", "attempt to perform arithmetic (add) on Color3 and Color3"},
        {"for _ in Vector3.one do end", "attempt to iterate over a vector value"},
        {"for _ in CFrame.new() do end", "attempt to iterate over a userdata value"},
        {"return Vector3.one[{}]", "invalid argument #2 to '__index' (string expected, got table)"},
        {"return math.floor(Vector2.one)", "bad argument #1 to 'floor' (number expected, got cdata)"},
    };
    for (const auto& c : cases) EXPECT_EQ(failure(c.statement), c.message) << c.statement;
    EXPECT_EQ(line("record(tostring(Vector3.one // 2), tostring(Vector3.new(7, -7, 1) // Vector3.new(2, 2, 3)), typeof(vector.one), "
                   "type(getmetatable(Vector3.one)), getmetatable(UDim.new()), select('#', Vector3.one:Dot(Vector3.one)))"),
              "0, 0, 0 3, -4, 0 Vector3 table The metatable is locked 1");
}

// Every Lua-written fast path gives, bit for bit, what the engine's mathematics gives, in the
// interpreter and in compiled traces alike (the loop below runs long enough to be compiled).
TEST_F(DataTypesTest, FastPathsGiveTheEnginesResults) {
    std::mt19937 random(20261214);
    std::uniform_real_distribution<double> angle(-4, 4), coordinate(-100, 100), component(-10, 10), unit(0, 1);
    auto vector = [&] {
        return Vec3{static_cast<float>(component(random)), static_cast<float>(component(random)),
                    static_cast<float>(component(random))};
    };
    auto frame = [&] {
        CFrame f = CFrame::fromEulerXYZ(angle(random), angle(random), angle(random));
        f.position = {coordinate(random), coordinate(random), coordinate(random)};
        return f;
    };
    constexpr int kCases = 300;
    lua_State* L = vm->state;
    struct Case {
        CFrame a, b;
        Vec3 u, v, w;
        double t;
    };
    std::vector<Case> inputs;
    lua_createtable(L, kCases, 0);
    for (int i = 1; i <= kCases; ++i) {
        Case c{frame(), frame(), vector(), vector(), vector(), unit(random) * 2 - 0.5};
        switch (i % 10) {
        case 1: c.b = c.a * CFrame::fromEulerXYZ(1e-3, 0, 0); break;  // near rotations: the linear slerp
        case 2: c.v = c.u; break;                                      // eye at the target
        case 3: {                                                      // up along the view
            Vec3 d = c.v - c.u;
            c.w = Vec3{static_cast<float>(d.x), static_cast<float>(d.y), static_cast<float>(d.z)};
            break;
        }
        case 4: c.u = Vec3{}; break;                                   // a zero vector
        case 5: c.a.rotation.m[1] = 3; break;                         // not a rotation
        default: break;
        }
        inputs.push_back(c);
        lua_createtable(L, 6, 0);
        pushCFrame(L, c.a);
        lua_rawseti(L, -2, 1);
        pushCFrame(L, c.b);
        lua_rawseti(L, -2, 2);
        pushVector3(L, c.u);
        lua_rawseti(L, -2, 3);
        pushVector3(L, c.v);
        lua_rawseti(L, -2, 4);
        pushVector3(L, c.w);
        lua_rawseti(L, -2, 5);
        lua_pushnumber(L, c.t);
        lua_rawseti(L, -2, 6);
        lua_rawseti(L, -2, i);
    }
    lua_setglobal(L, "inputs");
    ASSERT_EQ(run("local out = {}\n"
                  "for i, c in inputs do\n"
                  "  local a, b, u, v, w, t = c[1], c[2], c[3], c[4], c[5], c[6]\n"
                  "  out[i] = {a * b, a * u, a:Inverse(), a:ToObjectSpace(b), a:PointToObjectSpace(u), a:VectorToWorldSpace(u),\n"
                  "    a:Lerp(b, t), CFrame.lookAt(u, v, w), CFrame.new(u, v), CFrame.Angles(t, -t, 2 * t),\n"
                  "    CFrame.fromEulerAnglesYXZ(t, 2 * t, -t), CFrame.fromAxisAngle(u, t), CFrame.fromMatrix(u, v, w),\n"
                  "    CFrame.new(u.X, u.Y, u.Z, v.X, v.Y, v.Z, t), u.Unit, u:Cross(v), u:Lerp(v, t), a + u, a - v,\n"
                  "    a:VectorToObjectSpace(u), a:ToWorldSpace(b), CFrame.fromMatrix(u, v, w, u), a.LookVector, a.Rotation}\n"
                  "  out[i].numbers = {u.Magnitude, u:Dot(v), u:Angle(v), a:FuzzyEq(b, t * 100) and 1 or 0}\n"
                  "end\n"
                  "shared.out = out"),
              std::vector<std::string>{});
    auto same = [](double x, double y) {
        return (std::isnan(x) && std::isnan(y)) || std::memcmp(&x, &y, sizeof x) == 0;
    };
    auto sameFrame = [&](const CFrame& x, const CFrame& y) {
        for (int i = 0; i < 9; ++i)
            if (!same(x.rotation.m[i], y.rotation.m[i])) return false;
        return same(x.position.x, y.position.x) && same(x.position.y, y.position.y) && same(x.position.z, y.position.z);
    };
    auto narrow = [](const Vec3& v) {
        return Vec3{static_cast<float>(v.x), static_cast<float>(v.y), static_cast<float>(v.z)};
    };
    auto sameVector = [&](const Vec3& x, const Vec3& y) {
        Vec3 n = narrow(y);
        return same(x.x, n.x) && same(x.y, n.y) && same(x.z, n.z);
    };
    auto fromMatrix = [](const Vec3& p, const Vec3& vx, const Vec3& vy) {
        Vec3 vz = vx.cross(vy);
        double sq = (vz.x * vz.x + vz.y * vz.y) + vz.z * vz.z;
        vz = sq > 0 ? vz / std::sqrt(sq) : Vec3{};
        return CFrame{Mat3::fromColumns(vx, vy, vz), p};
    };
    lua_getglobal(L, "shared");
    lua_getfield(L, -1, "out");
    for (int i = 1; i <= kCases; ++i) {
        const Case& c = inputs[static_cast<size_t>(i - 1)];
        lua_rawgeti(L, -1, i);
        auto frameAt = [&](int k) {
            lua_rawgeti(L, -1, k);
            CFrame f = checkCFrame(L, -1);
            lua_pop(L, 1);
            return f;
        };
        auto vectorAt = [&](int k) {
            lua_rawgeti(L, -1, k);
            Vec3 v = checkVector3(L, -1);
            lua_pop(L, 1);
            return v;
        };
        double t = c.t;
        Quat q{c.v.x, c.v.y, c.v.z, t};
        EXPECT_TRUE(sameFrame(frameAt(1), c.a * c.b)) << i;
        EXPECT_TRUE(sameVector(vectorAt(2), c.a * c.u)) << i;
        EXPECT_TRUE(sameFrame(frameAt(3), c.a.inverse())) << i;
        EXPECT_TRUE(sameFrame(frameAt(4), c.a.inverse() * c.b)) << i;
        EXPECT_TRUE(sameVector(vectorAt(5), c.a.pointToObjectSpace(c.u))) << i;
        EXPECT_TRUE(sameVector(vectorAt(6), c.a.vectorToWorldSpace(c.u))) << i;
        EXPECT_TRUE(sameFrame(frameAt(7), c.a.lerp(c.b, t))) << i;
        EXPECT_TRUE(sameFrame(frameAt(8), CFrame::lookAt(c.u, c.v, c.w))) << i;
        EXPECT_TRUE(sameFrame(frameAt(9), CFrame::lookAt(c.u, c.v, {0, 1, 0}))) << i;
        EXPECT_TRUE(sameFrame(frameAt(10), CFrame::fromEulerXYZ(t, -t, 2 * t))) << i;
        EXPECT_TRUE(sameFrame(frameAt(11), CFrame::fromEulerYXZ(t, 2 * t, -t))) << i;
        EXPECT_TRUE(sameFrame(frameAt(12), CFrame::fromAxisAngle(c.u, t))) << i;
        EXPECT_TRUE(sameFrame(frameAt(13), fromMatrix(c.u, c.v, c.w))) << i;
        EXPECT_TRUE(sameFrame(frameAt(14), CFrame{q.toMat3(), c.u})) << i;
        EXPECT_TRUE(sameVector(vectorAt(15), c.u.normalized())) << i;
        EXPECT_TRUE(sameVector(vectorAt(16), c.u.cross(c.v))) << i;
        EXPECT_TRUE(sameVector(vectorAt(17), {(c.v.x - c.u.x) * t + c.u.x, (c.v.y - c.u.y) * t + c.u.y,
                                              (c.v.z - c.u.z) * t + c.u.z})) << i;
        EXPECT_TRUE(sameFrame(frameAt(18), CFrame{c.a.rotation, c.a.position + c.u})) << i;
        EXPECT_TRUE(sameFrame(frameAt(19), CFrame{c.a.rotation, c.a.position - c.v})) << i;
        EXPECT_TRUE(sameVector(vectorAt(20), c.a.vectorToObjectSpace(c.u))) << i;
        EXPECT_TRUE(sameFrame(frameAt(21), c.a * c.b)) << i;
        EXPECT_TRUE(sameFrame(frameAt(22), CFrame{Mat3::fromColumns(c.v, c.w, c.u), c.u})) << i;
        EXPECT_TRUE(sameVector(vectorAt(23), c.a.lookVector())) << i;
        EXPECT_TRUE(sameFrame(frameAt(24), CFrame{c.a.rotation, {}})) << i;
        lua_getfield(L, -1, "numbers");
        double numbers[4];
        for (int k = 0; k < 4; ++k) {
            lua_rawgeti(L, -1, k + 1);
            numbers[k] = lua_tonumber(L, -1);
            lua_pop(L, 1);
        }
        lua_pop(L, 2);
        Vec3 ua = c.u.lengthSquared() > 0 ? c.u / std::sqrt((c.u.x * c.u.x + c.u.y * c.u.y) + c.u.z * c.u.z) : Vec3{};
        Vec3 va = c.v.lengthSquared() > 0 ? c.v / std::sqrt((c.v.x * c.v.x + c.v.y * c.v.y) + c.v.z * c.v.z) : Vec3{};
        double cosine = std::max(std::min(ua.x * va.x + ua.y * va.y + ua.z * va.z, 1.0), -1.0);
        auto within = [&](const Vec3& p, const Vec3& r) {
            Vec3 d = p - r;
            return t * 100 >= std::sqrt((d.x * d.x + d.y * d.y) + d.z * d.z);
        };
        bool fuzzy = within(c.a.position, c.b.position) && within(c.a.rotation.column(0), c.b.rotation.column(0)) &&
                     within(c.a.rotation.column(1), c.b.rotation.column(1)) &&
                     within(c.a.rotation.column(2), c.b.rotation.column(2));
        EXPECT_TRUE(same(numbers[0], std::sqrt((c.u.x * c.u.x + c.u.y * c.u.y) + c.u.z * c.u.z))) << i;
        EXPECT_TRUE(same(numbers[1], c.u.x * c.v.x + c.u.y * c.v.y + c.u.z * c.v.z)) << i;
        EXPECT_TRUE(same(numbers[2], std::acos(cosine))) << i;
        EXPECT_EQ(numbers[3], fuzzy ? 1 : 0) << i;
    }
    lua_pop(L, 2);
}

// The common operations of the value types and buffers compile into traces: a loop over them
// records no trace abort of the kinds that would keep them interpreted (an operation the JIT cannot
// record, a metamethod started as a trace of its own, a blacklisted helper). A long function
// repeating one such operation, called in a hot loop, compiles with no trace abort at all.
std::vector<int> traceAborts;

// A loop calling a function whose body repeats `statement` 20 times on r, starting from `start`.
std::string repeatedOperation(const char* start, const char* statement, const char* argument) {
    std::string source = std::string("local function f(a)\n  local r = ") + start + "\n  local aa = a\n";
    for (int i = 0; i < 20; ++i) source += std::string("  ") + statement + "\n";
    return source + "  return r\nend\nfor i = 1, 300 do f(" + argument + ") end\n";
}

TEST_F(DataTypesTest, CommonOperationsCompile) {
    lua_State* L = vm->state;
    traceAborts.clear();
    auto attach = [L](bool on) {
        lua_getfield(L, LUA_REGISTRYINDEX, "_LOADED");
        lua_getfield(L, -1, "jit");
        lua_getfield(L, -1, "attach");
        lua_pushcfunction(L, [](lua_State* S) {
            if (std::string_view(lua_tostring(S, 1)) == "abort") traceAborts.push_back(static_cast<int>(lua_tonumber(S, 5)));
            return 0;
        });
        if (on) {
            lua_pushliteral(L, "trace");
            lua_call(L, 2, 0);
        } else {
            lua_call(L, 1, 0);
        }
        lua_pop(L, 2);
    };
    attach(true);
    EXPECT_EQ(run("local v, w = Vector3.new(1, 2, 3), Vector3.new(0.5, 0.25, 2)\n"
                  "local s = 0\n"
                  "for i = 1, 300 do local u = Vector3.new(i, 2, 3) s += (u + w * 0.5 - v / 2).Magnitude + u:Dot(w) + u.X + u.x\n"
                  "  + u:Cross(w).Y + u:Lerp(w, 0.5).Z + (-u).Unit.X + u:Max(w).Y end\n"
                  "for i = 1, 300 do local c = CFrame.new(i, 2, 3) * CFrame.Angles(0.1, i * 0.01, 0)\n"
                  "  s += c:PointToWorldSpace(v).X + c:Inverse().Position.Y + (c * v).Z + c.LookVector.X + c:ToObjectSpace(c).X\n"
                  "    + CFrame.lookAt(v, w + Vector3.new(i, 0, 0)).X + c:Lerp(CFrame.identity, 0.5).X + (c + v).Y end\n"
                  "for i = 1, 300 do local u = UDim2.new(0, i, 0.5, 0) s += u.X.Offset + (u + UDim2.fromScale(1, 1)).Y.Scale\n"
                  "  + u:Lerp(UDim2.new(), 0.5).X.Scale end\n"
                  "for i = 1, 300 do local c = Color3.new(1, 0, 0):Lerp(Color3.fromRGB(0, i, 255), 0.5) s += c.R + c.g end\n"
                  "for i = 1, 300 do local a = Vector2.new(i, 2) * 2 + Vector2.one s += a.X + a.Magnitude + a:Dot(a) end\n"
                  "local b = buffer.create(1200)\n"
                  "for i = 0, 299 do buffer.writef32(b, i * 4, i) s += buffer.readf32(b, i * 4) + buffer.readu8(b, i) + buffer.len(b) end\n"
                  "for i = 1, 300 do local u = vector.create(i, 1, 2) s += vector.magnitude(u) + vector.dot(u, u) + vector.normalize(u).x\n"
                  "  + vector.cross(u, u).y + (u // 2).z end\n"
                  "record(s > 0)"),
              std::vector<std::string>{"true"});
    const struct {
        const char* start;
        const char* statement;
        const char* argument;
        const char* helper;  // defined before the function, or null
    } repeated[] = {
        {"vector.create(1, 1, 1)", "r += aa * 0.123 aa *= a", "vector.create(0.5, i, 2)", nullptr},
        {"Vector3.new(1, 1, 1)", "r += aa * 0.123 aa *= a", "Vector3.new(0.5, i, 2)", nullptr},
        {"vector.create(1, 2, 3)", "r = vector.normalize(vector.cross(r, a)) + vector.lerp(r, a, 0.5) * vector.dot(r, a)",
         "vector.create(0.5, i, 2)", nullptr},
        {"Vector3.new(1, 2, 3)", "r += a:Cross(r).Unit * a.x - r:Lerp(a, 0.5) / r.Magnitude", "Vector3.new(0.5, i, 2)", nullptr},
        {"CFrame.new(1, 2, 3)", "r = r * a + a.LookVector", "CFrame.Angles(0.1, i, 0.3)", nullptr},
        {"Vector2.new(1, 2)", "r = r + a * 0.5 - r.Unit", "Vector2.new(0.5, i)", nullptr},
        {"UDim2.new(0, 1, 0, 2)", "r = r + a - UDim2.new(0, r.X.Offset, 0, 0)", "UDim2.new(0, i, 0.5, 0)", nullptr},
        {"Color3.new(1, 0, 0)", "r = r:Lerp(a, 0.5)", "Color3.new(0, i / 300, 1)", nullptr},
        // Each `return f(x)` of a script is one tail call.
        {"vector.create(1, 2, 3)", "r = shifted(r, a)", "vector.create(0.5, i, 2)",
         "local function shifted(v, d) return vector.create(v.x + d.x, v.y, v.z) end\n"},
        {"Vector3.new(1, 2, 3)", "r = halfway(r, a)", "Vector3.new(0.5, i, 2)",
         "local function halfway(v, w) return v:Lerp(w, 0.5) end\n"},
    };
    // LuaJIT's trace error numbers: 5 blacklisted, 7 NYI bytecode, 15 NYI fast function variant,
    // 16 NYI return to lower frame, 20 NYI mixed table, 22 NYI C type conversion, 23 NYI C function type.
    auto interpreted = [](int code) {
        return code == 5 || code == 7 || code == 15 || code == 16 || code == 20 || code == 22 || code == 23;
    };
    for (int code : traceAborts) EXPECT_FALSE(interpreted(code)) << code;
    for (const auto& c : repeated) {
        traceAborts.clear();
        std::string helper = c.helper != nullptr ? c.helper : "";
        EXPECT_EQ(run(helper + repeatedOperation(c.start, c.statement, c.argument) + "record(true)"),
                  std::vector<std::string>{"true"});
        // Tail calls count towards the loop unroll limit (10), and these programs have no inner loop.
        for (int code : traceAborts) EXPECT_FALSE(interpreted(code) || code == 10) << code << " " << c.statement;
    }
    attach(false);
}

// Luau's results for the edges of Random and Enum: a numeric text seeds as its number, a seed or
// bound out of range (or NaN) is -2^63, equal bounds draw nothing, an enum type answers its name.
TEST_F(DataTypesTest, RandomAndEnumEdgesAsLuau) {
    const struct {
        const char* source;
        const char* recorded;
    } cases[] = {
        {"record(Random.new('123'):NextInteger(1, 1e6) == Random.new(123):NextInteger(1, 1e6))", "true"},
        {"record(Random.new(' 0x10 '):NextNumber() == Random.new(16):NextNumber())", "true"},
        {"local a, b = Random.new(0/0), Random.new(-2^63) record(a:NextInteger(1, 1e9) == b:NextInteger(1, 1e9))",
         "true"},
        {"local a, b = Random.new(2^70), Random.new(-2^63) record(a:NextNumber() == b:NextNumber())", "true"},
        {"local a, b = Random.new(1e300), Random.new(2^63 - 1024) record(a:NextNumber() == b:NextNumber())", "false"},
        {"local r, s = Random.new(9), Random.new(9) record(r:NextInteger(7, 7), r:NextInteger(-2.5, -2.5), "
         "r:NextNumber() == s:NextNumber())",
         "7 -2 true"},
        {"local r = Random.new(1) record(string.format('%d', r:NextInteger(0/0, 0/0)), "
         "string.format('%d', r:NextInteger(-1e300, 2^80)))",
         "-9223372036854775808 -9223372036854775808"},
        {"record(Enum.PartType.Name, tostring(Enum.PartType), Enum.Material.Name, Enum.PartType.Block.Name)",
         "PartType PartType Material Block"},
        {"record(pcall(function() return Enum.PartType.Nope end))",
         "false T:1: Nope is not a valid member of \"Enum.PartType\""},
    };
    for (const auto& c : cases) EXPECT_EQ(line(c.source), c.recorded) << c.source;
}

}  // namespace
}  // namespace brivel::test
