#include "core/Enums.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <thread>
#include <vector>

namespace brivel {
namespace {

TEST(Enums, FindMatchesExactNamesOnly) {
    const struct {
        const char* name;
        bool found;
    } cases[] = {
        {"PartType", true}, {"KeyCode", true},    {"ScrollingDirection", true},
        {"parttype", false}, {"PartType ", false}, {" PartType", false},
        {"", false},        {"Part", false},      {"PartTypeX", false},
    };
    for (const auto& c : cases) {
        const EnumType* type = Enums::find(c.name);
        EXPECT_EQ(type != nullptr, c.found) << '"' << c.name << '"';
        if (type) {
            EXPECT_EQ(type->name, c.name);
        }
    }
    // A name with an embedded NUL is not its prefix.
    EXPECT_EQ(Enums::find(std::string_view("PartType\0", 9)), nullptr);
}

TEST(Enums, ItemLookupsByNameAndValue) {
    const struct {
        const char* type;
        const char* item;
        int value;
    } present[] = {
        {"PartType", "Block", 1},          {"ScrollingDirection", "XY", 4}, {"KeyCode", "A", 97},
        {"KeyCode", "Z", 122},             {"KeyCode", "F1", 282},          {"KeyCode", "F12", 293},
        {"KeyCode", "Unknown", 0},         {"KeyCode", "LeftAlt", 308},     {"AnimationPriority", "Core", 1000},
        {"HumanoidStateType", "None", 18}, {"Material", "Plastic", 256},    {"Material", "Air", 1792},
        {"Font", "SourceSans", 3},         {"Font", "BuilderSansExtraBold", 49},
        {"UserInputType", "None", 22},     {"TextXAlignment", "Center", 2},
    };
    for (const auto& c : present) {
        const EnumType* type = Enums::find(c.type);
        ASSERT_NE(type, nullptr) << c.type;
        const EnumItemInfo* byName = type->byName(c.item);
        ASSERT_NE(byName, nullptr) << c.type << '.' << c.item;
        EXPECT_EQ(byName->value, c.value) << c.type << '.' << c.item;
        const EnumItemInfo* byValue = type->byValue(c.value);
        ASSERT_NE(byValue, nullptr) << c.type << ' ' << c.value;
        EXPECT_EQ(byValue, byName) << c.type << ' ' << c.value;
    }

    const struct {
        const char* type;
        int value;
    } missingValues[] = {
        {"ScrollingDirection", 0}, {"ScrollingDirection", 3}, {"KeyCode", 65},  {"KeyCode", 294},
        {"AnimationPriority", 6},  {"HumanoidStateType", 9},  {"HumanoidStateType", 17},
        {"PartType", -1},          {"Material", 0},           {"Font", 7},
    };
    for (const auto& c : missingValues)
        EXPECT_EQ(Enums::find(c.type)->byValue(c.value), nullptr) << c.type << ' ' << c.value;

    const EnumType* partType = Enums::find("PartType");
    for (const char* name : {"block", "BLOCK", "Block ", "", "Bloc"})
        EXPECT_EQ(partType->byName(name), nullptr) << '"' << name << '"';
}

TEST(Enums, CatalogueTypesInOrderWithTheirItems) {
    // Per type: name, item count, sum of item values, first and last item in list order.
    const struct {
        const char* name;
        size_t count;
        long sum;
        const char* first;
        const char* last;
    } expected[] = {
        {"PartType", 4, 6, "Ball", "Wedge"},
        {"Material", 22, 20720, "Plastic", "Air"},
        {"CameraType", 8, 28, "Fixed", "Orbital"},
        {"HumanoidStateType", 17, 145, "FallingDown", "None"},
        {"UserInputType", 11, 88, "MouseButton1", "None"},
        {"UserInputState", 5, 10, "Begin", "None"},
        {"MouseBehavior", 3, 3, "Default", "LockCurrentPosition"},
        {"RaycastFilterType", 2, 1, "Exclude", "Include"},
        {"AnimationPriority", 7, 1015, "Idle", "Core"},
        {"RunContext", 3, 3, "Legacy", "Client"},
        {"EasingStyle", 11, 55, "Linear", "Cubic"},
        {"EasingDirection", 3, 3, "In", "InOut"},
        {"PlaybackState", 6, 15, "Begin", "Cancelled"},
        {"NormalId", 6, 15, "Right", "Front"},
        {"AutomaticSize", 4, 6, "None", "XY"},
        {"FillDirection", 2, 1, "Horizontal", "Vertical"},
        {"HorizontalAlignment", 3, 3, "Center", "Right"},
        {"VerticalAlignment", 3, 3, "Center", "Bottom"},
        {"SortOrder", 3, 3, "Name", "LayoutOrder"},
        {"TextXAlignment", 3, 3, "Left", "Center"},
        {"TextYAlignment", 3, 3, "Top", "Bottom"},
        {"ScaleType", 5, 10, "Stretch", "Crop"},
        {"ScrollingDirection", 3, 7, "X", "XY"},
        {"ApplyStrokeMode", 2, 1, "Contextual", "Border"},
        {"ZIndexBehavior", 2, 1, "Global", "Sibling"},
        {"Font", 29, 638, "Legacy", "BuilderSansExtraBold"},
        {"KeyCode", 70, 11364, "Unknown", "F12"},
    };
    const std::vector<const EnumType*>& all = Enums::all();
    ASSERT_EQ(all.size(), std::size(expected));
    EXPECT_EQ(&all, &Enums::all());

    size_t totalItems = 0;
    std::set<std::string> typeNames;
    for (size_t i = 0; i < all.size(); ++i) {
        const EnumType& type = *all[i];
        const auto& want = expected[i];
        SCOPED_TRACE(type.name);
        EXPECT_EQ(type.name, want.name);
        EXPECT_EQ(Enums::find(type.name), &type);
        EXPECT_TRUE(typeNames.insert(type.name).second);
        ASSERT_EQ(type.items.size(), want.count);
        long sum = 0;
        std::set<std::string> itemNames;
        std::set<int> values;
        for (const EnumItemInfo& item : type.items) {
            sum += item.value;
            EXPECT_TRUE(itemNames.insert(item.name).second) << item.name;
            EXPECT_TRUE(values.insert(item.value).second) << item.value;
        }
        EXPECT_EQ(sum, want.sum);
        EXPECT_EQ(type.items.front().name, want.first);
        EXPECT_EQ(type.items.back().name, want.last);
        if (type.name != "KeyCode") {
            for (size_t k = 1; k < type.items.size(); ++k)
                EXPECT_LT(type.items[k - 1].value, type.items[k].value) << type.items[k].name;
        }
        totalItems += type.items.size();
    }
    EXPECT_EQ(totalItems, 240u);
}

TEST(Enums, KeyCodeListOrder) {
    const EnumType* keys = Enums::find("KeyCode");
    ASSERT_NE(keys, nullptr);
    ASSERT_EQ(keys->items.size(), 70u);
    const struct {
        size_t index;
        const char* name;
        int value;
    } positions[] = {
        {0, "Unknown", 0},   {1, "Backspace", 8}, {5, "Space", 32},    {6, "Zero", 48},
        {15, "Nine", 57},    {16, "Delete", 127}, {17, "Up", 273},     {25, "PageDown", 281},
        {26, "RightShift", 303}, {31, "LeftAlt", 308}, {32, "A", 97}, {57, "Z", 122},
        {58, "F1", 282},     {66, "F9", 290},     {67, "F10", 291},    {69, "F12", 293},
    };
    for (const auto& p : positions) {
        EXPECT_EQ(keys->items[p.index].name, p.name) << p.index;
        EXPECT_EQ(keys->items[p.index].value, p.value) << p.index;
    }
    for (int i = 0; i < 26; ++i) {
        const EnumItemInfo& letter = keys->items[32 + size_t(i)];
        EXPECT_EQ(letter.name, std::string(1, char('A' + i)));
        EXPECT_EQ(letter.value, 'a' + i);
    }
    for (int i = 0; i < 12; ++i)
        EXPECT_EQ(keys->items[58 + size_t(i)].name, "F" + std::to_string(i + 1));
}

TEST(Enums, PointersAreStableAcrossThreads) {
    std::vector<const EnumItemInfo*> seen(4, nullptr);
    std::vector<std::thread> threads;
    for (size_t t = 0; t < seen.size(); ++t)
        threads.emplace_back([&seen, t] { seen[t] = Enums::find("Material")->byName("Neon"); });
    for (std::thread& thread : threads)
        thread.join();
    const EnumItemInfo* neon = Enums::find("Material")->byName("Neon");
    ASSERT_NE(neon, nullptr);
    EXPECT_EQ(neon->value, 288);
    for (const EnumItemInfo* item : seen)
        EXPECT_EQ(item, neon);
}

} // namespace
} // namespace brivel
