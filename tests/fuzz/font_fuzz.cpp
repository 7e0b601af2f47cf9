// Font files through FreeType, as the programs read them: the interface atlas baked from memory
// (the same bytes for every weight, into a small atlas) and the launcher's face, opened from a
// file, measuring and drawing a line of text.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "gui/Atlas.h"
#include "launcher/Canvas.h"

namespace {
std::string path;
}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    path = "/tmp/brivel-fuzz-font-" + std::to_string(getpid()) + ".ttf";
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    brivel::ui::Atlas atlas;
    atlas.width = 256;
    atlas.height = 128;
    std::array<brivel::ui::FontFile, 4> fonts;
    for (auto& font : fonts) font = {"fuzz.ttf", bytes};
    std::string error;
    if (!brivel::ui::bakeAtlas(atlas, fonts, error) && error.empty()) __builtin_trap();

    FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) return 0;
    std::fwrite(data, 1, size, file);
    std::fclose(file);
    {
        brivel::launcher::Font font(path, 14);
        if (font.loaded()) {
            font.width("Play Ag\xc3\xa9");
            brivel::launcher::Canvas canvas(48, 24);
            canvas.text(font, "Play Ag\xc3\xa9 with a long line", 2, 2, 46, 22, brivel::launcher::Rgb{255, 255, 255},
                        brivel::launcher::Canvas::Align::Left);
        }
    }
    std::remove(path.c_str());
    return 0;
}
