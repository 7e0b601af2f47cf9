#include "studio/shell/StudioFonts.h"

#include <cmath>
#include <cstring>
#include <string>

#include <imgui.h>

#include "studio/shell/base/Files.h"
#include "studio/shell/base/Folders.h"

namespace studio::ui {
namespace {

constexpr ImWchar kGlyphRanges[] = {0x0020, 0x00FF, 0x2010, 0x205E, 0x2190, 0x21FF, 0x25A0, 0x25FF, 0};

// The font from the first folder that holds the file, or null. Read here rather than by Dear
// ImGui, whose loader treats a missing file as a programming error.
ImFont* addFontFile(ImFontAtlas& atlas, const char* file, float size, const std::vector<std::filesystem::path>& folders) {
    for (const std::filesystem::path& folder : folders) {
        std::string bytes;
        if (!readFile(folder / file, bytes) || bytes.size() < 12) continue;
        // The atlas owns and frees the copy.
        void* data = ImGui::MemAlloc(bytes.size());
        std::memcpy(data, bytes.data(), bytes.size());
        ImFontConfig config;
        config.OversampleH = 2;
        return atlas.AddFontFromMemoryTTF(data, static_cast<int>(bytes.size()), size, &config, kGlyphRanges);
    }
    return nullptr;
}

ImFont* addBuiltInFont(ImFontAtlas& atlas, float size) {
    ImFontConfig config;
    config.SizePixels = size;
    config.OversampleH = 2;
    return atlas.AddFontDefault(&config);
}

}  // namespace

int fontBaseSize(float scale) { return static_cast<int>(std::round(15.0f * scale)); }

void addStudioFonts(ImFontAtlas& atlas, float scale, const std::vector<std::filesystem::path>& folders) {
    const float base = static_cast<float>(fontBaseSize(scale));
    if (!addFontFile(atlas, "DejaVuSans.ttf", base + 1, folders)) addBuiltInFont(atlas, base + 1);
    if (!addFontFile(atlas, "DejaVuSansMono.ttf", base, folders)) addBuiltInFont(atlas, base);
    const float heading = std::round(1.6f * base);
    if (!addFontFile(atlas, "DejaVuSans-Bold.ttf", heading, folders) &&
        !addFontFile(atlas, "DejaVuSans.ttf", heading, folders))
        addBuiltInFont(atlas, heading);
}

std::vector<std::filesystem::path> studioFontFolders() {
    return {exeDirectory() / "fonts", "/usr/share/fonts/truetype/dejavu"};
}

}  // namespace studio::ui
