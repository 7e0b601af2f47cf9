// The Toolbox window and its Objects, Models, Package and Materials tabs.
#include "studio/editing/Toolbox.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <exception>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include <imgui.h>
#include <nlohmann/json.hpp>

#include "classes/Sound.h"
#include "core/BasePart.h"
#include "core/DataModel.h"
#include "core/Enums.h"
#include "core/Instance.h"
#include "core/Value.h"
#include "render/AudioEngine.h"
#include "studio/editing/DragPayloads.h"
#include "studio/editing/model/Editor.h"
#include "studio/editing/terrain/TerrainMaterials.h"
#include "studio/shell/ClassIcons.h"
#include "studio/shell/DockLayout.h"
#include "studio/shell/FileDialog.h"
#include "studio/shell/IconWidgets.h"
#include "studio/shell/StudioContext.h"
#include "studio/shell/TextWidgets.h"
#include "studio/shell/Theme.h"
#include "studio/shell/base/Files.h"
#include "studio/shell/base/Folders.h"
#include "studio/shell/base/JsonNesting.h"
#include "studio/shell/base/OutputLog.h"
#include "studio/shell/base/Text.h"

namespace studio {
namespace {

const ImU32 kModelColour = IM_COL32(240, 160, 64, 255);
constexpr const char* kCornerWedgeId = "bvasset://meshes/CornerWedge.obj";

float nearest(float value) { return std::round(value); }

// A heading line with a separator under it.
void heading(const char* text) {
    ImGui::TextUnformatted(text);
    ImGui::Separator();
}

// A drag source on the item just drawn carrying `text` and its NUL.
void dragText(const char* type, const std::string& text, const std::string& tooltip) {
    if (ImGui::BeginDragDropSource()) {
        ImGui::SetDragDropPayload(type, text.c_str(), text.size() + 1, ImGuiCond_Always);
        ImGui::TextUnformatted(tooltip.c_str());
        ImGui::EndDragDropSource();
    }
}

nlohmann::json asDocumentList(nlohmann::json document) {
    if (document.is_array()) return document;
    nlohmann::json list = nlohmann::json::array();
    list.push_back(std::move(document));
    return list;
}

// Inserts subtree documents at the editor's insert point as the step `stepName`. Returns the
// inserted roots (none: the step is withdrawn).
std::vector<std::shared_ptr<brivel::Instance>> insertDocuments(Editor& editor, const nlohmann::json& document,
                                                               const std::string& stepName) {
    editor.beginChange(stepName);
    const auto workspace = editor.project.dataModel ? editor.project.dataModel->findService("Workspace") : nullptr;
    auto inserted = editor.insertSubtreeJson(asDocumentList(document), workspace, editor.insertPoint);
    if (inserted.empty()) {
        editor.cancelChange();
        return inserted;
    }
    editor.setSelection(inserted);
    editor.project.dirty = true;
    ++editor.project.changeCounter;
    return inserted;
}

}  // namespace

std::string packageFileKind(const std::string& path) {
    const std::string lower = toLower(path);
    const std::size_t slash = lower.find_last_of('/');
    const std::size_t dot = lower.find_last_of('.');
    const std::string ext = dot == std::string::npos || (slash != std::string::npos && dot < slash) ? std::string()
                                                                                                    : lower.substr(dot);
    if (ext == ".png" || ext == ".jpg" || ext == ".jpeg" || ext == ".bmp" || ext == ".tga") return "Texture";
    if (ext == ".obj" || ext == ".glb" || ext == ".gltf") return "Mesh";
    if (ext == ".wav" || ext == ".mp3" || ext == ".flac") return "Audio";
    if (ext == ".json") return startsWith(path, "models/") ? "Model" : "Data";
    return "File";
}

bool toolboxMatches(const std::string& name, const std::string& query) {
    if (query.empty()) return true;
    return toLower(name).find(toLower(query)) != std::string::npos;
}

Toolbox::Toolbox() = default;

Toolbox::~Toolbox() { releasePreviews(); }

void Toolbox::releasePreviews() {
    stopAudio();
    releaseTextures();
}

void Toolbox::selectAsset(const std::string& path) {
    selectedAsset = path;
    requestedTab = "Package";
}

void Toolbox::draw(StudioContext& ctx, bool* open) {
    if (!ui::beginPanel("Toolbox", open)) {
        ui::endPanel();
        return;
    }
    ImGui::SetNextItemWidth(-1);
    // Focusing would close an open popup (a modal among them): the focus is left as it is then.
    if (!requestedTab.empty() && !ui::anyPopupOpen()) ImGui::SetWindowFocus();
    char search[256] = {};
    searchText.copy(search, sizeof(search) - 1);
    if (ImGui::InputTextWithHint("##tbsearch", "Search objects, models, assets, materials", search, sizeof(search))) {
        searchText = search;
    }
    if (ImGui::BeginTabBar("toolbox", ImGuiTabBarFlags_FittingPolicyScroll)) {
        const auto tab = [this](const char* label) {
            const ImGuiTabItemFlags flags = requestedTab == label ? ImGuiTabItemFlags_SetSelected : 0;
            return ImGui::BeginTabItem(label, nullptr, flags);
        };
        if (tab("Objects")) {
            drawObjects(ctx);
            ImGui::EndTabItem();
        }
        if (tab("Models")) {
            drawModels(ctx);
            ImGui::EndTabItem();
        }
        if (tab("Package")) {
            drawPackageAssets(ctx);
            ImGui::EndTabItem();
        }
        if (tab("Platform")) {
            drawPlatform(ctx);
            ImGui::EndTabItem();
        }
        if (tab("Materials")) {
            drawMaterials(ctx);
            ImGui::EndTabItem();
        }
        ImGui::EndTabBar();
    }
    requestedTab.clear();
    ui::endPanel();
}

void Toolbox::drawObjects(StudioContext& ctx) {
    if (!ctx.editor) return;
    const float font = ImGui::GetFontSize();
    const float available = ImGui::GetContentRegionAvail().x;
    const float spacing = ImGui::GetStyle().ItemSpacing.x;
    const int columns = std::max(1, static_cast<int>((available + spacing) / (font * 6.2f + spacing)));
    const float width = std::floor((available - spacing * static_cast<float>(columns - 1)) / static_cast<float>(columns));
    const float height = font * 4.6f;
    const ui::Palette& palette = ui::palette();
    int shown = 0;
    for (const std::string& kind : Editor::insertableKinds()) {
        if (!toolboxMatches(kind, searchText)) continue;
        if (shown % columns != 0) ImGui::SameLine();
        ++shown;
        const ImVec2 topLeft = ImGui::GetCursorScreenPos();
        const bool pressed = ImGui::InvisibleButton(kind.c_str(), ImVec2(std::max(width, 1.0f), height));
        const bool hovered = ImGui::IsItemHovered();
        const bool held = ImGui::IsItemActive();
        ImDrawList* list = ImGui::GetWindowDrawList();
        const ImVec2 bottomRight(topLeft.x + width, topLeft.y + height);
        list->AddRectFilled(topLeft, bottomRight, held ? palette.accentSoft : hovered ? palette.surfaceHover : palette.surface,
                            6.0f);
        if (hovered) list->AddRect(topLeft, bottomRight, palette.accent, 6.0f, 0, 1.0f);
        const ui::IconStyle style = ui::classIcon(kind, false, false);
        const float size = nearest(height * 0.46f);
        ui::drawIcon(list, style.icon,
                     ImVec2(topLeft.x + nearest((width - size) * 0.5f), topLeft.y + nearest(height * 0.12f)), size,
                     style.color);
        const ImVec2 text = ImGui::CalcTextSize(kind.c_str());
        const ImVec2 at(topLeft.x + std::max((width - text.x) * 0.5f, 4.0f), topLeft.y + height - text.y - height * 0.1f);
        const ImVec4 clip(topLeft.x, topLeft.y, bottomRight.x, bottomRight.y);
        list->AddText(nullptr, 0.0f, at, ImGui::GetColorU32(ImGuiCol_Text), kind.c_str(), nullptr, 0.0f, &clip);
        if (hovered) ImGui::SetTooltip("Insert %s: click, or drag into the viewport / explorer", kind.c_str());
        dragText(kPayloadInsert, kind, "Insert " + kind);
        if (pressed) ctx.editor->insertObject(kind, nullptr, std::nullopt, true);
    }
}

void Toolbox::drawModels(StudioContext& ctx) {
    if (!ctx.editor) return;
    Editor& editor = *ctx.editor;
    heading("Built-in models");
    const std::filesystem::path folder = exeDirectory() / "studio" / "templates" / "models";
    std::error_code error;
    std::vector<std::filesystem::path> builtIn;
    for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        builtIn.push_back(it->path());
    }
    for (const std::filesystem::path& file : builtIn) {
        const std::string stem = file.stem().string();
        if (!toolboxMatches(stem, searchText)) continue;
        ui::icon(ui::Icon::Model, kModelColour);
        ImGui::SameLine(0, 6);
        if (!ImGui::Selectable((stem + "##builtin").c_str())) continue;
        try {
            std::string text;
            if (!readFile(file, text)) throw std::runtime_error("cannot read " + file.string());
            nlohmann::json document;
            std::string reason;
            if (!parseJsonWithin(text, kInstanceDocumentNesting, document, reason)) throw std::runtime_error(reason);
            const auto inserted = insertDocuments(editor, document, "Insert " + stem);
            bool wedge = false;
            // The roots count too: a model may be one MeshPart.
            for (const auto& root : inserted) {
                std::vector<std::shared_ptr<brivel::Instance>> subtree = root->getDescendants();
                subtree.push_back(root);
                for (const auto& instance : subtree) {
                    if (instance->className() != "MeshPart") continue;
                    const brivel::Value meshId = instance->getProperty("MeshId");
                    if (meshId.type() == brivel::ValueType::String && meshId.get<std::string>() == kCornerWedgeId) {
                        wedge = true;
                    }
                }
            }
            if (wedge) editor.ensureCornerWedgeMesh();
        } catch (const std::exception& failure) {
            OutputLog::get().error("Model " + stem + ": " + failure.what());
        }
    }

    heading("Models in this package");
    int listed = 0;
    for (const auto& [path, bytes] : *editor.project.files) {
        if (packageFileKind(path) != "Model" || !toolboxMatches(path, searchText)) continue;
        ui::icon(ui::Icon::Model, kModelColour);
        ImGui::SameLine(0, 6);
        ui::selectableText(path, "model" + std::to_string(listed++));
        dragText(kPayloadModel, path, "Insert " + path);
        if (ImGui::IsItemHovered() && ImGui::IsMouseDoubleClicked(ImGuiMouseButton_Left)) {
            try {
                const std::string copy = bytes;
                nlohmann::json document;
                std::string reason;
                if (parseJsonWithin(copy, kInstanceDocumentNesting, document, reason))
                    insertDocuments(editor, document, "Insert model");
            } catch (const std::exception&) {
                // A broken package model inserts nothing, quietly.
            }
            break;  // the insert may have changed the package's files
        }
    }
    if (listed == 0) ImGui::TextDisabled("Right-click an object in the Explorer > Save as Model in Package.");
}

void Toolbox::drawPackageAssets(StudioContext& ctx) {
    if (!ctx.editor) return;
    if (ui::iconTextButton("Import files...", ui::Icon::Plus, ImVec2(0, 0))) {
        StudioContext* context = &ctx;
        openFilesDialog({{"Supported assets", "*.png;*.jpg;*.jpeg;*.bmp;*.tga;*.obj;*.glb;*.gltf;*.wav;*.mp3;*.flac;*.json"},
                         {"All files", "*.*"}},
                        "Import assets into the package",
                        [this, context](std::vector<std::string> paths) { importFiles(*context, paths); });
    }
    ImGui::SameLine();
    ImGui::TextDisabled("Files are stored inside the .bvpk");
    const float share = selectedAsset.empty() ? 1.0f : 0.45f;
    ImGui::BeginChild("assets", ImVec2(0, ImGui::GetContentRegionAvail().y * share), true);
    const PackageFiles& files = *ctx.editor->project.files;
    int listed = 0;
    for (const char* group : {"Texture", "Mesh", "Audio", "Model", "Data", "File"}) {
        bool headed = false;
        const ui::IconStyle style = ui::assetIcon(group);
        for (const auto& [path, bytes] : files) {
            if (startsWith(path, "terrain/") || packageFileKind(path) != group || !toolboxMatches(path, searchText)) continue;
            if (!headed) {
                heading((std::string(group) + "s").c_str());
                headed = true;
            }
            ui::icon(style.icon, style.color);
            ImGui::SameLine(0, 6);
            if (ui::selectableText(path, "asset" + std::to_string(listed++), path == selectedAsset)) selectedAsset = path;
            dragText(std::strcmp(group, "Model") == 0 ? kPayloadModel : kPayloadAsset, path, path);
        }
    }
    ImGui::EndChild();
    // A copy: the preview's actions may clear the selection.
    if (!selectedAsset.empty()) drawPreview(ctx, std::string(selectedAsset));
}

void Toolbox::drawMaterials(StudioContext& ctx) {
    const brivel::EnumType* material = brivel::Enums::find("Material");
    if (!material || !ctx.editor) return;
    ImGui::TextDisabled("Click to apply to the selection, or drag onto a part.");
    for (const brivel::EnumItemInfo& item : material->items) {
        if (item.name == "Air" || !toolboxMatches(item.name, searchText)) continue;
        const brivel::Color3 colour = terrainMaterialColor(static_cast<std::uint16_t>(item.value));
        ImGui::ColorButton(("##m" + item.name).c_str(),
                           ImVec4(static_cast<float>(colour.r), static_cast<float>(colour.g),
                                  static_cast<float>(colour.b), 1.0f),
                           ImGuiColorEditFlags_NoTooltip, ImVec2(16, 16));
        ImGui::SameLine();
        if (ImGui::Selectable(item.name.c_str())) {
            Editor& editor = *ctx.editor;
            const auto parts = editor.selectedParts();
            if (parts.empty()) {
                OutputLog::get().add(OutputLevel::Warning, "Studio", "Select parts to apply a material");
            } else {
                editor.beginChange("Material " + item.name);
                for (brivel::BasePart* part : parts) {
                    std::string ignored;
                    editor.setProperty(part->shared_from_this(), "Material",
                                       brivel::Value(brivel::EnumValue{material, item.value}), ignored);
                }
            }
        }
        if (ImGui::BeginDragDropSource()) {
            const std::int32_t value = item.value;
            ImGui::SetDragDropPayload(kPayloadMaterial, &value, sizeof(value), ImGuiCond_Always);
            ImGui::Text("Material %s", item.name.c_str());
            ImGui::EndDragDropSource();
        }
    }
}

}  // namespace studio
