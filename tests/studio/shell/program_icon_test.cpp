// The program icon drawn in code: its shape holds at every size the window offers.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "studio/shell/ProgramIcon.h"

namespace studio::ui {
namespace {

// The pixel at a point given as a share of the icon's side.
std::uint32_t pixelAt(const std::vector<std::uint8_t>& pixels, int size, float x, float y) {
    const int column = static_cast<int>(x * static_cast<float>(size));
    const int row = static_cast<int>(y * static_cast<float>(size));
    const std::uint8_t* p = pixels.data() + (static_cast<std::size_t>(row) * size + column) * 4;
    return std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 | std::uint32_t{p[2]} << 8 | p[3];
}

TEST(ProgramIconTest, ARoundedAccentSquareWithWhiteBricksAtEverySize) {
    for (const int size : kProgramIconSizes) {
        const std::vector<std::uint8_t> pixels = programIconPixels(size);
        ASSERT_EQ(pixels.size(), static_cast<std::size_t>(size) * size * 4) << size;
        EXPECT_EQ(pixelAt(pixels, size, 0, 0), 0x00000000u) << size << ": the corner is cut away";
        EXPECT_EQ(pixelAt(pixels, size, 0.5f, 0.1f), 0x3A84FFFFu) << size << ": the ground is the accent";
        EXPECT_EQ(pixelAt(pixels, size, 0.5f, 0.42f), 0xFFFFFFFFu) << size << ": the top brick";
        EXPECT_EQ(pixelAt(pixels, size, 0.3f, 0.68f), 0xFFFFFFFFu) << size << ": a lower brick";
        EXPECT_EQ(pixelAt(pixels, size, 0.5f, 0.9f), 0x3A84FFFFu) << size << ": below the bricks";
    }
    for (const int size : {0, -4, 257}) EXPECT_TRUE(programIconPixels(size).empty()) << size;
}

}  // namespace
}  // namespace studio::ui
