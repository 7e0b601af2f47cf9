#include "studio/editing/ExplorerPanel.h"

#include <cfloat>
#include <cstring>
#include <exception>
#include <optional>
#include <unordered_set>
#include <vector>

#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>
#include <imgui.h>
#include <imgui_stdlib.h>
#include <nlohmann/json.hpp>

#include "core/ClassRegistry.h"
#include "core/DataModel.h"
#include "core/Instance.h"
#include "studio/editing/DragPayloads.h"
#include "studio/editing/model/Editor.h"
#include "studio/projects/PlaceWriter.h"
#include "studio/shell/ClassIcons.h"
#include "studio/shell/IconWidgets.h"
#include "studio/shell/OutputFilter.h"
#include "studio/shell/DockLayout.h"
#include "studio/shell/StudioContext.h"
#include "studio/shell/base/FileNames.h"
#include "studio/shell/base/OutputLog.h"

namespace studio {
namespace {

using InstancePtr = std::shared_ptr<brivel::Instance>;

bool isService(const brivel::Instance& instance) { return instance.classInfo().isService; }

bool isScript(const brivel::Instance& instance) { return instance.classInfo().isA("LuaSourceContainer"); }

// The filter of the frame being drawn; matchesFilter reads it without allocating.
std::string gFilter;

bool matchesItself(const brivel::Instance& instance) {
    return containsIgnoringAsciiCase(instance.Name, gFilter) || containsIgnoringAsciiCase(instance.className(), gFilter);
}

// The instance or one of its descendants matches; an explicit stack, so deep trees are safe.
bool matches(const brivel::Instance& instance) {
    std::vector<const brivel::Instance*> stack{&instance};
    while (!stack.empty()) {
        const brivel::Instance* next = stack.back();
        stack.pop_back();
        if (matchesItself(*next)) return true;
        for (const InstancePtr& child : next->children()) stack.push_back(child.get());
    }
    return false;
}

// Every instance of the subtree that matchesFilter holds for, in one pass (a post-order walk).
void markMatches(const brivel::Instance& root, std::unordered_set<const brivel::Instance*>& out) {
    struct Entry {
        const brivel::Instance* instance;
        bool expanded;
    };
    std::vector<Entry> stack{{&root, false}};
    while (!stack.empty()) {
        Entry& top = stack.back();
        if (!top.expanded) {
            top.expanded = true;
            const brivel::Instance* instance = top.instance;
            for (const InstancePtr& child : instance->children()) stack.push_back({child.get(), false});
            continue;
        }
        const brivel::Instance* instance = top.instance;
        stack.pop_back();
        bool shown = matchesItself(*instance);
        for (std::size_t i = 0; !shown && i < instance->children().size(); ++i) {
            shown = out.count(instance->children()[i].get()) != 0;
        }
        if (shown) out.insert(instance);
    }
}

}  // namespace

bool ExplorerPanel::matchesFilter(const brivel::Instance& instance) const {
    if (filter.empty()) return true;
    gFilter = filter;
    return matches(instance);
}

void ExplorerPanel::draw(StudioContext& context, bool* open) {
    shown_.clear();
    if (!ui::beginPanel("Explorer", open)) {
        ui::endPanel();
        return;
    }
    Editor* editor = context.editor;
    if (!editor || !editor->project.dataModel) {
        ui::endPanel();
        return;
    }

    // A new selection opens the rows above it for one frame and, unless it was made here, scrolls.
    if (editor->selectionRevision != seenSelectionRevision) {
        seenSelectionRevision = editor->selectionRevision;
        revealed.clear();
        for (const InstancePtr& selected : editor->selection()) {
            for (const brivel::Instance* up = selected->parentRaw(); up; up = up->parentRaw()) revealed.insert(up);
        }
        scrollToSelection = !ImGui::IsWindowHovered(ImGuiHoveredFlags_ChildWindows);
    } else {
        revealed.clear();
    }

    ImGui::SetNextItemWidth(-FLT_MIN);
    ImGui::InputTextWithHint("##filter", "Filter workspace (name or class)", &filter);

    ImGui::BeginChild("tree", ImVec2(0, 0), false);
    if (ImGui::IsWindowFocused() && !ImGui::GetIO().WantTextInput && ImGui::IsKeyPressed(GLFW_KEY_F2, true)) {
        beginRename(context, editor->primarySelection());
    }

    ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(3, 2));
    // Lay out the shown rows first, so that only the visible ones need drawing.
    rows_.clear();
    matched_.clear();
    gFilter = filter;
    brivel::DataModel& model = *editor->project.dataModel;
    for (const std::string& name : PlaceWriter::savedServices()) {
        InstancePtr service = model.findService(name);
        if (!service) continue;
        if (!filter.empty()) markMatches(*service, matched_);
        collect(context, service);
    }
    shown_.resize(rows_.size());
    for (std::size_t i = 0; i < rows_.size(); ++i) {
        shown_[i].instance = rows_[i].instance;
        shown_[i].depth = rows_[i].depth;
    }

    selected_.clear();
    for (const InstancePtr& instance : editor->selection()) selected_.insert(instance.get());
    const float rowStep = ImGui::GetFrameHeightWithSpacing();
    if (scrollToSelection) {
        for (std::size_t i = 0; i < rows_.size(); ++i) {
            if (!selected_.count(rows_[i].instance.get())) continue;
            const float centre = ImGui::GetCursorPosY() + static_cast<float>(i) * rowStep + ImGui::GetFrameHeight() * 0.5f;
            ImGui::SetScrollFromPosY(centre - ImGui::GetScrollY(), 0.4f);
            scrollToSelection = false;
            break;
        }
    }

    ImGuiListClipper clipper;
    clipper.Begin(static_cast<int>(rows_.size()), rowStep);
    while (clipper.Step()) {
        for (int i = clipper.DisplayStart; i < clipper.DisplayEnd; ++i) {
            const ImVec2 start = ImGui::GetCursorScreenPos();
            drawNode(context, rows_[static_cast<std::size_t>(i)]);
            Row& row = shown_[static_cast<std::size_t>(i)];
            row.minX = start.x;
            row.minY = start.y;
            row.maxX = start.x + ImGui::GetContentRegionAvail().x;
            row.maxY = start.y + ImGui::GetFrameHeight();
        }
    }
    clipper.End();
    ImGui::PopStyleVar();

    // A click on empty space empties the selection.
    if (ImGui::IsWindowHovered() && ImGui::IsMouseClicked(ImGuiMouseButton_Left) && !ImGui::IsAnyItemHovered()) {
        editor->clearSelection();
    }
    // A press whose row was not drawn at the release is forgotten.
    if (ImGui::IsMouseReleased(ImGuiMouseButton_Left)) pressKey_.clear();
    ImGui::EndChild();
    ui::endPanel();
    rows_.clear();  // holds no instance past the frame
    selected_.clear();
}

void ExplorerPanel::collect(StudioContext& context, const InstancePtr& root) {
    // Depth first with an explicit stack (children pushed last to first), so deep trees are safe.
    // The children are copied onto the stack, so an edit made while drawing cannot disturb the walk.
    std::vector<std::pair<InstancePtr, int>> stack{{root, 0}};
    ImGuiStorage* storage = ImGui::GetStateStorage();
    while (!stack.empty()) {
        auto [instance, depth] = std::move(stack.back());
        stack.pop_back();
        if (!filter.empty() && !matched_.count(instance.get())) continue;
        Pending row;
        row.key = context.editor->project.ids.ensureId(instance.get());
        row.depth = depth;
        row.hasChildren = !instance->children().empty();
        row.instance = instance;
        rows_.push_back(row);
        if (!row.hasChildren) continue;

        // The row's open state lives where its tree node keeps it; forced rows are opened there.
        ImGui::PushID(row.key.c_str());
        const ImGuiID nodeId = ImGui::GetID("##node");
        ImGui::PopID();
        if (revealed.count(instance.get()) || !filter.empty()) storage->SetInt(nodeId, 1);
        if (storage->GetInt(nodeId, 0) == 0) continue;
        const auto children = instance->children();
        for (std::size_t i = children.size(); i-- > 0;) stack.emplace_back(children[i], depth + 1);
    }
}

void ExplorerPanel::drawNode(StudioContext& context, const Pending& row) {
    Editor& editor = *context.editor;
    const InstancePtr& instance = row.instance;
    const bool service = isService(*instance);

    ImGui::PushID(row.key.c_str());
    ImGui::SetCursorPosX(ImGui::GetCursorPosX() + static_cast<float>(row.depth) * ImGui::GetStyle().IndentSpacing);
    ImGuiTreeNodeFlags flags = ImGuiTreeNodeFlags_OpenOnArrow | ImGuiTreeNodeFlags_OpenOnDoubleClick |
                               ImGuiTreeNodeFlags_SpanAvailWidth | ImGuiTreeNodeFlags_FramePadding |
                               ImGuiTreeNodeFlags_NoTreePushOnOpen;
    if (!row.hasChildren) flags |= ImGuiTreeNodeFlags_Leaf;
    if (selected_.count(instance.get())) flags |= ImGuiTreeNodeFlags_Selected;
    ImGui::TreeNodeEx("##node", flags);

    if (ImGui::IsItemClicked(ImGuiMouseButton_Left) && !ImGui::IsItemToggledOpen()) {
        const ImGuiIO& io = ImGui::GetIO();
        const bool toggle = io.KeyCtrl || io.KeyShift;
        pressKey_.clear();
        pressDragged_ = false;
        if (!editor.isSelected(instance.get())) {
            if (toggle) editor.toggleSelect(instance);
            else editor.select(instance, false);
        } else {
            // A press on a selected row keeps the selection, so a drag takes all of it along; a
            // release without a drag then toggles the row off or makes it the only selection. A
            // click on the only selected row changes nothing, so it records nothing.
            const auto current = editor.selection();
            if (toggle || !(current.size() == 1 && current.front() == instance)) {
                pressKey_ = row.key;
                pressToggle_ = toggle;
            }
        }
    }
    if (!pressKey_.empty() && pressKey_ == row.key && ImGui::IsMouseReleased(ImGuiMouseButton_Left)) {
        if (!pressDragged_ && ImGui::IsItemHovered()) {
            if (pressToggle_) editor.toggleSelect(instance);
            else editor.select(instance, false);
        }
        pressKey_.clear();
    }
    if (ImGui::IsItemHovered() && ImGui::IsMouseDoubleClicked(ImGuiMouseButton_Left) && isScript(*instance)) {
        editor.openScript(instance, 0);
    }
    if (ImGui::BeginPopupContextItem("ctx")) {
        contextMenu(context, instance);
        ImGui::EndPopup();
    }
    if (!service && ImGui::BeginDragDropSource()) {
        pressDragged_ = true;
        if (!editor.isSelected(instance.get())) editor.select(instance, false);
        const std::int32_t zero = 0;
        ImGui::SetDragDropPayload(kPayloadInstance, &zero, sizeof(zero), ImGuiCond_Always);
        ImGui::Text("Move %d object(s)", static_cast<int>(editor.selection().size()));
        ImGui::EndDragDropSource();
    }
    if (ImGui::BeginDragDropTarget()) {
        if (ImGui::AcceptDragDropPayload(kPayloadInstance)) {
            editor.reparent(editor.selection(), instance);
        } else if (const ImGuiPayload* payload = ImGui::AcceptDragDropPayload(kPayloadInsert)) {
            // The kind ends at its NUL; a payload without one is read to its end.
            const char* data = static_cast<const char*>(payload->Data);
            const std::size_t size = payload->DataSize > 0 ? static_cast<std::size_t>(payload->DataSize) : 0;
            const std::string kind(data, data ? strnlen(data, size) : 0);
            if (!kind.empty()) editor.insertObject(kind, instance, std::nullopt, true);
        }
        ImGui::EndDragDropTarget();
    }

    ImGui::SameLine(0, 2);
    classBadge(*instance);
    ImGui::SameLine(0, 6);
    if (!renameKey.empty() && renameKey == row.key) {
        ImGui::SetNextItemWidth(-FLT_MIN);
        if (renameFocus) {
            ImGui::SetKeyboardFocusHere();
            renameFocus = false;
        }
        if (ImGui::InputText("##rename", &renameText,
                             ImGuiInputTextFlags_AutoSelectAll | ImGuiInputTextFlags_EnterReturnsTrue)) {
            editor.rename(instance, renameText);
            renameKey.clear();
        } else if (ImGui::IsItemDeactivated()) {
            renameKey.clear();
        }
    } else {
        ImGui::TextUnformatted(instance->Name.c_str());
        if (instance->Name != instance->className()) {
            ImGui::SameLine();
            ImGui::TextDisabled("%s", instance->className().c_str());
        }
    }
    ImGui::PopID();
}

void ExplorerPanel::beginRename(StudioContext& context, const InstancePtr& instance) {
    if (!instance || !context.editor || isService(*instance)) return;
    renameText = instance->Name;
    renameFocus = true;
    renameKey = context.editor->project.ids.ensureId(instance.get());
}

void ExplorerPanel::contextMenu(StudioContext& context, const InstancePtr& instance) {
    Editor& editor = *context.editor;
    if (!editor.isSelected(instance.get())) editor.select(instance, false);
    const bool service = isService(*instance);

    if (ImGui::BeginMenu("Insert Object")) {
        insertMenuItems(context, instance);
        ImGui::EndMenu();
    }
    ImGui::Separator();
    if (isScript(*instance) && ImGui::MenuItem("Open Script")) editor.openScript(instance, 0);
    if (ImGui::MenuItem("Rename", "F2", false, !service)) beginRename(context, instance);
    if (ImGui::MenuItem("Cut", "Ctrl+X", false, !service)) editor.cutSelection();
    if (ImGui::MenuItem("Copy", "Ctrl+C", false, !service)) editor.copySelection();
    if (ImGui::MenuItem("Paste Into", "Ctrl+Shift+V", false, !editor.clipboard.empty())) editor.pasteInto(instance);
    if (ImGui::MenuItem("Duplicate", "Ctrl+D", false, !service)) editor.duplicateSelection();
    if (ImGui::MenuItem("Delete", "Del", false, !service)) editor.deleteSelection();
    ImGui::Separator();
    if (ImGui::MenuItem("Group", "Ctrl+G", false, !service)) editor.groupSelection();
    const bool group = instance->className() == "Folder" || instance->className() == "Model";
    if (ImGui::MenuItem("Ungroup", "Ctrl+U", false, group)) editor.ungroupSelection();
    if (ImGui::MenuItem("Select Children", nullptr, false, !instance->children().empty())) {
        editor.setSelection(std::vector<InstancePtr>(instance->children().begin(), instance->children().end()));
    }
    if (!service && ImGui::MenuItem("Save as Model in Package")) saveAsModel(context, instance);
}

bool ExplorerPanel::insertMenuItems(StudioContext& context, const InstancePtr& parent) {
    const bool kind = insertKindItems(context, parent);
    const bool anyClass = allClassesMenu(context, parent);
    return kind || anyClass;
}

bool ExplorerPanel::insertKindItems(StudioContext& context, const InstancePtr& parent) {
    if (!context.editor) return false;
    static const std::vector<std::string> kinds = Editor::insertableKinds();
    bool chosen = false;
    for (const std::string& kind : kinds) {
        const ui::IconStyle style = ui::classIcon(kind, false, false);
        if (ui::menuItem(style.icon, kind.c_str(), nullptr, false, true, style.color)) {
            context.editor->insertObject(kind, parent, std::nullopt, true);
            chosen = true;
        }
    }
    return chosen;
}

bool ExplorerPanel::allClassesMenu(StudioContext& context, const InstancePtr& parent) {
    if (!context.editor) return false;
    static const std::vector<std::string> classes = Editor::creatableClasses();
    bool chosen = false;
    // No taller than the room under the menu bar, where a popup that fits is placed; the rest scrolls.
    ui::fitNextMenu();
    if (ImGui::BeginMenu("All classes")) {
        for (const std::string& name : classes) {
            if (ImGui::MenuItem(name.c_str())) {
                context.editor->insertObject(name, parent, std::nullopt, true);
                chosen = true;
            }
        }
        ImGui::EndMenu();
    }
    return chosen;
}

void ExplorerPanel::classBadge(const brivel::Instance& instance) {
    const ui::IconStyle style = ui::classIcon(instance);
    ui::icon(style.icon, style.color);
}

void ExplorerPanel::saveAsModel(StudioContext& context, const InstancePtr& instance) {
    if (!context.editor || !instance) return;
    Project& project = context.editor->project;
    std::string text;
    try {
        text = PlaceWriter::writeSubtree(instance, project.ids, false).dump(1, '\t');
    } catch (const std::exception& error) {
        OutputLog::get().add(OutputLevel::Error, "Studio", "Cannot save " + instance->Name + " as a model: " + error.what());
        return;
    }
    if (!project.files) project.files = std::make_shared<PackageFiles>();
    const std::string base = sanitizeFileName(instance->Name);
    std::string path = "models/" + base + ".json";
    for (int n = 2; project.files->count(path); ++n) path = "models/" + base + "-" + std::to_string(n) + ".json";
    (*project.files)[path] = std::move(text);
    project.dirty = true;
    ++project.changeCounter;
    project.filesChanged({path});
    OutputLog::get().add(OutputLevel::Success, "Studio",
                         "Saved " + instance->Name + " to the package as " + path + " (Toolbox > Package)");
}

}  // namespace studio
