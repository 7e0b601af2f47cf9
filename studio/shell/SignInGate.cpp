#include "studio/shell/SignInGate.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include <imgui.h>

#include "studio/shell/Theme.h"

namespace studio {
namespace {

bool isTokenText(const char* text) {
    const std::size_t length = std::strlen(text);
    if (length == 0 || length > 4096) return false;
    for (std::size_t index = 0; index < length; ++index) {
        const auto byte = static_cast<unsigned char>(text[index]);
        if (byte <= 0x20 || byte >= 0x7f) return false;
    }
    return true;
}

}  // namespace

bool SignInGate::takeTokenFromEnvironment() {
    const char* value = std::getenv(kSessionTokenVariable);
    if (!value) return false;
    const bool taken = isTokenText(value);
    if (taken) session.sessionToken = value;
    ::unsetenv(kSessionTokenVariable);
    return taken;
}

void SignInGate::signOut() { session = StudioSession{}; }

void SignInGate::drawScreen() {
    const ImGuiViewport* viewport = ImGui::GetMainViewport();
    ImGui::SetNextWindowPos(viewport->WorkPos);
    ImGui::SetNextWindowSize(viewport->WorkSize);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 0.0f);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0.0f);
    constexpr ImGuiWindowFlags kFlags = ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove |
                                        ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoBringToFrontOnFocus;
    ImGui::Begin("##signin", nullptr, kFlags);
    ImGui::PopStyleVar(2);

    const char* const heading = "Brivel Studio";
    const char* const line = "Sign in to your Brivel account to build and publish games.";
    const char* const how =
        "Open the studio sign-in page of the Brivel website and follow its link, or start Brivel Studio with "
        "a session token in BRIVEL_STUDIO_SESSION_TOKEN.";
    ImFont* headingFont = ImGui::GetIO().Fonts->Fonts.Size > 2 ? ImGui::GetIO().Fonts->Fonts[2] : nullptr;
    const float width = std::min(ImGui::GetContentRegionAvail().x, 36 * ImGui::GetFontSize());
    const float left = (viewport->WorkSize.x - width) / 2;
    ImGui::SetCursorPos(ImVec2(left, viewport->WorkSize.y * 0.3f));
    if (headingFont) ImGui::PushFont(headingFont);
    ImGui::TextUnformatted(heading);
    if (headingFont) ImGui::PopFont();
    ImGui::SetCursorPosX(left);
    ImGui::Spacing();
    ImGui::SetCursorPosX(left);
    ImGui::TextUnformatted(line);
    ImGui::SetCursorPosX(left);
    ImGui::PushTextWrapPos(left + width);
    ui::caption(how);
    ImGui::PopTextWrapPos();
    ImGui::End();
}

}  // namespace studio
