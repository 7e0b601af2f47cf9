// The properties panel's sections that edit data other than reflected properties: the attributes
// of one instance (undo steps) and the game settings of the project (not undo steps).
#include <cfloat>
#include <cstdint>
#include <exception>
#include <map>
#include <optional>
#include <string>

#include <imgui.h>
#include <imgui_internal.h>
#include <imgui_stdlib.h>

#include "core/Instance.h"
#include "core/Value.h"
#include "studio/editing/PropertiesPanel.h"
#include "studio/editing/model/Editor.h"
#include "studio/projects/ProjectMeta.h"
#include "studio/shell/StudioContext.h"
#include "studio/shell/base/OutputLog.h"
#include "studio/shell/base/Text.h"

namespace studio {
namespace {

void markChanged(Project& project) {
    project.dirty = true;
    ++project.changeCounter;
}

// Stores an attribute; the engine's refusal (only instances and tables, which this panel never
// makes) goes to the output log.
void storeAttribute(brivel::Instance& instance, const std::string& name, const brivel::Value& value) {
    try {
        instance.setAttribute(name, value);
    } catch (const std::exception& error) {
        OutputLog::get().add(OutputLevel::Error, "Studio", instance.getFullName() + ": " + error.what());
    }
}

}  // namespace

void PropertiesPanel::drawAttributes(StudioContext& context, const std::shared_ptr<brivel::Instance>& instance) {
    if (!ImGui::CollapsingHeader("Attributes", ImGuiTreeNodeFlags_DefaultOpen)) return;
    Project& project = context.editor->project;

    std::string removal;
    bool removalMarked = false;
    if (ImGui::BeginTable("attrs", 3, ImGuiTableFlags_Resizable | ImGuiTableFlags_BordersInnerV)) {
        ImGui::TableSetupColumn("Name", ImGuiTableColumnFlags_WidthStretch, 0.4f);
        ImGui::TableSetupColumn("Value", ImGuiTableColumnFlags_WidthStretch, 0.6f);
        ImGui::TableSetupColumn("", ImGuiTableColumnFlags_WidthFixed, 22.0f);
        // A copy, so that edits made while drawing cannot disturb the walk.
        const auto attributes = instance->attributes;
        for (const auto& [name, value] : attributes) {
            ImGui::TableNextRow();
            ImGui::TableSetColumnIndex(0);
            ImGui::AlignTextToFramePadding();
            ImGui::TextUnformatted(name.c_str());
            ImGui::TableSetColumnIndex(1);
            ImGui::PushID(name.c_str());
            const std::string change = "Change attribute " + name;
            ImGui::SetNextItemWidth(-FLT_MIN);
            std::optional<brivel::Value> edited;
            if (value.type() == brivel::ValueType::Number) {
                noteRow(name, PropertyWidget::Number, false, true);
                double number = value.asNumber();
                const bool changed =
                    ImGui::DragScalar("##a", ImGuiDataType_Double, &number, 0.1f, nullptr, nullptr, "%.6f");
                trackEdit(context, change, changed);
                if (changed) edited = brivel::Value(number);
            } else if (value.type() == brivel::ValueType::Boolean) {
                noteRow(name, PropertyWidget::Checkbox, false, true);
                bool checked = value.asBool();
                const bool changed = ImGui::Checkbox("##a", &checked);
                trackEdit(context, change, changed);
                if (changed) edited = brivel::Value(checked);
            } else {
                noteRow(name, PropertyWidget::Text, false, true);
                std::string text = value.asString();
                const bool changed = ImGui::InputText("##a", &text);
                trackEdit(context, change, changed);
                if (changed) edited = brivel::Value(text);
            }
            if (edited) {
                storeAttribute(*instance, name, *edited);
                markChanged(project);
            }
            ImGui::TableSetColumnIndex(2);
            shown_.back().buttonX = ImGui::GetCursorScreenPos().x + ImGui::GetFrameHeight() * 0.5f;
            if (ImGui::SmallButton("x")) {
                removal = name;
                removalMarked = true;
            }
            ImGui::PopID();
        }
        ImGui::EndTable();
    }
    if (removalMarked) {
        context.editor->beginChange("Remove attribute " + removal);
        storeAttribute(*instance, removal, brivel::Value());
        markChanged(project);
    }

    ImGui::SetNextItemWidth(120);
    ImGui::InputTextWithHint("##newattr", "New attribute", &newAttributeName);
    ImGui::SameLine();
    ImGui::SetNextItemWidth(80);
    ImGui::Combo("##type", &newAttributeType, "number\0string\0boolean\0");
    ImGui::SameLine();
    noteRow("", PropertyWidget::ReadOnlyText, false, true);
    const bool add = ImGui::Button("Add");
    Row& addRow = shown_.back();
    addRow.maxX = ImGui::GetItemRectMax().x;
    if (add && !newAttributeName.empty()) {
        brivel::Value initial;
        switch (newAttributeType) {
        case 1: initial = brivel::Value(std::string()); break;
        case 2: initial = brivel::Value(false); break;
        default: initial = brivel::Value(0.0); break;
        }
        context.editor->beginChange("Add attribute " + newAttributeName);
        storeAttribute(*instance, newAttributeName, initial);
        markChanged(project);
        newAttributeName.clear();
    }
}

void PropertiesPanel::drawGameSettings(StudioContext& context) {
    Project& project = context.editor->project;
    ProjectMeta& meta = project.meta;
    ImGui::TextDisabled("Nothing selected: game settings");

    ImGui::TextUnformatted("Game");
    ImGui::Separator();
    bool changed = false;
    changed |= ImGui::InputText("Name", &meta.name);
    ImGui::TextUnformatted("Description");
    changed |= ImGui::InputTextMultiline("##description", &meta.description, ImVec2(-FLT_MIN, 60));
    const bool dedicated = meta.serverMode == "dedicated";
    if (ImGui::BeginCombo("Server mode", dedicated ? "dedicated" : "singleplayer")) {
        for (const char* mode : {"singleplayer", "dedicated"}) {
            if (ImGui::Selectable(mode, (mode[0] == 'd') == dedicated)) {
                meta.serverMode = mode;
                changed = true;
            }
        }
        ImGui::EndCombo();
    }
    int maxPlayers = meta.maxPlayers;
    // Typed values (Ctrl+click) are clamped too: the range is what the game's checks accept.
    if (ImGui::SliderInt("Max players", &maxPlayers, kMinPlayers, kMaxPlayers, "%d", ImGuiSliderFlags_AlwaysClamp)) {
        meta.maxPlayers = maxPlayers;
        changed = true;
    }
    int walkSpeed = meta.maxWalkSpeed;
    if (ImGui::DragInt("Max walk speed", &walkSpeed, 0.5f, 0, kMaxWalkSpeedLimit,
                       walkSpeed == 0 ? "from StarterPlayer" : "%d studs/s", ImGuiSliderFlags_AlwaysClamp)) {
        meta.maxWalkSpeed = walkSpeed;
        changed = true;
    }
    if (ImGui::IsItemHovered() && GImGui->HoveredIdTimer >= 0.5f) {
        ImGui::SetTooltip("The highest Humanoid.WalkSpeed your scripts ever set. Game servers use it to reject\n"
                          "impossible movement. Effective value: %d studs/s (StarterPlayer.CharacterWalkSpeed or "
                          "this, whichever is higher).",
                          project.effectiveMaxWalkSpeed());
    }
    if (changed) markChanged(project);

    ImGui::Spacing();
    ImGui::TextUnformatted("Project");
    ImGui::Separator();
    ImGui::Text("Project ID   %s", meta.projectId.c_str());
    ImGui::Text("Created      %s", meta.createdAt.c_str());
    ImGui::Text("Modified     %s", meta.modifiedAt.empty() ? "(not saved)" : meta.modifiedAt.c_str());
    ImGui::Text("Game ID      %s", meta.gameId == 0 ? "(not published)" : std::to_string(meta.gameId).c_str());
    if (meta.publishedVersion != 0) ImGui::Text("Version      %lld", static_cast<long long>(meta.publishedVersion));
    std::uint64_t bytes = 0;
    std::size_t count = 0;
    if (project.files) {
        count = project.files->size();
        for (const auto& entry : *project.files) bytes += entry.second.size();
    }
    ImGui::Text("Package      %d files, %s", static_cast<int>(count), formatBytes(bytes).c_str());
}

}  // namespace studio
