// Bakes the interface font atlas with FreeType from the Lato faces beside the program. Each
// glyph is rendered at four times its size and box-filtered down, so small text comes out
// smooth and slightly bold; the layout of the atlas is fixed by the face order below.
#include "gui/Atlas.h"
#include "gui/FontRaster.h"
#include "platform/FileBytes.h"
#include "platform/UserFolder.h"

#include <algorithm>
#include <cmath>

namespace brivel::ui {

namespace {

constexpr int kMaxCellHeight = 96;   // the supersampling buffer holds 384 rows
constexpr int kMaxBlackBox = 109;    // and 448 columns

}  // namespace

std::filesystem::path uiFontFolder() {
    return programFolder() / "fonts";
}

bool bakeAtlas(Atlas& atlas, std::string& error) {
    const std::filesystem::path folder = uiFontFolder();
    std::array<FontFile, 4> fonts;
    const int weights[4] = {400, 600, 700, 900};
    for (size_t i = 0; i < fonts.size(); ++i) {
        const std::filesystem::path path = folder / fontFileName(weights[i]);
        fonts[i].name = path.string();
        if (!readFileBytes(path, fonts[i].bytes)) {
            error = "UI font not found: " + fonts[i].name;
            return false;
        }
    }
    return bakeAtlas(atlas, fonts, error);
}

bool bakeAtlas(Atlas& atlas, const std::array<FontFile, 4>& fonts, std::string& error) {
    if (atlas.width < 4 || atlas.height < 4) {
        error = "UI font atlas overflow";
        return false;
    }
    const size_t texels = static_cast<size_t>(atlas.width) * static_cast<size_t>(atlas.height);
    atlas.pixels.assign(texels * 4, 0);
    std::vector<uint8_t> coverage(texels, 0);

    FT_Library library = nullptr;
    if (FT_Init_FreeType(&library) != 0) {
        error = "FreeType could not be started";
        return false;
    }
    struct LibraryGuard {
        FT_Library library;
        ~LibraryGuard() { FT_Done_FreeType(library); }
    } guard{library};

    std::string openError;
    FontSource regular(library, fonts[0], openError);
    FontSource semibold(library, fonts[1], openError);
    FontSource bold(library, fonts[2], openError);
    FontSource black(library, fonts[3], openError);
    if (!openError.empty()) {
        error = openError;
        return false;
    }

    Packer packer;
    const GlyphTarget target{atlas.width, atlas.height, &coverage, kMaxCellHeight, kMaxBlackBox};
    bakeFace(semibold, 15, target, packer, atlas.hudFaces[0]);
    bakeFace(bold, 15, target, packer, atlas.hudFaces[1]);
    bakeFace(black, 21, target, packer, atlas.hudFaces[2]);
    for (size_t i = 0; i < kGuiFaceSizes.size(); ++i) {
        bakeFace(regular, kGuiFaceSizes[i], target, packer, atlas.guiFaces[i]);
        bakeFace(bold, kGuiFaceSizes[i], target, packer, atlas.guiBoldFaces[i]);
    }

    coverageToTexels(coverage.data(), texels, atlas.pixels.data());
    for (int y = 0; y < 4; ++y) {
        for (int x = 0; x < 4; ++x) atlas.pixels[(static_cast<size_t>(y) * atlas.width + x) * 4 + 3] = 255;
    }
    atlas.whiteUv[0] = 2.0f / static_cast<float>(atlas.width);
    atlas.whiteUv[1] = 2.0f / static_cast<float>(atlas.height);

    if (packer.overflow) {
        error = "UI font atlas overflow";
        return false;
    }
    return true;
}

}  // namespace brivel::ui
