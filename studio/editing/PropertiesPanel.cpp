#include "studio/editing/PropertiesPanel.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <exception>
#include <optional>
#include <set>

#include <imgui.h>
#include <imgui_internal.h>
#include <imgui_stdlib.h>

#include "core/BrickColor.h"
#include "core/ClassRegistry.h"
#include "core/DataModel.h"
#include "core/Enums.h"
#include "core/Instance.h"
#include "core/Value.h"
#include "studio/editing/ExplorerPanel.h"
#include "studio/editing/model/Editor.h"
#include "studio/editing/terrain/TerrainBaker.h"
#include "studio/online/api/Validator.h"
#include "studio/shell/OutputFilter.h"
#include "studio/shell/DockLayout.h"
#include "studio/shell/StudioContext.h"
#include "studio/shell/TextWidgets.h"
#include "studio/shell/base/OutputLog.h"
#include "studio/shell/base/Text.h"

namespace studio {
namespace {

using InstancePtr = std::shared_ptr<brivel::Instance>;

const ImVec4 kGroupColour(0.55f, 0.75f, 1.0f, 1.0f);
const ImVec4 kErrorColour(1.0f, 0.4f, 0.4f, 1.0f);
const ImVec4 kWarningColour(1.0f, 0.8f, 0.3f, 1.0f);
constexpr float kContentButtonWidth = 28.0f;
constexpr std::size_t kMaxReferenceCandidates = 400;
constexpr double kRadiansPerDegree = 3.14159265358979323846 / 180.0;

// A property's value read through its record, sparing the name lookup for instances of a class
// already seen. Throws what the getter throws.
class PropertyReader {
public:
    explicit PropertyReader(const std::string& name) : name_(name) {}

    brivel::Value read(const brivel::Instance& instance) {
        const brivel::ClassInfo* cls = &instance.classInfo();
        if (cls != class_) {
            class_ = cls;
            info_ = cls->findProperty(name_);
        }
        if (!info_) return instance.getProperty(name_);  // throws the engine's own error
        return info_->getter(instance);
    }

private:
    const std::string& name_;
    const brivel::ClassInfo* class_ = nullptr;
    const brivel::PropertyInfo* info_ = nullptr;
};

// The last item has been hovered for a short while.
bool hoveredAWhile() { return ImGui::IsItemHovered() && GImGui->HoveredIdTimer >= 0.5f; }

// The workspace's current camera is the edit view's own, which saves leave out: a camera of the
// place made current there would be left out of the save and moved by the view.
const std::set<std::string>& hiddenNames() {
    static const std::set<std::string> names{"Parent",   "ClassName",
                                             "Name",     "Source",
                                             "Velocity", "Disabled",
                                             "LocalTransparencyModifier", "BrickColor",
                                             "CurrentCamera"};
    return names;
}

}  // namespace

bool hiddenProperty(const std::string& name) { return hiddenNames().count(name) != 0; }

const char* groupOf(const std::string& name) {
    static const std::set<std::string> transform{"Position", "Orientation", "Rotation",     "Size",
                                                 "CFrame",   "Pivot",       "WorldPivot",   "Focus",
                                                 "C0",       "C1",          "AnchorPoint",  "AutomaticSize",
                                                 "LayoutOrder", "ZIndex"};
    static const std::set<std::string> appearance{
        "Color",           "BrickColor",   "Material",       "Transparency",     "Reflectance",
        "CastShadow",      "Brightness",   "Range",          "Shadows",          "TextureID",
        "MeshId",          "BackgroundColor3", "BackgroundTransparency", "BorderColor3", "BorderSizePixel",
        "Visible",         "Image",        "ImageColor3",    "ImageTransparency", "ScaleType",
        "ImageRectOffset", "ImageRectSize", "CornerRadius",  "Thickness",        "ClipsDescendants"};
    static const std::set<std::string> text{"Text",          "TextColor3",       "TextSize",
                                            "TextTransparency", "TextXAlignment", "TextYAlignment",
                                            "TextWrapped",   "TextScaled",       "Font",
                                            "TextStrokeColor3", "TextStrokeTransparency", "LineHeight",
                                            "PlaceholderText", "PlaceholderColor3", "ClearTextOnFocus",
                                            "TextEditable",  "MultiLine"};
    static const std::set<std::string> behavior{"Anchored", "CanCollide", "CanTouch",  "CanQuery",  "Massless",
                                                "Locked",   "Archivable", "Enabled",   "RunContext"};
    if (transform.count(name)) return "Transform";
    if (appearance.count(name)) return "Appearance";
    if (text.count(name)) return "Text";
    if (behavior.count(name)) return "Behavior";
    return "Data";
}

bool isContentIdProperty(const std::string& name) {
    return endsWith(name, "Id") || endsWith(name, "ID") || name == "Image";
}

PropertyWidget propertyWidget(const brivel::PropertyInfo& property, const brivel::Value& value) {
    (void)value;
    switch (property.type) {
    case brivel::ValueType::Boolean: return PropertyWidget::Checkbox;
    case brivel::ValueType::Number: return PropertyWidget::Number;
    case brivel::ValueType::String:
        return isContentIdProperty(property.name) ? PropertyWidget::ContentId : PropertyWidget::Text;
    case brivel::ValueType::Vector2: return PropertyWidget::Vector2;
    case brivel::ValueType::Vector3: return PropertyWidget::Vector3;
    case brivel::ValueType::CFrame: return PropertyWidget::CFrame;
    case brivel::ValueType::Color3: return PropertyWidget::Color;
    case brivel::ValueType::EnumItem: return PropertyWidget::EnumCombo;
    case brivel::ValueType::Instance: return PropertyWidget::Reference;
    case brivel::ValueType::BrickColor: return PropertyWidget::BrickColorCombo;
    case brivel::ValueType::UDim: return PropertyWidget::UDim;
    case brivel::ValueType::UDim2: return PropertyWidget::UDim2;
    default: return PropertyWidget::ReadOnlyText;
    }
}

std::vector<std::string> packageFilesWithExt(const PackageFiles& files, const char* const* extensions,
                                             std::size_t count) {
    std::vector<std::string> out;
    for (const auto& entry : files) {
        const std::string& path = entry.first;
        if (startsWith(path, "terrain/")) continue;
        const std::size_t slash = path.rfind('/');
        const std::size_t dot = path.rfind('.');
        if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) continue;
        const std::string extension = toLower(path.substr(dot));
        for (std::size_t i = 0; i < count; ++i) {
            if (extension == extensions[i]) {
                out.push_back(path);
                break;
            }
        }
    }
    return out;
}

void PropertiesPanel::noteRow(const std::string& name, PropertyWidget widget, bool mixed, bool attribute) {
    Row row;
    row.name = name;
    row.widget = widget;
    row.mixed = mixed;
    row.attribute = attribute;
    const ImVec2 min = ImGui::GetCursorScreenPos();
    row.minX = min.x;
    row.minY = min.y;
    row.maxX = min.x + ImGui::GetContentRegionAvail().x;
    row.maxY = min.y + ImGui::GetFrameHeight();
    shown_.push_back(std::move(row));
}

void PropertiesPanel::beginStep(StudioContext& context, const std::string& changeName) {
    Editor& editor = *context.editor;
    editStep_ = editor.beginChange(changeName);
    editModel_ = editor.project.dataModel;
    editSelection_ = editor.selectionRevision;
}

void PropertiesPanel::trackEdit(StudioContext& context, const std::string& changeName, bool changed) {
    if (ImGui::IsItemActivated() && !editActive) {
        beginStep(context, changeName);
        editActive = true;
        editChanged = false;
    }
    if (changed) editChanged = true;
    if (ImGui::IsItemDeactivated() && editActive) {
        Editor& editor = *context.editor;
        // Withdraw only the step this interaction opened, never one that took its place.
        if (!editChanged) editor.withdrawChange(editStep_);
        editActive = false;
    }
}

void PropertiesPanel::endStaleEdit(StudioContext& context) {
    if (!editActive) return;
    Editor& editor = *context.editor;
    const bool sameModel = editModel_.lock() == editor.project.dataModel && editor.project.dataModel;
    if (sameModel && editor.selectionRevision == editSelection_) return;
    // Undo or redo replaced the model (the step is no longer ours to withdraw), or the selection
    // the widget edits went away: end the interaction so no later frame applies it elsewhere.
    if (sameModel && !editChanged) editor.withdrawChange(editStep_);
    editActive = false;
    editChanged = false;
    ImGuiContext& g = *GImGui;
    if (g.ActiveId != 0 && g.ActiveIdWindow && g.ActiveIdWindow->RootWindow == ImGui::GetCurrentWindow()->RootWindow) {
        ImGui::ClearActiveID();
    }
}

void PropertiesPanel::applyToAll(StudioContext& context, const std::string& property, const brivel::Value& value,
                                 const std::vector<InstancePtr>& instances) {
    for (const InstancePtr& instance : instances) {
        std::string error;
        if (!context.editor->setProperty(instance, property, value, error)) {
            OutputLog::get().add(OutputLevel::Error, "Studio", instance->getFullName() + "." + property + ": " + error);
        }
    }
}

void PropertiesPanel::draw(StudioContext& context, bool* open) {
    shown_.clear();
    if (!ui::beginPanel("Properties", open)) {
        ui::endPanel();
        return;
    }
    Editor* editor = context.editor;
    if (!editor || !editor->project.dataModel) {
        ui::endPanel();
        return;
    }
    endStaleEdit(context);

    const std::vector<InstancePtr> selection = editor->selection();
    if (selection.empty()) {
        drawGameSettings(context);
        ui::endPanel();
        return;
    }
    const InstancePtr& primary = selection.back();
    const bool single = selection.size() == 1;

    ExplorerPanel::classBadge(*primary);
    ImGui::SameLine();
    if (single) {
        ImGui::Text("%s  (%s)", primary->Name.c_str(), primary->className().c_str());
    } else {
        ImGui::Text("%d objects selected", static_cast<int>(selection.size()));
    }
    ImGui::SetNextItemWidth(-FLT_MIN);
    ImGui::InputTextWithHint("##psearch", "Filter properties", &filter);

    if (ImGui::BeginTable("props", 2,
                          ImGuiTableFlags_Resizable | ImGuiTableFlags_RowBg | ImGuiTableFlags_BordersInnerV)) {
        ImGui::TableSetupColumn("Property", ImGuiTableColumnFlags_WidthStretch, 0.38f);
        ImGui::TableSetupColumn("Value", ImGuiTableColumnFlags_WidthStretch, 0.62f);

        // Fixed rows, whatever the filter says.
        ImGui::TableNextRow();
        ImGui::TableSetColumnIndex(0);
        ImGui::AlignTextToFramePadding();
        ImGui::TextUnformatted("Name");
        ImGui::TableSetColumnIndex(1);
        if (single && primary->classInfo().isService) {
            ImGui::TextDisabled("%s", primary->Name.c_str());
        } else if (single) {
            std::string name = primary->Name;
            ImGui::SetNextItemWidth(-FLT_MIN);
            if (ImGui::InputText("##name", &name, ImGuiInputTextFlags_EnterReturnsTrue) && !name.empty()) {
                editor->rename(primary, name);
            }
        } else {
            ImGui::TextDisabled("(multiple)");
        }
        ImGui::TableNextRow();
        ImGui::TableSetColumnIndex(0);
        ImGui::TextDisabled("ClassName");
        ImGui::TableSetColumnIndex(1);
        ImGui::TextDisabled("%s", primary->className().c_str());
        ImGui::TableNextRow();
        ImGui::TableSetColumnIndex(0);
        ImGui::TextDisabled("Parent");
        ImGui::TableSetColumnIndex(1);
        const InstancePtr parent = primary->parent();
        ImGui::TextDisabled("%s", parent ? parent->getFullName().c_str() : "nil");

        // The common properties, grouped.
        std::vector<const brivel::ClassInfo*> classes;
        for (const InstancePtr& instance : selection) {
            const brivel::ClassInfo* cls = &instance->classInfo();
            if (std::find(classes.begin(), classes.end(), cls) == classes.end()) classes.push_back(cls);
        }
        std::vector<const brivel::PropertyInfo*> properties;
        primary->classInfo().collectProperties(properties);
        const std::string lowered = toLower(filter);
        static const char* const kGroups[] = {"Appearance", "Text", "Transform", "Behavior", "Data"};
        std::vector<const brivel::PropertyInfo*> grouped[5];
        for (const brivel::PropertyInfo* property : properties) {
            if (hiddenProperty(property->name) || property->type == brivel::ValueType::Table) continue;
            if (!lowered.empty() && toLower(property->name).find(lowered) == std::string::npos) continue;
            const bool common = std::all_of(classes.begin(), classes.end(), [&](const brivel::ClassInfo* cls) {
                return cls->findProperty(property->name) != nullptr;
            });
            if (!common) continue;
            const std::string group = groupOf(property->name);
            for (int g = 0; g < 5; ++g) {
                if (group == kGroups[g]) grouped[g].push_back(property);
            }
        }
        for (int g = 0; g < 5; ++g) {
            if (grouped[g].empty()) continue;
            ImGui::TableNextRow(ImGuiTableRowFlags_Headers);
            ImGui::TableSetColumnIndex(0);
            ImGui::TextColored(kGroupColour, "%s", kGroups[g]);
            for (const brivel::PropertyInfo* property : grouped[g]) drawProperty(context, *property, selection);
        }
        ImGui::EndTable();
    }

    if (single && primary->classInfo().isA("LuaSourceContainer")) {
        ImGui::Spacing();
        if (ImGui::Button("Open Script", ImVec2(ImGui::GetContentRegionAvail().x - 1, 0))) {
            editor->openScript(primary, 0);
        }
        drawRunNote(*primary);
    }
    if (single) drawAttributes(context, primary);
    ui::endPanel();
}

void PropertiesPanel::drawRunNote(const brivel::Instance& script) {
    const std::string note = Validator::scriptRunNote(script);
    if (!note.empty()) {
        ImGui::TextColored(kWarningColour, "Will not run: %s", note.c_str());
        return;
    }
    if (script.className() == "ModuleScript") {
        ImGui::TextDisabled("Runs in the context of the script that requires it");
        return;
    }
    bool client = script.className() == "LocalScript";
    if (!client && script.classInfo().findProperty("RunContext")) {
        try {
            client = script.getProperty("RunContext").asNumber() == 2;
        } catch (const std::exception&) {
        }
    }
    ImGui::TextDisabled("Runs in the %s context", client ? "client" : "server");
}

bool PropertiesPanel::drawProperty(StudioContext& context, const brivel::PropertyInfo& property,
                                   const std::vector<InstancePtr>& selection) {
    if (selection.empty()) return false;
    const std::string& name = property.name;
    PropertyReader reader(name);
    brivel::Value value;
    try {
        value = reader.read(*selection.front());
    } catch (const std::exception&) {
        return false;
    }
    bool mixed = false;
    for (std::size_t i = 1; i < selection.size() && !mixed; ++i) {
        try {
            mixed = !(reader.read(*selection[i]) == value);
        } catch (const std::exception&) {
            // A value that cannot be read counts as equal.
        }
    }
    const std::string change = "Change " + name;
    const bool writable = static_cast<bool>(property.setter);

    ImGui::TableNextRow();
    ImGui::TableSetColumnIndex(0);
    ImGui::AlignTextToFramePadding();
    if (writable) {
        ImGui::TextUnformatted(name.c_str());
    } else {
        ImGui::TextDisabled("%s", name.c_str());
    }
    if (mixed && ImGui::IsItemHovered()) ImGui::SetTooltip("Values differ across the selection");

    ImGui::TableSetColumnIndex(1);
    const PropertyWidget widget = propertyWidget(property, value);
    noteRow(name, widget, mixed, false);
    ImGui::PushID(name.c_str());
    if (!writable) ImGui::BeginDisabled();
    std::optional<brivel::Value> result;
    const brivel::ValueType type = value.type();
    switch (widget) {
    case PropertyWidget::Checkbox: {
        bool checked = value.asBool();
        const bool changed = ImGui::Checkbox(mixed ? "(mixed)" : "##v", &checked);
        trackEdit(context, change, changed);
        if (changed) result = brivel::Value(checked);
        break;
    }
    case PropertyWidget::Number: {
        double number = value.asNumber();
        const bool unit = name == "Transparency" || name == "Reflectance";
        ImGui::SetNextItemWidth(-FLT_MIN);
        bool changed = ImGui::DragScalar("##v", ImGuiDataType_Double, &number, unit ? 0.01f : 0.1f, nullptr, nullptr,
                                         mixed ? "(mixed) %.3f" : "%.3f");
        trackEdit(context, change, changed);
        if (changed) {
            if (unit) number = std::clamp(number, 0.0, 1.0);
            result = brivel::Value(number);
        }
        break;
    }
    case PropertyWidget::Text:
    case PropertyWidget::ContentId: {
        std::string text = type == brivel::ValueType::String ? value.get<std::string>() : value.debugString();
        const bool content = widget == PropertyWidget::ContentId;
        ImGui::SetNextItemWidth(content ? ImGui::GetContentRegionAvail().x - kContentButtonWidth : -FLT_MIN);
        const bool changed = ImGui::InputText("##v", &text);
        trackEdit(context, change, changed);
        if (changed) result = brivel::Value(text);
        if (content && writable) {
            ImGui::SameLine(0, 2);
            if (ImGui::Button("...")) ImGui::OpenPopup("assets");
            if (ImGui::BeginPopup("assets")) {
                static const char* const kMeshes[] = {".obj", ".glb", ".gltf"};
                static const char* const kTextures[] = {".png", ".jpg", ".jpeg", ".bmp", ".tga"};
                static const char* const kSounds[] = {".wav", ".mp3", ".flac"};
                static const char* const kAnimations[] = {".json"};
                const char* const* extensions = nullptr;
                std::size_t count = 0;
                if (name == "MeshId") {
                    extensions = kMeshes, count = 3;
                } else if (name == "TextureID" || name == "Image") {
                    extensions = kTextures, count = 5;
                } else if (name == "SoundId") {
                    extensions = kSounds, count = 3;
                } else if (name == "AnimationId") {
                    extensions = kAnimations, count = 1;
                }
                const PackageFiles empty;
                const PackageFiles& files = context.editor->project.files ? *context.editor->project.files : empty;
                const std::vector<std::string> candidates = packageFilesWithExt(files, extensions, count);
                if (candidates.empty()) {
                    ImGui::TextDisabled("No matching assets in the package (import them in the Toolbox)");
                }
                for (std::size_t index = 0; index < candidates.size(); ++index) {
                    const std::string& path = candidates[index];
                    if (ui::selectableText(path, "asset" + std::to_string(index))) {
                        beginStep(context, change);
                        result = brivel::Value("bvasset://" + path);
                    }
                }
                if (ImGui::Selectable("(clear)")) {
                    beginStep(context, change);
                    result = brivel::Value(std::string());
                }
                ImGui::EndPopup();
            }
            if (!text.empty()) {
                std::string problem;
                bool isError = true;
                const PackageFiles empty;
                const PackageFiles& files = context.editor->project.files ? *context.editor->project.files : empty;
                if (!Validator::checkContentId(text, files, problem, isError)) {
                    ImGui::TextColored(isError ? kErrorColour : kWarningColour, "%s", problem.c_str());
                }
            }
        }
        break;
    }
    case PropertyWidget::Vector2: {
        const brivel::Vec2 v = type == brivel::ValueType::Vector2 ? value.get<brivel::Vec2>() : brivel::Vec2{};
        double xy[2] = {v.x, v.y};
        ImGui::SetNextItemWidth(-FLT_MIN);
        const bool changed = ImGui::DragScalarN("##v", ImGuiDataType_Double, xy, 2, 0.1f, nullptr, nullptr, "%.3f");
        trackEdit(context, change, changed);
        if (changed) result = brivel::Value(brivel::Vec2{xy[0], xy[1]});
        break;
    }
    case PropertyWidget::Vector3: {
        const brivel::Vec3 v = type == brivel::ValueType::Vector3 ? value.get<brivel::Vec3>() : brivel::Vec3{};
        double xyz[3] = {v.x, v.y, v.z};
        ImGui::SetNextItemWidth(-FLT_MIN);
        const bool changed = ImGui::DragScalarN("##v", ImGuiDataType_Double, xyz, 3, 0.1f, nullptr, nullptr, "%.3f");
        trackEdit(context, change, changed);
        if (changed) result = brivel::Value(brivel::Vec3{xyz[0], xyz[1], xyz[2]});
        break;
    }
    case PropertyWidget::CFrame: {
        const brivel::CFrame frame = type == brivel::ValueType::CFrame ? value.get<brivel::CFrame>() : brivel::CFrame{};
        double position[3] = {frame.position.x, frame.position.y, frame.position.z};
        double angles[3] = {0, 0, 0};
        frame.toEulerYXZ(angles[0], angles[1], angles[2]);
        for (double& angle : angles) angle /= kRadiansPerDegree;
        ImGui::SetNextItemWidth(-FLT_MIN);
        bool changed = ImGui::DragScalarN("##p", ImGuiDataType_Double, position, 3, 0.1f, nullptr, nullptr, "%.3f");
        trackEdit(context, change, changed);
        ImGui::SetNextItemWidth(-FLT_MIN);
        const bool turned =
            ImGui::DragScalarN("##r", ImGuiDataType_Double, angles, 3, 0.5f, nullptr, nullptr, "%.1f deg");
        trackEdit(context, change, turned);
        if (changed || turned) {
            brivel::CFrame next = brivel::CFrame::fromEulerYXZ(angles[0] * kRadiansPerDegree,
                                                               angles[1] * kRadiansPerDegree,
                                                               angles[2] * kRadiansPerDegree);
            next.position = brivel::Vec3{position[0], position[1], position[2]};
            result = brivel::Value(next);
        }
        break;
    }
    case PropertyWidget::Color: {
        const brivel::Color3 c = type == brivel::ValueType::Color3 ? value.get<brivel::Color3>() : brivel::Color3{};
        float rgb[3] = {static_cast<float>(c.r), static_cast<float>(c.g), static_cast<float>(c.b)};
        ImGui::SetNextItemWidth(-FLT_MIN);
        const bool changed = ImGui::ColorEdit3("##v", rgb, ImGuiColorEditFlags_Float);
        trackEdit(context, change, changed);
        if (changed) result = brivel::Value(brivel::Color3{rgb[0], rgb[1], rgb[2]});
        break;
    }
    case PropertyWidget::EnumCombo: {
        if (!property.enumType) break;
        const std::string preview =
            mixed ? "(mixed)" : (type == brivel::ValueType::EnumItem ? value.get<brivel::EnumValue>().itemName() : "");
        ImGui::SetNextItemWidth(-FLT_MIN);
        if (ImGui::BeginCombo("##v", preview.c_str())) {
            for (const brivel::EnumItemInfo& item : property.enumType->items) {
                const bool current =
                    type == brivel::ValueType::EnumItem && value.get<brivel::EnumValue>().value == item.value;
                if (ImGui::Selectable(item.name.c_str(), current)) {
                    beginStep(context, change);
                    result = brivel::Value(brivel::EnumValue{property.enumType, item.value});
                }
                if (current) ImGui::SetItemDefaultFocus();
            }
            ImGui::EndCombo();
        }
        break;
    }
    case PropertyWidget::Reference: {
        const InstancePtr current = value.asInstance();
        const std::string label = current ? current->getFullName() : std::string("nil");
        if (ui::buttonText(label, "ref", ImVec2(-FLT_MIN, 0)) && writable) ImGui::OpenPopup("ref");
        if (ImGui::BeginPopup("ref")) {
            brivel::Value picked;
            if (referencePicker(context, current, picked)) {
                beginStep(context, change);
                result = picked;
            }
            ImGui::EndPopup();
        }
        break;
    }
    case PropertyWidget::BrickColorCombo: {
        const int number = type == brivel::ValueType::BrickColor ? value.get<brivel::BrickColorValue>().number : 194;
        ImGui::SetNextItemWidth(-FLT_MIN);
        if (ImGui::BeginCombo("##v", brivel::BrickColors::byNumber(number)->name.c_str())) {
            for (const brivel::BrickColorInfo& entry : brivel::BrickColors::palette()) {
                const std::string swatch = "##b" + std::to_string(entry.number);
                ImGui::ColorButton(swatch.c_str(),
                                   ImVec4(static_cast<float>(entry.color.r), static_cast<float>(entry.color.g),
                                          static_cast<float>(entry.color.b), 1.0f),
                                   ImGuiColorEditFlags_NoTooltip, ImVec2(12, 12));
                ImGui::SameLine();
                if (ImGui::Selectable(entry.name.c_str(), entry.number == number)) {
                    beginStep(context, change);
                    result = brivel::Value(brivel::BrickColorValue{entry.number});
                }
            }
            ImGui::EndCombo();
        }
        break;
    }
    case PropertyWidget::UDim: {
        const brivel::UDim u = type == brivel::ValueType::UDim ? value.get<brivel::UDim>() : brivel::UDim{};
        double parts[2] = {u.scale, u.offset};
        ImGui::SetNextItemWidth(-FLT_MIN);
        const bool changed = ImGui::DragScalarN("##v", ImGuiDataType_Double, parts, 2, 0.01f, nullptr, nullptr, "%.3f");
        if (hoveredAWhile()) ImGui::SetTooltip("Scale, Offset (pixels)");
        trackEdit(context, change, changed);
        if (changed) result = brivel::Value(brivel::UDim{parts[0], parts[1]});
        break;
    }
    case PropertyWidget::UDim2: {
        const brivel::UDim2 u = type == brivel::ValueType::UDim2 ? value.get<brivel::UDim2>() : brivel::UDim2{};
        double x[2] = {u.x.scale, u.x.offset};
        double y[2] = {u.y.scale, u.y.offset};
        ImGui::SetNextItemWidth(-FLT_MIN);
        const bool changedX = ImGui::DragScalarN("##x", ImGuiDataType_Double, x, 2, 0.01f, nullptr, nullptr, "%.3f");
        if (hoveredAWhile()) ImGui::SetTooltip("X: Scale, Offset (pixels)");
        trackEdit(context, change, changedX);
        ImGui::SetNextItemWidth(-FLT_MIN);
        const bool changedY = ImGui::DragScalarN("##y", ImGuiDataType_Double, y, 2, 0.01f, nullptr, nullptr, "%.3f");
        if (hoveredAWhile()) ImGui::SetTooltip("Y: Scale, Offset (pixels)");
        trackEdit(context, change, changedY);
        if (changedX || changedY) result = brivel::Value(brivel::UDim2{{x[0], x[1]}, {y[0], y[1]}});
        break;
    }
    case PropertyWidget::ReadOnlyText: ImGui::TextDisabled("%s", value.debugString().c_str()); break;
    }
    if (!writable) ImGui::EndDisabled();
    ImGui::PopID();
    if (!writable || !result) return false;
    applyToAll(context, name, *result, selection);
    return true;
}

bool PropertiesPanel::referencePicker(StudioContext& context, const InstancePtr& current, brivel::Value& picked) {
    ImGui::InputTextWithHint("##rf", "filter", &referenceFilter);
    if (ImGui::Selectable("nil", !current)) {
        picked = brivel::Value();
        ImGui::CloseCurrentPopup();
        return true;
    }
    bool chosen = false;
    ImGui::BeginChild("refs", ImVec2(360, 260));
    brivel::DataModel& model = *context.editor->project.dataModel;
    const InstancePtr terrain = TerrainBaker::folder(model, false);
    std::size_t listed = 0;
    for (const char* serviceName : {"Workspace", "ReplicatedStorage", "ServerStorage", "Lighting"}) {
        const InstancePtr service = model.findService(serviceName);
        if (!service) continue;
        for (const InstancePtr& candidate : service->getDescendants()) {
            if (listed >= kMaxReferenceCandidates) break;
            if (terrain && candidate->isDescendantOf(terrain.get())) continue;
            const std::string fullName = candidate->getFullName();
            if (!referenceFilter.empty() && !containsIgnoringAsciiCase(fullName, referenceFilter)) continue;
            ++listed;
            ImGui::PushID(candidate.get());
            if (!chosen && ui::selectableText(fullName, "candidate", candidate == current)) {
                picked = brivel::Value(candidate);
                chosen = true;
            }
            ImGui::PopID();
        }
    }
    ImGui::EndChild();
    if (chosen) ImGui::CloseCurrentPopup();
    return chosen;
}

}  // namespace studio
