#pragma once
// The studio's look: Dear ImGui's style for the dark or light theme, and the palette of named
// colours the studio's own drawing uses.

namespace studio::ui {

// Colours in Dear ImGui's packing: red in the lowest byte, alpha in the highest.
struct Palette {
    unsigned int accent = 0;
    unsigned int accentSoft = 0;
    unsigned int accentText = 0;
    unsigned int success = 0;
    unsigned int warning = 0;
    unsigned int error = 0;
    unsigned int info = 0;
    unsigned int play = 0;
    unsigned int stop = 0;
    unsigned int textMuted = 0;
    unsigned int toolbarBg = 0;
    unsigned int statusBarBg = 0;
    unsigned int surface = 0;
    unsigned int surfaceHover = 0;
    unsigned int border = 0;
    bool dark = true;

    static constexpr int kColourCount = 15;
    // The colour of index 0 (accent) to 14 (border), in the order above.
    unsigned int colour(int index) const;
};

// Replaces the current Dear ImGui context's whole style with the theme's metrics and colours,
// scaled by `scale` (a fresh style each time, so scalings never add up), and fills the palette.
// Fonts are not touched. UI thread.
void applyTheme(bool dark, float scale);

// The active palette (dark until applyTheme says otherwise).
const Palette& palette();

// The text in the style's TextDisabled colour.
void caption(const char* text);

// A filled dot of `colour` followed, 5 pixels further on the same line, by the text.
void statusDot(unsigned int colour, const char* text);

}  // namespace studio::ui
