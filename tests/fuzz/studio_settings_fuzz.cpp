// The studio's own files that a user or another program may have changed: settings.json and
// layout.ini. The first byte picks which. Settings read from any text write out as text that
// reads back to the same settings; layout.ini goes through Dear ImGui's reader with the layout's
// entry handler attached, and is written out again.
#include <cstddef>
#include <cstdint>
#include <string>

#include <imgui.h>

#include "studio/shell/DockLayout.h"
#include "studio/shell/base/Settings.h"

namespace {

void readSettings(const std::string& text) {
    studio::Settings settings;
    settings.loadFromText(text);
    const std::string written = settings.toText();
    studio::Settings again;
    again.loadFromText(written);
    if (again.toText() != written) __builtin_trap();
}

void readLayout(const std::string& text) {
    static ImGuiContext* context = [] {
        ImGuiContext* made = ImGui::CreateContext();
        ImGui::GetIO().IniFilename = nullptr;
        return made;
    }();
    ImGui::SetCurrentContext(context);
    studio::ui::DockLayout layout;
    layout.attach();
    ImGui::LoadIniSettingsFromMemory(text.data(), text.size());
    std::size_t size = 0;
    const char* written = ImGui::SaveIniSettingsToMemory(&size);
    if (!written) __builtin_trap();
    for (int region = 0; region < 5; ++region) {
        (void)layout.frontTab(static_cast<studio::ui::DockRegion>(region));
    }
    if (!(layout.ratios.left >= 0 && layout.ratios.left <= 1)) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
    if (data[0] & 1) readLayout(text);
    else readSettings(text);
    return 0;
}
