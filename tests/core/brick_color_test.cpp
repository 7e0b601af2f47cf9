#include "core/BrickColor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace brivel {
namespace {

TEST(BrickColors, PaletteHoldsFortyEightDistinctEntriesInByteSteps) {
    const std::vector<BrickColorInfo>& list = BrickColors::palette();
    ASSERT_EQ(list.size(), 48u);
    EXPECT_EQ(&list, &BrickColors::palette());

    std::set<int> numbers;
    std::set<std::string> names;
    std::set<std::string> colors;
    int previous = 0;
    for (const BrickColorInfo& entry : list) {
        EXPECT_GT(entry.number, previous) << entry.name;  // listed in ascending order
        previous = entry.number;
        numbers.insert(entry.number);
        names.insert(entry.name);
        colors.insert(entry.color.toHex());
        for (double c : {entry.color.r, entry.color.g, entry.color.b}) {
            EXPECT_EQ(c * 255, static_cast<double>(static_cast<int>(c * 255 + 0.5))) << entry.name;
        }
    }
    EXPECT_EQ(numbers.size(), 48u);
    EXPECT_EQ(names.size(), 48u);
    EXPECT_EQ(colors.size(), 48u);

    EXPECT_EQ(list.front().number, 1);
    EXPECT_EQ(list.front().name, "White");
    EXPECT_EQ(list.front().color.toHex(), "f2f3f3");
    EXPECT_EQ(list[22].number, 194);
    EXPECT_EQ(list[22].color.toHex(), "a3a2a5");
    EXPECT_EQ(list.back().number, 1032);
    EXPECT_EQ(list.back().name, "Hot pink");
    EXPECT_EQ(list.back().color.toHex(), "ff00bf");
}

TEST(BrickColors, ByNumberFallsBackToMediumStoneGrey) {
    struct Case {
        int number;
        const char* name;
    } cases[] = {
        {194, "Medium stone grey"},
        {0, "Medium stone grey"},
        {2, "Medium stone grey"},
        {-1, "Medium stone grey"},
        {2147483647, "Medium stone grey"},
        {1001, "Institutional white"},
        {1, "White"},
        {226, "Cool yellow"},
        {1032, "Hot pink"},
        {1033, "Medium stone grey"},
    };
    for (const Case& c : cases) {
        const BrickColorInfo* entry = BrickColors::byNumber(c.number);
        ASSERT_NE(entry, nullptr) << c.number;
        EXPECT_EQ(entry->name, c.name) << c.number;
    }
    EXPECT_EQ(BrickColors::byNumber(2)->number, 194);
    EXPECT_EQ(BrickColors::byNumber(1001), &BrickColors::palette()[27]);
}

TEST(BrickColors, ByNameIsExactAndCaseSensitive) {
    EXPECT_EQ(BrickColors::byName("White"), &BrickColors::palette()[0]);
    EXPECT_EQ(BrickColors::byName("Br. yellowish green")->number, 119);
    EXPECT_EQ(BrickColors::byName("Pastel blue-green")->number, 1027);
    for (const char* missing : {"white", "White ", " White", "", "WHITE", "Medium stone gray"}) {
        EXPECT_EQ(BrickColors::byName(missing), nullptr) << '"' << missing << '"';
    }
    // The view's length counts: a prefix of a longer buffer matches.
    EXPECT_EQ(BrickColors::byName(std::string_view("Camouflage", 4))->number, 1021);
    for (const BrickColorInfo& entry : BrickColors::palette()) {
        EXPECT_EQ(BrickColors::byName(entry.name), &entry);
    }
}

TEST(BrickColors, NearestPicksSmallestDistance) {
    struct Case {
        Color3 color;
        const char* name;
    } cases[] = {
        {{1, 0, 0}, "Really red"},
        {{0, 0, 0}, "Really black"},
        {{0.5, 0.5, 0.5}, "Sand green"},
        {{1, 1, 1}, "Institutional white"},
        {{0.64, 0.63, 0.65}, "Medium stone grey"},
        {{5, -3, 0.2}, "Really red"},  // out-of-range components are used as they are
        {{-1, -1, -1}, "Really black"},
    };
    for (const Case& c : cases) EXPECT_EQ(BrickColors::nearest(c.color)->name, c.name);

    for (const BrickColorInfo& entry : BrickColors::palette()) {
        EXPECT_EQ(BrickColors::nearest(entry.color), &entry) << entry.name;
    }
    // NaN compares as never closer, so the first entry stays.
    EXPECT_EQ(BrickColors::nearest({std::nan(""), 0, 0}), &BrickColors::palette()[0]);
}

TEST(BrickColors, NearestTieGoesToTheEarlierEntry) {
    auto midpoint = [](const char* first, const char* second) {
        const Color3& a = BrickColors::byName(first)->color;
        const Color3& b = BrickColors::byName(second)->color;
        return Color3{(a.r + b.r) / 2, (a.g + b.g) / 2, (a.b + b.b) / 2};
    };
    struct Case {
        Color3 color;
        const char* name;
    } cases[] = {
        // Exactly halfway between two entries, nothing closer.
        {midpoint("Toothpaste", "Lime green"), "Toothpaste"},
        {midpoint("Pastel green", "Pastel yellow"), "Pastel green"},
        {midpoint("Really red", "Hot pink"), "Really red"},
        // Equally far from the three entries with no blue.
        {{0.5, 0.5, -10}, "Really red"},
    };
    for (const Case& c : cases) EXPECT_EQ(BrickColors::nearest(c.color)->name, c.name);
}

TEST(BrickColors, ConcurrentFirstUseSeesOnePalette) {
    // Each thread looks up through every operation; all must see the same entries.
    std::vector<const BrickColorInfo*> seen(8, nullptr);
    std::vector<std::thread> threads;
    for (size_t i = 0; i < seen.size(); ++i) {
        threads.emplace_back([&seen, i] {
            const BrickColorInfo* a = BrickColors::byNumber(1004);
            const BrickColorInfo* b = BrickColors::nearest({1, 0, 0});
            const BrickColorInfo* c = BrickColors::byName("Really red");
            seen[i] = (a == b && b == c) ? a : nullptr;
        });
    }
    for (std::thread& t : threads) t.join();
    for (const BrickColorInfo* entry : seen) EXPECT_EQ(entry, &BrickColors::palette()[29]);
}

}  // namespace
}  // namespace brivel
