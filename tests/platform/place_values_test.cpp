#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "core/BrickColor.h"
#include "core/ClassRegistry.h"
#include "core/Enums.h"
#include "core/Value.h"
#include "platform/PlaceLoader.h"

namespace brivel {
namespace {

PropertyInfo property(ValueType type, const char* enumName = nullptr) {
    PropertyInfo info;
    info.name = "Prop";
    info.type = type;
    info.enumType = enumName ? Enums::find(enumName) : nullptr;
    return info;
}

struct Case {
    std::string json;
    Value expected;  // nil: the conversion must fail
    std::string error = {};  // the message after "Prop" (failures only)
};

void runCases(const PropertyInfo& info, const std::vector<Case>& cases) {
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(valueTypeName(info.type)) + " " + c.json);
        Value result("untouched");
        std::string error;
        const bool ok = PlaceLoader::convertValue(info, c.json, result, error);
        if (c.expected.isNil()) {
            EXPECT_FALSE(ok);
            EXPECT_EQ(error, c.error.empty() ? std::string() : "Prop" + c.error);
            EXPECT_EQ(result, Value("untouched"));
        } else {
            ASSERT_TRUE(ok) << error;
            EXPECT_EQ(result, c.expected) << result.debugString();
        }
    }
}

const char* const kTypeError = "[json.exception.type_error.302] type must be number, but is ";

TEST(PlaceValuesTest, ScalarsAndVectors) {
    runCases(property(ValueType::Boolean), {{"true", Value(true)},
                                            {"false", Value(false)},
                                            {"1", {}, ": expected a boolean"},
                                            {"\"true\"", {}, ": expected a boolean"}});
    runCases(property(ValueType::Number), {{"3", Value(3.0)},
                                           {"2.5", Value(2.5)},
                                           {"-1e3", Value(-1000.0)},
                                           {"\"3\"", {}, ": expected a number"},
                                           {"true", {}, ": expected a number"}});
    runCases(property(ValueType::String), {{"\"a b\"", Value("a b")}, {"3", {}, ": expected a string"}});
    runCases(property(ValueType::Vector2), {{"[1, 2.5]", Value(Vec2{1, 2.5})},
                                            {"[1, 2, 3]", {}, ": expected [x, y]"},
                                            {"{\"x\": 1}", {}, ": expected [x, y]"}});
    runCases(property(ValueType::Vector3), {{"[1, 2, 3]", Value(Vec3{1, 2, 3})},
                                            {"[1, 2]", {}, ": expected [x, y, z]"}});
    runCases(property(ValueType::UDim), {{"[0.5, 10]", Value(UDim{0.5, 10})},
                                         {"[0.5]", {}, ": expected a UDim [scale, offset]"}});
    const char* udim2Rule =
        ": expected a UDim2 [xScale, xOffset, yScale, yOffset] or {\"scale\": [x, y], \"offset\": [x, y]}";
    runCases(property(ValueType::UDim2), {{"[0.5, 1, 0.25, 2]", Value(UDim2{{0.5, 1}, {0.25, 2}})},
                                          {R"({"scale": [0.5, 0.5]})", Value(UDim2{{0.5, 0}, {0.5, 0}})},
                                          {R"({"offset": [3, 4], "scale": 1})", Value(UDim2{{0, 3}, {0, 4}})},
                                          {"{}", Value(UDim2{})},
                                          {"[1, 2, 3]", {}, udim2Rule},
                                          {"\"big\"", {}, udim2Rule}});
    for (ValueType type : {ValueType::Nil, ValueType::Instance, ValueType::Table})
        runCases(property(type), {{"null", {}, ": property type cannot be loaded from JSON"},
                                  {R"({"ref": "a"})", {}, ": property type cannot be loaded from JSON"}});
}

TEST(PlaceValuesTest, NonNumbersInsideArraysGiveTheLibraryTypeError) {
    struct Shape {
        ValueType type;
        const char* json;
        const char* kind;
    };
    for (const Shape& s : std::vector<Shape>{{ValueType::Vector2, R"([1, "2"])", "string"},
                                             {ValueType::Vector3, "[1, true, 3]", "boolean"},
                                             {ValueType::CFrame, "[1, 2, null]", "null"},
                                             {ValueType::Color3, R"({"rgb": [1, 2, "3"]})", "string"},
                                             {ValueType::UDim2, R"({"scale": [{}, 1]})", "object"}}) {
        Value result;
        std::string error;
        EXPECT_FALSE(PlaceLoader::convertValue(property(s.type), s.json, result, error));
        EXPECT_EQ(error, std::string(kTypeError) + s.kind) << s.json;
    }
    Value result;
    std::string error;
    EXPECT_FALSE(PlaceLoader::convertValue(property(ValueType::Number), "[1, ", result, error));
    EXPECT_EQ(error.rfind("[json.exception.parse_error.", 0), 0u) << error;
}

TEST(PlaceValuesTest, Colours) {
    const Color3 orange{1, 128.0 / 255, 0};
    const char* rule = ": expected a colour (\"#rrggbb\", [r,g,b] in 0..1, or {\"rgb\": [0-255 x3]})";
    runCases(property(ValueType::Color3), {
                                              {"\"#FF8000\"", Value(orange)},
                                              {"\"ff8000\"", Value(orange)},
                                              {R"({"rgb": [255, 128, 0]})", Value(orange)},
                                              {R"({"rgb": [255.9, 128.2, 0]})", Value(orange)},
                                              {R"({"rgb": [300, 0, 0]})", Value(Color3{300.0 / 255, 0, 0})},
                                              {"\"Bright red\"", Value(BrickColors::byName("Bright red")->color)},
                                              {"[2, 0, 0]", Value(Color3{2, 0, 0})},
                                              {"\"#FF80\"", {}, rule},
                                              {"\"bright red\"", {}, rule},
                                              {R"({"RGB": [1, 2, 3]})", {}, rule},
                                              {R"({"rgb": [1, 2]})", {}, rule},
                                              {"[1, 0, 0, 1]", {}, rule},
                                              {"16711680", {}, rule},
                                          });
}

TEST(PlaceValuesTest, EnumsAndBrickColors) {
    const EnumType* material = Enums::find("Material");
    ASSERT_NE(material, nullptr);
    const EnumItemInfo& glass = *material->byName("Glass");
    const char* rule = ": not a valid Enum.Material item";
    runCases(property(ValueType::EnumItem, "Material"),
             {{"\"Glass\"", Value(EnumValue{material, glass.value})},
              {std::to_string(glass.value), Value(EnumValue{material, glass.value})},
              {"\"Wedge\"", {}, rule},  // an item of PartType
              {"\"glass\"", {}, rule},
              {"2.0", {}, rule},
              {"123456789012", {}, rule},
              {"true", {}, rule},
              {"[\"Glass\"]", {}, rule}});
    runCases(property(ValueType::BrickColor), {{"\"Bright red\"", Value(BrickColorValue{21})},
                                               {"21", Value(BrickColorValue{21})},
                                               {"9999", Value(BrickColorValue{194})},
                                               {"-5", Value(BrickColorValue{194})},
                                               {"\"Bright Red\"", {}, ": unknown BrickColor"},
                                               {"21.0", {}, ": unknown BrickColor"},
                                               {"false", {}, ": unknown BrickColor"}});
}

TEST(PlaceValuesTest, Frames) {
    const PropertyInfo info = property(ValueType::CFrame);
    auto convert = [&](const std::string& json) {
        Value result;
        std::string error;
        EXPECT_TRUE(PlaceLoader::convertValue(info, json, result, error)) << json << ": " << error;
        return result.type() == ValueType::CFrame ? result.get<CFrame>() : CFrame{};
    };
    EXPECT_EQ(convert("{}"), CFrame{});
    EXPECT_EQ(convert("[1, 2, 3]"), CFrame::fromPosition({1, 2, 3}));

    const CFrame looking = convert(R"({"position": [0, 0, 5], "lookAt": [0, 0, 0], "rotation": [90, 0, 0]})");
    EXPECT_EQ(looking, CFrame::lookAt({0, 0, 5}, {0, 0, 0}, {0, 1, 0}));
    EXPECT_NEAR(looking.lookVector().z, -1, 1e-12);

    const CFrame turned = convert(R"({"rotation": [0, 90, 0]})");
    EXPECT_EQ(turned.position, (Vec3{}));
    const Vec3 x = turned.rightVector();
    EXPECT_NEAR(x.x, 0, 1e-12);
    EXPECT_NEAR(x.z, -1, 1e-12);  // a quarter turn about Y takes +X to -Z

    const CFrame skewed = convert("[1, 2, 3, 1, 0.1, 0, 0, 1, 0, 0, 0, 1]");
    EXPECT_EQ(skewed.position, (Vec3{1, 2, 3}));
    for (int c = 0; c < 3; ++c) {
        EXPECT_NEAR(skewed.rotation.column(c).length(), 1, 1e-12) << c;
        EXPECT_NEAR(skewed.rotation.column(c).dot(skewed.rotation.column((c + 1) % 3)), 0, 1e-12) << c;
    }

    const char* rule = ": expected a CFrame ([x,y,z], 12 numbers, or {position, rotation|lookAt})";
    runCases(info, {{"[1, 2, 3, 1, 0, 0, 0, 1, 0, 0, 0]", {}, rule},
                    {"[]", {}, rule},
                    {"\"origin\"", {}, rule},
                    {R"({"position": [1, 2]})", {}, ": expected [x, y, z]"},
                    {R"({"lookAt": 5})", {}, ": expected [x, y, z]"},
                    {R"({"rotation": {}})", {}, ": expected [x, y, z]"}});
}

}  // namespace
}  // namespace brivel
