// The viewport's play view (a running play test in place of the edit view) and its preview of the
// StarterGui screen GUIs over the edit view.
#include <cstdint>
#include <memory>
#include <string>

#include <imgui.h>

#include "core/DataModel.h"
#include "gui/Atlas.h"
#include "gui/GuiSystem.h"
#include "gui/UiDrawList.h"
#include "render/Renderer.h"
#include "studio/editing/Viewport.h"
#include "studio/editing/model/Editor.h"
#include "studio/projects/play/OverlayTextures.h"
#include "studio/projects/play/PlayRuntime.h"
#include "studio/shell/StudioContext.h"
#include "studio/shell/Theme.h"
#include "studio/shell/base/OutputLog.h"

namespace studio {

namespace {

constexpr std::uint32_t kPillColour = 0x96000000u;
constexpr std::uint32_t kPillTextColour = 0xe6ffffffu;
constexpr std::uint32_t kPauseVeilColour = 0x46000000u;
constexpr int kGuiAtlasWidth = 2048;
constexpr int kGuiAtlasHeight = 1024;

ImTextureID textureId(unsigned int texture) {
    return reinterpret_cast<ImTextureID>(static_cast<std::intptr_t>(texture));
}

}  // namespace

void Viewport::drawPlay(StudioContext& context, float dt) {
    PlayRuntime& runtime = *context.playRuntime;
    const float x = imagePos.x;
    const float y = imagePos.y;
    const ImVec2 min(x, y);
    const ImVec2 max(x + imageSize.x, y + imageSize.y);
    const int width = static_cast<int>(imageSize.x);
    const int height = static_cast<int>(imageSize.y);

    // 1. The play test renders with its own asset store through the same renderer.
    if (!playAssetsReleased) {
        if (renderer) renderer->releaseCachedAssets();
        playAssetsReleased = true;
    }

    // 2.-4.
    ImGui::InvisibleButton("##playview", ImVec2(imageSize.x, imageSize.y),
                           ImGuiButtonFlags_MouseButtonLeft | ImGuiButtonFlags_MouseButtonRight |
                               ImGuiButtonFlags_MouseButtonMiddle);
    if (runtime.wantsHiddenCursor() && ImGui::IsItemHovered()) ImGui::SetMouseCursor(ImGuiMouseCursor_None);
    const bool focused = ImGui::IsWindowFocused(ImGuiFocusedFlags_ChildWindows);
    runtime.setFocus(focused);

    // 5.-6. GL's rows run bottom up, as in the edit view.
    ImDrawList* list = ImGui::GetWindowDrawList();
    runtime.setViewportRect(x, y, imageSize.x, imageSize.y);
    if (renderer) {
        runtime.frame(*renderer, width, height, dt);
        if (const unsigned int texture = renderer->frameShaderResource()) {
            list->AddImage(textureId(texture), min, max, ImVec2(0, 1), ImVec2(1, 0), 0xffffffffu);
        }
    }

    // 7.
    runtime.drawUi(list, x, y, width, height, dt, device());

    // 8. The status pill.
    const bool paused = runtime.state == PlayState::Paused;
    const char* text = paused    ? "Paused  -  F6 resumes, Shift+F5 stops"
                       : focused ? "Playing  -  Shift+F5 stops"
                                 : "Playing  -  click the game to control it";
    const ImVec2 textSize = ImGui::CalcTextSize(text);
    const float left = x + (imageSize.x - textSize.x) / 2 - 12;
    const float top = y + 8;
    const float right = left + textSize.x + 24;
    const float bottom = top + textSize.y + 8;
    const ui::Palette& colours = ui::palette();
    list->AddRectFilled(ImVec2(left, top), ImVec2(right, bottom), kPillColour, (bottom - top) / 2);
    list->AddCircleFilled(ImVec2(left + 8, (top + bottom) / 2), 3.5f, paused ? colours.warning : colours.play);
    list->AddText(ImVec2(left + 16, top + 4), kPillTextColour, text);

    // 9.-10.
    if (focused) list->AddRect(min, max, colours.play, 0, 0, 2);
    if (paused) list->AddRectFilled(min, max, kPauseVeilColour);
}

void Viewport::drawGuiPreview(StudioContext& context, ImDrawList* list) {
    const std::shared_ptr<brivel::DataModel>& model = context.editor->project.dataModel;
    if (!model) return;
    // 1. A new data model gets a fresh preview.
    if (guiModel.lock() != model) {
        guiSystem.reset();
        guiFailed = false;
        guiModel = model;
    }
    // 2.
    if (!guiSystem) {
        if (guiFailed) return;
        // Baking the font atlas takes a tenth of a second, and undo replaces the data model, so
        // one atlas (of the size GuiSystem::init bakes) serves the previews of every data model.
        std::string error;
        if (!guiAtlas) {
            auto baked = std::make_shared<brivel::ui::Atlas>();
            baked->width = kGuiAtlasWidth;
            baked->height = kGuiAtlasHeight;
            if (!brivel::ui::bakeAtlas(*baked, error)) {
                guiFailed = true;
                OutputLog::get().add(OutputLevel::Warning, "Studio", "GUI preview unavailable: " + error);
                return;
            }
            guiAtlas = std::move(baked);
        }
        guiSystem = std::make_unique<brivel::GuiSystem>(*model, brivel::GuiSystem::Source::StarterGui);
        guiSystem->shareAtlas(guiAtlas);
        guiList = std::make_unique<brivel::UiDrawList>();
        guiTextures = std::make_unique<ui::OverlayTextures>();
    }
    // 3. Images load through the viewport's asset store while the list is built.
    brivel::AssetStore* const previous = model->assetStore;
    model->assetStore = assets.get();
    guiList->clear();
    guiSystem->build(static_cast<int>(imageSize.x), static_cast<int>(imageSize.y), 0.0, *guiList);
    model->assetStore = previous;
    guiTextures->draw(list, *guiList, imagePos.x, imagePos.y, imageSize.x, imageSize.y, device());
}

}  // namespace studio
