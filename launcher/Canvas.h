#pragma once
// The launcher's small painter: rounded rectangles, lines and one-line text into an RGBA image,
// drawn in software so the picture is the same on every display.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace brivel::launcher {

struct Rgb {
    std::uint8_t r = 0, g = 0, b = 0;
    bool operator==(const Rgb&) const = default;
};

// One line of text fitted to a width: the characters to draw (ending in "..." when the text was
// too wide) and the width they take. Measured once, drawn as often as wanted.
struct FittedText {
    std::u32string codes;
    int width = 0;
};

// A TrueType font at one pixel size (the em height). Without a usable file it draws nothing and
// measures every text as 0 wide. Advances are measured once per character and kept.
class Font {
public:
    Font(const std::string& path, int pixelSize);
    ~Font();
    Font(const Font&) = delete;
    Font& operator=(const Font&) = delete;

    bool loaded() const;
    int ascent() const;  // pixels from the top of a line to its baseline
    int width(const std::string& utf8) const;
    // The text fitted to `available` pixels. Control characters are left out. The work grows with
    // what fits, not with the text's length, so a text of any size costs the same.
    FittedText fit(const std::string& utf8, int available) const;

private:
    friend class Canvas;
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// One row of pixels, [left, right) of row y.
struct PixelRow {
    int y = 0, left = 0, right = 0;
};

// The pixels that Canvas::fillRound with these arguments covers at least half: the outline of the
// rounded rectangle, as rows from top to bottom (rows it does not reach are left out).
std::vector<PixelRow> roundedRows(int x, int y, int w, int h, int corner);

class Canvas {
public:
    enum class Align { Left, Right };

    Canvas(int width, int height);

    int width() const { return width_; }
    int height() const { return height_; }
    // Rows top to bottom, 4 bytes a pixel (R, G, B, 255 where painted).
    const std::vector<std::uint8_t>& pixels() const { return pixels_; }
    Rgb at(int x, int y) const;

    void clear(Rgb colour);
    // Fills the w by h rectangle at (x, y) with corners of the given width (at most h); nothing
    // when w or h is 0 or less. Edges are smoothed.
    void fillRound(int x, int y, int w, int h, int corner, Rgb colour);
    // A line of the given width from (x0, y0) to (x1, y1), smoothed.
    void line(float x0, float y0, float x1, float y1, float width, Rgb colour);
    // One line of text inside the rectangle, its top at top; a text too wide for the rectangle
    // ends with "...". Control characters are not drawn.
    void text(const Font& font, const std::string& utf8, int left, int top, int right, int bottom, Rgb colour,
              Align align = Align::Left);
    // The same for a text fitted to the rectangle's width beforehand.
    void text(const Font& font, const FittedText& fitted, int left, int top, int right, int bottom, Rgb colour,
              Align align = Align::Left);

private:
    void blend(int x, int y, Rgb colour, float coverage);

    int width_;
    int height_;
    std::vector<std::uint8_t> pixels_;
};

}  // namespace brivel::launcher
