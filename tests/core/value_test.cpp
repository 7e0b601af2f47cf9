#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <variant>

#include "core/Enums.h"
#include "classes/Folder.h"
#include "core/NumberConversion.h"
#include "core/ScriptError.h"
#include "core/Value.h"

namespace brivel {
namespace {

std::shared_ptr<ValueTable> table(std::initializer_list<std::pair<Value, Value>> entries = {}) {
    auto t = std::make_shared<ValueTable>();
    t->entries.assign(entries.begin(), entries.end());
    return t;
}

// A chain of `count` tables, each the only value of the one outside it.
Value nestedTables(int count) {
    Value inner = Value(table());
    for (int i = 1; i < count; ++i) inner = Value(table({{Value(1), inner}}));
    return inner;
}

std::string deepCopyError(const Value& v) {
    try {
        deepCopy(v, 0);
    } catch (const ScriptError& e) {
        return e.what();
    }
    return "";
}

TEST(Value, TypeNames) {
    EXPECT_STREQ(valueTypeName(ValueType::Nil), "nil");
    EXPECT_STREQ(valueTypeName(ValueType::Table), "table");
    EXPECT_STREQ(valueTypeName(ValueType::UDim2), "UDim2");
    EXPECT_STREQ(valueTypeName(static_cast<ValueType>(14)), "?");
    EXPECT_EQ(Value(CFrame{}).type(), ValueType::CFrame);
    EXPECT_EQ(Value(BrickColorValue{21}).type(), ValueType::BrickColor);
    EXPECT_LE(sizeof(Value), 40u);
}

TEST(Value, TruthAndNumbers) {
    EXPECT_FALSE(Value().asBool());
    EXPECT_FALSE(Value(false).asBool());
    EXPECT_FALSE(Value(std::shared_ptr<Instance>()).asBool());
    EXPECT_TRUE(Value(0).asBool());
    EXPECT_TRUE(Value("").asBool());
    EXPECT_TRUE(Value(table()).asBool());

    EXPECT_EQ(Value("5").asNumber(7), 7);
    EXPECT_EQ(Value(true).asNumber(7), 1);
    EXPECT_EQ(Value(EnumValue{nullptr, 1000}).asNumber(7), 1000);
    EXPECT_EQ(Value(2.5).asNumber(7), 2.5);
}

TEST(Value, Text) {
    const EnumType* partType = Enums::find("PartType");
    ASSERT_NE(partType, nullptr);
    auto folder = std::make_shared<Folder>();
    folder->Name = "Crate";
    auto parent = std::make_shared<Folder>();
    folder->setParent(parent);

    struct Case {
        Value value;
        const char* text;
    };
    const Case cases[] = {
        {Value(), "nil"},
        {Value(true), "true"},
        {Value(100), "100"},
        {Value(0.1), "0.1"},
        {Value(1.0 / 3.0), "0.33333333333333"},
        {Value(1e13), "10000000000000"},
        {Value(1e15), "1e+15"},
        {Value(-0.0), "-0"},
        {Value("a\"b"), "a\"b"},
        {Value(Vec2{1.5, -2}), "1.5, -2"},
        {Value(Vec3{1, 2, 3}), "1, 2, 3"},
        {Value(CFrame::fromPosition({1, 2, 3})), "1, 2, 3, 1, 0, 0, 0, 1, 0, 0, 0, 1"},
        {Value(Color3{1, 0.5, 0}), "1, 0.5, 0"},
        {Value(EnumValue{partType, 7}), "Enum.PartType.7"},
        {Value(EnumValue{nullptr, 1}), "Enum.?.?"},
        {Value(folder), "Crate"},
        {Value(std::shared_ptr<Instance>()), "nil"},
        {Value(table({{Value(1), Value(2)}})), "table"},
        {Value(BrickColorValue{21}), "Bright red"},
        {Value(BrickColorValue{-5}), "Medium stone grey"},
        {Value(UDim{0.5, 10}), "0.5, 10"},
        {Value(UDim2{{0.5, 10}, {1, -5}}), "{0.5, 10}, {1, -5}"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.value.debugString(), c.text) << valueTypeName(c.value.type());
        EXPECT_EQ(c.value.asString(), c.text);
    }
    const EnumItemInfo& first = partType->items.front();
    EXPECT_EQ(Value(EnumValue{partType, first.value}).debugString(), "Enum.PartType." + first.name);
}

TEST(Value, Equality) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    auto t = table();
    auto a = std::make_shared<Folder>();
    auto b = std::make_shared<Folder>();
    const EnumType* material = Enums::find("Material");
    const EnumType* partType = Enums::find("PartType");

    EXPECT_NE(Value(nan), Value(nan));
    EXPECT_NE(Value(Vec3{nan, 0, 0}), Value(Vec3{nan, 0, 0}));
    EXPECT_EQ(Value(0.0), Value(-0.0));
    EXPECT_EQ(Value(), Value());
    EXPECT_NE(Value(std::shared_ptr<Instance>()), Value());
    EXPECT_EQ(Value(std::shared_ptr<Instance>()), Value(std::shared_ptr<Instance>()));
    EXPECT_NE(Value(1), Value("1"));
    EXPECT_EQ(Value(std::string("a\0b", 3)), Value(std::string("a\0b", 3)));
    EXPECT_NE(Value(std::string("a\0b", 3)), Value(std::string("a\0c", 3)));

    Value held(t);
    Value copy = held;
    EXPECT_EQ(held, copy);
    EXPECT_NE(Value(table()), Value(table()));
    EXPECT_EQ(Value(a), Value(std::shared_ptr<Instance>(a)));
    EXPECT_NE(Value(a), Value(b));
    EXPECT_EQ(Value(CFrame::fromPosition({1, 2, 3})), Value(CFrame::fromPosition({1, 2, 3})));
    EXPECT_NE(Value(CFrame::fromPosition({1, 2, 3})), Value(CFrame::fromPosition({1, 2, 4})));
    EXPECT_EQ(Value(EnumValue{material, 1}), Value(EnumValue{material, 1}));
    EXPECT_NE(Value(EnumValue{material, 1}), Value(EnumValue{partType, 1}));
}

TEST(Value, AccessorsAndBadAlternative) {
    EXPECT_EQ(Value("x").get<std::string>(), "x");
    EXPECT_EQ(Value(CFrame::fromPosition({4, 5, 6})).get<CFrame>().position, (Vec3{4, 5, 6}));
    EXPECT_THROW(Value(1).get<std::string>(), std::bad_variant_access);
    EXPECT_THROW(Value(1).get<CFrame>(), std::bad_variant_access);
    // A moved-from CFrame Value stays readable (its box is empty after the move).
    Value frame(CFrame::fromPosition({1, 2, 3}));
    Value taken(std::move(frame));
    EXPECT_EQ(taken.get<CFrame>().position, (Vec3{1, 2, 3}));
    EXPECT_EQ(frame.type(), ValueType::CFrame);  // NOLINT(bugprone-use-after-move)
    EXPECT_EQ(frame.get<CFrame>(), CFrame{});
    EXPECT_EQ(frame.debugString(), CFrame{}.toString());
    EXPECT_EQ(frame, Value(CFrame{}));
    EXPECT_EQ(Value(Vec3{1, 2, 3}).asVec3(), (Vec3{1, 2, 3}));
    EXPECT_EQ(Value(Vec2{1, 2}).asVec3(), (Vec3{}));
    auto f = std::make_shared<Folder>();
    EXPECT_EQ(Value(f).asInstance(), f);
    EXPECT_EQ(Value(1).asInstance(), nullptr);
}

TEST(Value, DeepCopyCopiesTablesAndSharesInstances) {
    auto instance = std::make_shared<Folder>();
    auto shared = table({{Value("k"), Value(1)}});
    auto keyTable = table();
    auto source = table({{Value(1), Value(shared)}, {Value(2), Value(shared)}, {Value(keyTable), Value(instance)}});

    Value copy = deepCopy(Value(source), 0);
    const auto& out = copy.get<std::shared_ptr<ValueTable>>();
    ASSERT_NE(out, source);
    ASSERT_EQ(out->entries.size(), 3u);
    const auto& first = out->entries[0].second.get<std::shared_ptr<ValueTable>>();
    const auto& second = out->entries[1].second.get<std::shared_ptr<ValueTable>>();
    EXPECT_NE(first, shared);
    EXPECT_NE(first, second);  // a sub-table reachable twice becomes two copies
    EXPECT_EQ(first->entries[0].second, Value(1));
    EXPECT_NE(out->entries[2].first.get<std::shared_ptr<ValueTable>>(), keyTable);
    EXPECT_EQ(out->entries[2].second.asInstance(), instance);
    EXPECT_EQ(source->entries.size(), 3u);

    EXPECT_EQ(deepCopy(Value(std::shared_ptr<ValueTable>()), 0), Value());
    EXPECT_EQ(deepCopy(Value("s"), 0), Value("s"));
}

TEST(Value, DeepCopyDepthLimit) {
    // The outermost table is depth 0; 65 tables reach depth 64.
    EXPECT_EQ(deepCopyError(nestedTables(65)), "");
    EXPECT_EQ(deepCopyError(nestedTables(66)), "Tables nested too deeply to copy");
    EXPECT_THROW(deepCopy(nestedTables(2), 64), ScriptError);

    auto loop = table();
    loop->entries.emplace_back(Value(1), Value(loop));
    EXPECT_EQ(deepCopyError(Value(loop)), "Tables nested too deeply to copy");
    loop->entries.clear();
}

TEST(Value, DeepCopyEntryBudget) {
    // Nineteen levels of two references each to the next level: tiny to hold, but its copy
    // would need 2^20 - 2 entries.
    Value level = Value(table());
    for (int i = 0; i < 19; ++i) level = Value(table({{Value(1), level}, {Value(2), level}}));
    EXPECT_EQ(deepCopyError(level), "Tables too large to copy");

    // Seventeen levels need 2^18 - 2 entries, within the budget.
    Value smaller = Value(table());
    for (int i = 0; i < 17; ++i) smaller = Value(table({{Value(1), smaller}, {Value(2), smaller}}));
    EXPECT_EQ(deepCopyError(smaller), "");
}

TEST(Value, SaturatingConversions) {
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        double in;
        int32_t truncated;
        int32_t rounded;
    };
    const Case cases[] = {
        {2.5, 2, 3},           {-2.5, -2, -3},          {2.4, 2, 2},
        {-0.5, 0, -1},         {nan, 0, 0},             {inf, INT32_MAX, INT32_MAX},
        {-inf, INT32_MIN, INT32_MIN}, {3e9, INT32_MAX, INT32_MAX}, {-3e9, INT32_MIN, INT32_MIN},
        {2147483647.4, INT32_MAX, INT32_MAX},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(saturatingTruncate<int32_t>(c.in), c.truncated) << c.in;
        EXPECT_EQ(saturatingRound<int32_t>(c.in), c.rounded) << c.in;
    }
    EXPECT_EQ(saturatingRound<int64_t>(1e19), INT64_MAX);
    EXPECT_EQ(saturatingRound<int64_t>(-1e19), INT64_MIN);
    EXPECT_EQ(saturatingTruncate<int64_t>(9007199254740993.0), 9007199254740992LL);
    EXPECT_EQ(saturatingTruncate<uint64_t>(-5.0), 0u);
    EXPECT_EQ(saturatingTruncate<uint64_t>(1e30), UINT64_MAX);

    // Integer to integer.
    EXPECT_EQ(saturatingCast<int32_t>(INT64_MAX), INT32_MAX);
    EXPECT_EQ(saturatingCast<int32_t>(INT64_MIN), INT32_MIN);
    EXPECT_EQ(saturatingCast<int32_t>(UINT64_MAX), INT32_MAX);
    EXPECT_EQ(saturatingCast<int32_t>(int64_t{-7}), -7);
    EXPECT_EQ(saturatingCast<uint32_t>(int64_t{-7}), 0u);
    EXPECT_EQ(saturatingCast<int64_t>(UINT64_MAX), INT64_MAX);
}

}  // namespace
}  // namespace brivel
