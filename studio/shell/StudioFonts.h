#pragma once
// The studio's three Dear ImGui fonts.

#include <filesystem>
#include <vector>

struct ImFontAtlas;

namespace studio::ui {

// Font indices in the atlas: the default font, the monospace font (script editor, Output panel)
// and the heading font (welcome and sign-in screens).
inline constexpr int kDefaultFont = 0;
inline constexpr int kMonospaceFont = 1;
inline constexpr int kHeadingFont = 2;

// The base size of the fonts at a scale: round(15 × scale), halves away from zero.
int fontBaseSize(float scale);

// Adds DejaVu Sans at base + 1, DejaVu Sans Mono at base and DejaVu Sans Bold at round(1.6 × base)
// to the atlas (horizontal oversampling 2; Latin-1, punctuation, arrows and geometric shapes),
// each from the first of `folders` that holds its file. A font that no folder holds is Dear
// ImGui's built-in font at that size; the heading falls back to DejaVu Sans first.
void addStudioFonts(ImFontAtlas& atlas, float scale, const std::vector<std::filesystem::path>& folders);

// Where the studio finds its fonts: the "fonts" folder beside the program, then the system's
// DejaVu folder.
std::vector<std::filesystem::path> studioFontFolders();

}  // namespace studio::ui
