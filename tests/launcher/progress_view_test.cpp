#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "launcher/Canvas.h"
#include "launcher/ProgressView.h"
#include "launcher/ProgressWindow.h"

namespace brivel::launcher {
namespace {

const std::string kFonts = "/usr/share/fonts/truetype/lato";

// Whether any pixel of the rectangle is this colour, give or take the smoothing of text edges.
bool anyPixel(const Canvas& canvas, int left, int top, int right, int bottom, Rgb colour) {
    auto near = [](std::uint8_t a, std::uint8_t b) { return std::abs(int(a) - int(b)) <= 24; };
    for (int y = top; y < bottom; ++y) {
        for (int x = left; x < right; ++x) {
            const Rgb p = canvas.at(x, y);
            if (near(p.r, colour.r) && near(p.g, colour.g) && near(p.b, colour.b)) return true;
        }
    }
    return false;
}

TEST(ProgressViewTest, MetricsFollowTheScale) {
    const Metrics m = Metrics::forScale(1.5f);
    EXPECT_EQ(m.width, 630);
    EXPECT_EQ(m.height, 192);
    EXPECT_EQ(m.s(16), 24);
    EXPECT_EQ(m.s(20), 30);
    const Box close = closeBox(Metrics::forScale(1.0f));
    EXPECT_TRUE(close.contains(380, 8));
    EXPECT_FALSE(close.contains(410, 20));
    EXPECT_FALSE(close.contains(395, 36));
}

// A font's embedded one-bit bitmap (16 px here: a 12 px square whose left half is set) is drawn bit
// by bit, not read as bytes of grey past the end of its rows.
TEST(ProgressViewTest, EmbeddedOneBitBitmapsAreDrawnAsBits) {
    const Font font(BRIVEL_SOURCE_DIR "/tests/support/fonts/mono-bitmaps.ttf", 16);
    ASSERT_TRUE(font.loaded());
    Canvas canvas(40, 24);
    canvas.text(font, "I", 0, 0, 40, 24, Rgb{255, 255, 255});
    // The baseline is 13 px down (an 800-unit ascent of 1000) and the bitmap's top 12 px above it.
    for (int y = 1; y < 13; ++y) {
        for (int x = 0; x < 6; ++x) EXPECT_EQ(canvas.at(x, y), (Rgb{255, 255, 255})) << x << "," << y;
        for (int x = 6; x < 40; ++x) EXPECT_EQ(canvas.at(x, y), Rgb{}) << x << "," << y;
    }
    EXPECT_EQ(canvas.at(0, 0), Rgb{});
    EXPECT_EQ(canvas.at(0, 13), Rgb{});
}

TEST(ProgressViewTest, RunningDoneAndFailedPictures) {
    using namespace colours;
    const Metrics m = Metrics::forScale(1.0f);
    const ProgressFonts fonts(kFonts, m);
    ASSERT_TRUE(fonts.title.loaded() && fonts.text.loaded() && fonts.small.loaded());
    Canvas canvas(m.width, m.height);
    const int y0 = m.height - 28;

    ProgressFrame frame;
    frame.title = "Signing in...";
    frame.shown = 0.5;
    paintProgress(canvas, m, fonts, frame);
    EXPECT_EQ(canvas.at(0, 64), kBorder);
    EXPECT_EQ(canvas.at(200, 40), kBackground);
    EXPECT_EQ(canvas.at(0, 0), (Rgb{0, 0, 0}));  // outside the rounded corner
    EXPECT_EQ(canvas.at(27, 25), kAccentRunning);  // logo mark
    EXPECT_EQ(canvas.at(30, y0 + 4), kAccentRunning);  // filled bar
    EXPECT_EQ(canvas.at(20 + 380 - 10, y0 + 4), kBarTrack);  // the bar's empty rest
    EXPECT_TRUE(anyPixel(canvas, 20, 48, 200, 68, kBrightText));  // the title line
    EXPECT_TRUE(anyPixel(canvas, 340, 50, 400, 68, kDimText));   // "50%"
    EXPECT_FALSE(anyPixel(canvas, 20, 69, 400, 87, kDimText));   // no detail line

    frame.phase = Phase::Done;
    frame.shown = 1.0;
    frame.detail = "Click Play again to start a new one.";
    paintProgress(canvas, m, fonts, frame);
    EXPECT_EQ(canvas.at(27, 25), kAccentDone);
    EXPECT_EQ(canvas.at(20 + 380 - 10, y0 + 4), kAccentDone);
    EXPECT_TRUE(anyPixel(canvas, 20, 69, 400, 87, kDimText));

    frame.phase = Phase::Failed;
    frame.shown = 0.2;
    frame.detail = "Could not check the game server: HTTP 500";
    frame.hoverClose = true;
    paintProgress(canvas, m, fonts, frame);
    EXPECT_EQ(canvas.at(27, 25), kFailureRed);
    EXPECT_EQ(canvas.at(20 + 380 - 10, y0 + 4), kFailureBar);  // full width whatever the progress
    EXPECT_TRUE(anyPixel(canvas, 20, 69, 400, 87, kFailureText));
    EXPECT_FALSE(anyPixel(canvas, 340, 50, 400, 68, kDimText));  // no percentage
    EXPECT_EQ(canvas.at(382, 10), kCloseHover);
}

TEST(ProgressViewTest, LongTextEndsWithAnEllipsis) {
    const Metrics m = Metrics::forScale(1.0f);
    const ProgressFonts fonts(kFonts, m);
    Canvas narrow(120, 30), wide(120, 30);
    const std::string longTitle = "Joining 12345 players on a server far away...";
    narrow.text(fonts.text, longTitle, 0, 0, 120, 30, {255, 255, 255});
    // The same text drawn without limit differs from the clipped one inside the first 120 pixels.
    Canvas unclipped(2000, 30);
    unclipped.text(fonts.text, longTitle, 0, 0, 2000, 30, {255, 255, 255});
    EXPECT_GT(fonts.text.width(longTitle), 120);
    bool differs = false;
    for (int y = 0; y < 30 && !differs; ++y)
        for (int x = 0; x < 120 && !differs; ++x) differs = !(narrow.at(x, y) == unclipped.at(x, y));
    EXPECT_TRUE(differs);
    EXPECT_EQ(fonts.text.width("..."), 3 * fonts.text.width("."));
}

// A window is painted again only when its picture changes, so a failed or finished window sits
// idle instead of painting 60 times a second.
TEST(ProgressViewTest, RepaintsOnlyWhenThePictureChanges) {
    const Metrics m = Metrics::forScale(1.0f);
    ProgressFrame failed;
    failed.phase = Phase::Failed;
    failed.title = "Couldn't start Brivel";
    failed.detail = "Could not check the game server: HTTP 500";
    failed.shown = 0.4;
    ProgressFrame later = failed;
    later.time += 1.0;
    later.shown = 0.45;  // neither the bar nor a percentage shows it when failed
    EXPECT_FALSE(picturesDiffer(failed, later, m));
    EXPECT_FALSE(animates(failed, 0.5));
    later.hoverClose = true;
    EXPECT_TRUE(picturesDiffer(failed, later, m));
    later = failed;
    later.detail += ".";
    EXPECT_TRUE(picturesDiffer(failed, later, m));

    // While running the sweep moves along a bar long enough to show it.
    ProgressFrame running;
    running.shown = 0.5;
    ProgressFrame next = running;
    next.time += 0.016;
    EXPECT_TRUE(animates(running, 0.5));
    EXPECT_TRUE(picturesDiffer(running, next, m));
    running.shown = next.shown = 0.03;
    EXPECT_FALSE(picturesDiffer(running, next, m));
    next.shown = 0.041;  // 4% instead of 3%
    EXPECT_TRUE(picturesDiffer(running, next, m));

    // A finished window moves until its bar is full, then rests.
    ProgressFrame done;
    done.phase = Phase::Done;
    done.shown = 0.9;
    EXPECT_TRUE(animates(done, 1.0));
    done.shown = 1.0;
    EXPECT_FALSE(animates(done, 1.0));
    next = done;
    next.time += 5;
    EXPECT_FALSE(picturesDiffer(done, next, m));
}

// A text is fitted by measuring only as much as fits: the rest of a long text costs nothing.
TEST(ProgressViewTest, FittingStopsAtTheWidth) {
    const Metrics m = Metrics::forScale(1.0f);
    const ProgressFonts fonts(kFonts, m);
    const FittedText whole = fonts.small.fit("Signing in...", 380);
    EXPECT_EQ(whole.codes, U"Signing in...");
    EXPECT_EQ(whole.width, fonts.small.width("Signing in..."));

    const std::string huge(900 * 1024, 'y');
    const FittedText cut = fonts.small.fit(huge, 380);
    EXPECT_EQ(cut.codes.substr(cut.codes.size() - 3), U"...");
    EXPECT_LE(cut.width, 380);
    EXPECT_GT(cut.width, 380 - 2 * fonts.small.width("y"));
    EXPECT_EQ(cut.codes, fonts.small.fit(huge.substr(0, 200), 380).codes);
    // Control characters are left out; a broken UTF-8 byte stands for itself.
    EXPECT_EQ(fonts.small.fit("a\tb\x7f\xc3", 380).codes, U"ab\u00c3");
}

// The window's shape is the painted rounded outline: the pixels it covers at least half.
TEST(ProgressViewTest, ShapeRowsFollowThePaintedOutline) {
    for (const float scale : {1.0f, 1.5f}) {
        const Metrics m = Metrics::forScale(scale);
        Canvas canvas(m.width, m.height);
        canvas.clear({0, 0, 0});
        canvas.fillRound(0, 0, m.width - 1, m.height - 1, m.s(16), {255, 255, 255});
        std::vector<std::vector<bool>> inShape(m.height, std::vector<bool>(m.width, false));
        for (const PixelRow& row : roundedRows(0, 0, m.width - 1, m.height - 1, m.s(16)))
            for (int x = row.left; x < row.right; ++x) inShape[row.y][x] = true;
        int mismatches = 0;
        for (int y = 0; y < m.height; ++y)
            for (int x = 0; x < m.width; ++x) mismatches += (canvas.at(x, y).r >= 128) != inShape[y][x];
        EXPECT_EQ(mismatches, 0) << scale;
        EXPECT_FALSE(inShape[0][0]);
        EXPECT_TRUE(inShape[m.height / 2][0]);
        EXPECT_FALSE(inShape[m.height / 2][m.width - 1]);
    }
}

TEST(ProgressWindowTest, TheWindowShowsThePaintedPicture) {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs an X display (run under xvfb-run)";
    const Metrics m = Metrics::forScale(1.0f);
    const ProgressFonts fonts(kFonts, m);
    Canvas canvas(m.width, m.height);
    ProgressFrame frame;
    frame.title = "Finding a server...";
    frame.shown = 0.35;
    frame.time = 0.5;
    paintProgress(canvas, m, fonts, frame);

    ProgressWindow window;
    ASSERT_TRUE(window.open(m.width, m.height, "Brivel", {}));
    EXPECT_TRUE(window.setShape(roundedRows(0, 0, m.width - 1, m.height - 1, m.s(16))));
    window.draw(canvas);
    const std::vector<std::uint8_t> shown = window.readBack();
    window.show();
    ASSERT_EQ(shown.size(), canvas.pixels().size());
    size_t different = 0;
    for (size_t i = 0; i < shown.size(); i += 4)
        if (shown[i] != canvas.pixels()[i] || shown[i + 1] != canvas.pixels()[i + 1] ||
            shown[i + 2] != canvas.pixels()[i + 2])
            ++different;
    EXPECT_EQ(different, 0u);
    window.close();
    EXPECT_FALSE(window.isOpen());
}

}  // namespace
}  // namespace brivel::launcher
