// The script data types: registration conventions, member errors, and the behaviour of each type.

#include <cstdint>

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
        {"Vector3.new()", "Vector3"},     {"Vector2.new()", "Vector2"},     {"UDim.new()", "UDim"},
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
                                    "false T:3: invalid argument #2 to 'new' (UDim expected, got number)",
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
                  "false T:2: Invalid number of arguments: 4",
                  "false T:3: Invalid number of arguments: 2",
                                    "false T:4: invalid argument #2 to 'new' (Vector3 expected, got string)",
                  "true 1, 0, 0 0, 1, 0 0, 0, 1",
                  "3 true true true",
                  "Vector3 false T:9: invalid argument #1 to '__mul' (CFrame expected, got Vector3)",
                  "false T:10: invalid argument #2 to '__mul' (CFrame or Vector3 expected, got number)",
                  "0 0 0",
                  "2 1, 0, 0",
                  "false false T:14: invalid argument #3 to 'lookAt' (Vector3 expected, got nil)",
                  "true true false",
                  "1, 2, 3, 1, 0, 0, 0, 1, 0, 0, 0, 1 1, 2, 3, 1, 0, 0, 0, 1, 0, 0, 0, 1 0, 0, 0, -1, 0, 0, 0, -1, 0, 0, 0, 1",
                  "false T:17: invalid argument #7 to 'new' (number expected, got string)",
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
                  "true true false T:2: Unable to convert characters to hex value",
                  "21 194 194 Medium stone grey 194",
                  std::string("Really red Institutional white true false T:4: palette index out of range"),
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
                  "0, 0, 0 0, 0, 0 false T:1: invalid argument #1 to 'new' (Vector3 expected, got nil)",
                  "0, 0, 0 5 1, 0, 0 {0, 0, 0}, {10, 0, 0}",
                  "1 true true 0 false 0",
                  "Linear 2 true Quad -1",
                  "0 2147483647",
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
                  "false T:4: invalid argument #2 to 'NextInteger' (interval is empty)",
                  "true true",
                  "true",
              }));
}

}  // namespace
}  // namespace brivel::test
