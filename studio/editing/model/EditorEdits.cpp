// The edit operations of the editor: inserts with the editor's defaults, subtree rebuilding,
// delete, duplicate, copy, cut, paste, group, ungroup, move, rename, property assignment.
#include <algorithm>
#include <array>
#include <exception>
#include <string_view>
#include <unordered_set>
#include <utility>

#include "classes/Scripts.h"
#include "core/BasePart.h"
#include "core/Camera.h"
#include "core/ClassRegistry.h"
#include "core/Coercion.h"
#include "core/DataModel.h"
#include "core/Instance.h"
#include "core/Value.h"
#include "core/Workspace.h"
#include "studio/editing/model/Editor.h"
#include "studio/projects/PlaceWriter.h"
#include "studio/shell/base/OutputLog.h"

namespace studio {
namespace {

using InstancePtr = std::shared_ptr<brivel::Instance>;

constexpr std::string_view kCornerWedgePath = "meshes/CornerWedge.obj";
constexpr std::string_view kCornerWedgeMesh =
    "# Brivel Studio CornerWedge (unit box, apex at +X +Y -Z)\n"
    "v -0.5 -0.5 -0.5\n"
    "v 0.5 -0.5 -0.5\n"
    "v 0.5 -0.5 0.5\n"
    "v -0.5 -0.5 0.5\n"
    "v 0.5 0.5 -0.5\n"
    "f 1 2 3\n"
    "f 1 3 4\n"
    "f 2 5 3\n"
    "f 1 5 2\n"
    "f 4 3 5\n"
    "f 1 4 5\n";

const brivel::Color3 kPartColour{163.0 / 255.0, 162.0 / 255.0, 165.0 / 255.0};

void logError(const std::string& text) { OutputLog::get().add(OutputLevel::Error, "Studio", text); }

bool isService(const brivel::Instance& instance) { return instance.classInfo().isService; }

constexpr const char* kEditCameraUnsaved = "the edit camera is not saved with the place";

bool isServerScriptKind(std::string_view kind) { return kind == "Script (Server)"; }
bool isClientScriptKind(std::string_view kind) { return kind == "Script (Client)"; }

// The class an insert kind creates: the pseudo-kinds stand for a class with settings.
std::string classForKind(const std::string& kind) {
    if (kind == "Sphere" || kind == "Cylinder") return "Part";
    if (kind == "Wedge") return "WedgePart";
    if (kind == "CornerWedge") return "MeshPart";
    if (isServerScriptKind(kind) || isClientScriptKind(kind)) return "Script";
    return kind;
}

std::string nameForKind(const std::string& kind) {
    if (isServerScriptKind(kind) || isClientScriptKind(kind)) return "Script";
    return kind;
}

brivel::Vec3 partSizeForKind(const std::string& kind) {
    if (kind == "Sphere" || kind == "Cylinder" || kind == "CornerWedge" || kind == "MeshPart") return {4, 4, 4};
    if (kind == "Wedge") return {4, 2, 4};
    if (kind == "SpawnLocation") return {12, 1, 12};
    return {4, 1, 2};
}

// The editor's size of a GUI object kind; false for other kinds, which keep their class's.
bool guiSizeForKind(const std::string& kind, brivel::UDim2& size) {
    if (kind == "TextLabel" || kind == "TextButton" || kind == "TextBox") {
        size = {{0, 200}, {0, 50}};
        return true;
    }
    if (kind == "Frame" || kind == "ImageLabel" || kind == "ImageButton" || kind == "ScrollingFrame") {
        size = {{0, 100}, {0, 100}};
        return true;
    }
    return false;
}

// The parent rules of the insert kinds.
enum class ParentRule { World, ScreenGui, GuiObject, Attachment, LocalScript, ServerScript, ClientScript, Shared, Other };

ParentRule parentRuleFor(const std::string& kind) {
    static const std::array<std::string_view, 9> world = {"Part",          "Sphere", "Cylinder", "Wedge", "CornerWedge",
                                                          "MeshPart",      "SpawnLocation", "Model", "Folder"};
    static const std::array<std::string_view, 6> shared = {"ModuleScript",  "RemoteEvent",   "RemoteFunction",
                                                           "UnreliableRemoteEvent", "BindableEvent", "BindableFunction"};
    if (std::find(world.begin(), world.end(), kind) != world.end()) return ParentRule::World;
    if (kind == "ScreenGui") return ParentRule::ScreenGui;
    if (isGuiObjectKind(kind) || isGuiModifierKind(kind)) return ParentRule::GuiObject;
    if (kind == "Attachment") return ParentRule::Attachment;
    if (kind == "LocalScript") return ParentRule::LocalScript;
    if (kind == "Script" || isServerScriptKind(kind)) return ParentRule::ServerScript;
    if (isClientScriptKind(kind)) return ParentRule::ClientScript;
    if (std::find(shared.begin(), shared.end(), kind) != shared.end()) return ParentRule::Shared;
    return ParentRule::Other;
}

// Every BasePart of the roots and their descendants, each once.
std::vector<brivel::BasePart*> partsUnder(const std::vector<InstancePtr>& roots) {
    std::vector<brivel::BasePart*> parts;
    std::unordered_set<const brivel::Instance*> seen;
    std::vector<brivel::Instance*> subtree;
    for (const auto& root : roots) {
        subtree.clear();
        root->collectSubtree(subtree);
        for (brivel::Instance* instance : subtree) {
            if (!seen.insert(instance).second) continue;
            if (auto* part = dynamic_cast<brivel::BasePart*>(instance)) parts.push_back(part);
        }
    }
    return parts;
}

}  // namespace

bool isGuiObjectKind(const std::string& kind) {
    return kind == "Frame" || kind == "TextLabel" || kind == "TextButton" || kind == "TextBox" || kind == "ImageLabel" ||
           kind == "ImageButton" || kind == "ScrollingFrame";
}

bool isGuiModifierKind(const std::string& kind) {
    return kind == "UICorner" || kind == "UIStroke" || kind == "UIPadding" || kind == "UIListLayout";
}

std::vector<std::string> Editor::insertableKinds() {
    return {"Part",           "Sphere",        "Cylinder",        "Wedge",           "CornerWedge",
            "MeshPart",       "SpawnLocation", "Model",           "Folder",          "Camera",
            "PointLight",     "Script",        "Script (Server)", "Script (Client)", "LocalScript",
            "ModuleScript",   "RemoteEvent",   "RemoteFunction",  "UnreliableRemoteEvent", "BindableEvent",
            "BindableFunction", "Sound",       "Configuration",   "WeldConstraint",  "StringValue",
            "NumberValue",    "IntValue",      "BoolValue",       "ObjectValue",     "Vector3Value",
            "CFrameValue",    "Color3Value",   "Attachment",      "ScreenGui",       "Frame",
            "TextLabel",      "TextButton",    "TextBox",         "ImageLabel",      "ImageButton",
            "ScrollingFrame", "UIListLayout",  "UIPadding",       "UICorner",        "UIStroke"};
}

std::vector<std::string> Editor::creatableClasses() {
    static const std::array<std::string_view, 5> engineOnly = {"Mouse", "Tween", "Player", "InputObject",
                                                               "AnimationTrack"};
    std::vector<std::string> names;
    for (const brivel::ClassInfo* info : brivel::ClassRegistry::all()) {
        if (!info->factory || info->isService) continue;
        if (std::find(engineOnly.begin(), engineOnly.end(), info->name) != engineOnly.end()) continue;
        names.push_back(info->name);
    }
    std::sort(names.begin(), names.end());
    return names;
}

std::shared_ptr<brivel::Instance> Editor::defaultParentFor(const std::string& kind) const {
    const InstancePtr primary = primarySelection();
    brivel::DataModel& model = *project.dataModel;
    const InstancePtr world = workspace();
    switch (parentRuleFor(kind)) {
    case ParentRule::World: {
        if (primary && primary == world) return primary;
        const bool container = primary && (primary->className() == "Model" || primary->className() == "Folder");
        if (container && world && primary->isDescendantOf(world.get())) return primary;
        return world;
    }
    case ParentRule::ScreenGui:
        if (primary && (primary->className() == "StarterGui" || primary->classInfo().isA("Folder"))) return primary;
        return model.getService("StarterGui");
    case ParentRule::GuiObject:
        if (primary && primary->classInfo().isA("GuiBase2d")) return primary;
        return model.getService("StarterGui");
    case ParentRule::Attachment:
        if (primary && primary->classInfo().isA("BasePart")) return primary;
        return world;
    case ParentRule::LocalScript: {
        if (primary && !isService(*primary)) return primary;
        const InstancePtr player = model.findService("StarterPlayer");
        if (!player) return nullptr;
        if (InstancePtr scripts = player->findFirstChildOfClass("StarterPlayerScripts")) return scripts;
        return player;
    }
    case ParentRule::ServerScript: return primary ? primary : model.findService("ServerScriptService");
    case ParentRule::ClientScript:
    case ParentRule::Shared: return primary ? primary : model.findService("ReplicatedStorage");
    case ParentRule::Other: break;
    }
    return primary ? primary : world;
}

void Editor::ensureCornerWedgeMesh() {
    PackageFiles& files = *project.files;
    const auto found = files.find(std::string(kCornerWedgePath));
    if (found != files.end() && found->second == kCornerWedgeMesh) return;
    files[std::string(kCornerWedgePath)] = std::string(kCornerWedgeMesh);
    project.dirty = true;
    ++project.changeCounter;
    project.filesChanged({kCornerWedgePath});
}

std::shared_ptr<brivel::Instance> Editor::insertObject(const std::string& kind,
                                                       const std::shared_ptr<brivel::Instance>& parent,
                                                       const std::optional<brivel::Vec3>& position, bool select) {
    InstancePtr target = parent ? parent : defaultParentFor(kind);
    if (!target) return nullptr;
    if (insideEditCamera(target.get())) {
        logError("Cannot insert into " + target->getFullName() + ": " + kEditCameraUnsaved);
        return nullptr;
    }

    const std::string className = classForKind(kind);
    const brivel::ClassInfo* info = brivel::ClassRegistry::find(className);
    // A second copy of a service would be a broken tree, never saved; such names are refused.
    InstancePtr instance = info && !info->isService ? brivel::ClassRegistry::create(className) : nullptr;
    if (!instance) {
        logError("Cannot create an instance of '" + className + "'");
        return nullptr;
    }

    beginChange("Insert " + kind);
    InstancePtr createdScreenGui;
    try {
        instance->setName(nameForKind(kind));

        if (auto* part = dynamic_cast<brivel::BasePart*>(instance.get())) {
            if (kind == "Sphere") instance->setProperty("Shape", brivel::Value("Ball"));
            if (kind == "Cylinder") instance->setProperty("Shape", brivel::Value("Cylinder"));
            if (kind == "CornerWedge") {
                ensureCornerWedgeMesh();
                instance->setProperty("MeshId", brivel::Value("bvasset://" + std::string(kCornerWedgePath)));
            }
            if (kind == "SpawnLocation") instance->setProperty("Anchored", brivel::Value(true));
            part->setSize(partSizeForKind(kind));
            const brivel::Vec3 point = position.value_or(insertPoint);
            part->setCFrame(brivel::CFrame::fromPosition({point.x, point.y + part->Size.y / 2, point.z}));
            instance->setProperty("Color", brivel::Value(kPartColour));
        }

        if (auto* script = dynamic_cast<brivel::BaseScript*>(instance.get())) {
            if (isServerScriptKind(kind)) instance->setProperty("RunContext", brivel::Value("Server"));
            if (isClientScriptKind(kind)) instance->setProperty("RunContext", brivel::Value("Client"));
            script->Source = instance->className() == "LocalScript" ? "print(\"Hello from the client!\")\n"
                                                                     : "print(\"Hello world!\")\n";
        } else if (auto* module = dynamic_cast<brivel::ModuleScript*>(instance.get())) {
            module->Source = "local module = {}\n\nreturn module\n";
        }

        if (kind == "Camera") {
            const brivel::CFrame view = brivel::CFrame::lookAt(insertPoint + brivel::Vec3{0, 10, 20}, insertPoint);
            instance->setProperty("CFrame", brivel::Value(view));
        }

        if ((isGuiObjectKind(kind) || isGuiModifierKind(kind)) && !target->classInfo().isA("GuiBase2d")) {
            InstancePtr screen = target->findFirstChildOfClass("ScreenGui");
            if (!screen) {
                screen = brivel::ClassRegistry::create("ScreenGui");
                screen->setName("ScreenGui");
                createdScreenGui = screen;
                screen->setParent(target);
                project.ids.ensureId(screen.get());
            }
            target = screen;
        }

        brivel::UDim2 guiSize;
        if (instance->classInfo().isA("GuiObject") && guiSizeForKind(kind, guiSize)) {
            instance->setProperty("Size", brivel::Value(guiSize));
        }

        instance->setParent(target);
        project.ids.ensureId(instance.get());
        markChanged();
    } catch (const std::exception& failure) {
        cancelChange();
        // The withdrawn step cannot undo what the insert made, so it is taken away here.
        if (instance->parentRaw()) instance->destroy();
        if (createdScreenGui) createdScreenGui->destroy();
        logError("Insert " + kind + " failed: " + failure.what());
        return nullptr;
    }

    if (select) this->select(instance, false);
    if (dynamic_cast<brivel::LuaSourceContainer*>(instance.get())) openScript(instance, 0);
    return instance;
}

std::vector<std::shared_ptr<brivel::Instance>> Editor::insertSubtreeJson(const nlohmann::json& documents,
                                                                        const std::shared_ptr<brivel::Instance>& parent,
                                                                        const std::optional<brivel::Vec3>& position) {
    // The documents are not copied: a copy recurses once per level of nesting, which readSubtree
    // bounds only for each document it is given.
    std::vector<const nlohmann::json*> list;
    if (documents.is_array()) {
        for (const nlohmann::json& document : documents) list.push_back(&document);
    } else {
        list.push_back(&documents);
    }
    std::vector<InstancePtr> roots;
    for (const nlohmann::json* document : list) {
        std::string error;
        if (InstancePtr root = PlaceWriter::readSubtree(*document, parent, project.ids, error)) {
            // Copies get ids at once, so a selection or a script request can name them before
            // the next walk would give them theirs.
            std::vector<brivel::Instance*> subtree;
            root->collectSubtree(subtree);
            for (const brivel::Instance* instance : subtree) project.ids.ensureId(instance);
            roots.push_back(std::move(root));
        } else {
            logError("Paste failed: " + error);
        }
    }
    if (!position) return roots;

    const std::vector<brivel::BasePart*> parts = partsUnder(roots);
    if (parts.empty()) return roots;
    brivel::Vec3 low{1e30, 1e30, 1e30};
    brivel::Vec3 high{-1e30, -1e30, -1e30};
    for (const brivel::BasePart* part : parts) {
        const brivel::Vec3 half = part->effectiveSize() * 0.5;
        const brivel::Vec3 at = part->CFrame.position;
        low = {std::min(low.x, at.x - half.x), std::min(low.y, at.y - half.y), std::min(low.z, at.z - half.z)};
        high = {std::max(high.x, at.x + half.x), std::max(high.y, at.y + half.y), std::max(high.z, at.z + half.z)};
    }
    const brivel::Vec3 offset{position->x - (low.x + high.x) / 2, position->y - low.y,
                              position->z - (low.z + high.z) / 2};
    for (brivel::BasePart* part : parts) {
        brivel::CFrame moved = part->CFrame;
        moved.position += offset;
        try {
            part->setCFrame(moved);
        } catch (const std::exception&) {
            // A frame pushed past what a double holds stays where the document put it.
        }
    }
    return roots;
}

void Editor::openScript(const std::shared_ptr<brivel::Instance>& instance, std::int32_t line) {
    if (!dynamic_cast<brivel::LuaSourceContainer*>(instance.get())) return;
    scriptRequests.push_back({project.ids.ensureId(instance.get()), line});
}

void Editor::deleteSelection() {
    // The Workspace's current camera is the viewport's edit camera: never saved, and made again
    // by the next frame, so deleting it would record a step that changes nothing it can restore.
    const auto* world = dynamic_cast<const brivel::Workspace*>(workspace().get());
    const brivel::Instance* editCamera = world ? world->currentCamera.lock().get() : nullptr;
    std::vector<InstancePtr> doomed;
    for (auto& instance : selection()) {
        if (isService(*instance) || instance.get() == editCamera) continue;
        const std::string& className = instance->className();
        const bool starterContainer = className == "StarterPlayerScripts" || className == "StarterCharacterScripts";
        if (starterContainer && instance->parentRaw()->className() == "StarterPlayer") continue;
        doomed.push_back(std::move(instance));
    }
    if (doomed.empty()) return;

    beginChange(doomed.size() == 1 ? "Delete " + doomed.front()->Name
                                   : "Delete " + std::to_string(doomed.size()) + " objects");
    for (const auto& instance : doomed) {
        if (!instance->isDestroyed()) instance->destroy();
    }
    clearSelection();
    markChanged();
}

void Editor::duplicateSelection() {
    std::vector<InstancePtr> originals;
    for (auto& instance : selection()) {
        if (!isService(*instance) && !instance->parentRaw()->isDestroyed()) originals.push_back(std::move(instance));
    }
    if (originals.empty()) return;

    beginChange("Duplicate");
    std::vector<InstancePtr> copies;
    for (const auto& original : originals) {
        const InstancePtr parent = original->parent();
        if (!parent) continue;
        const nlohmann::json document = PlaceWriter::writeSubtree(original, project.ids, false);
        for (auto& copy : insertSubtreeJson(nlohmann::json::array({document}), parent, std::nullopt)) {
            copies.push_back(std::move(copy));
        }
    }
    setSelection(copies);
    markChanged();
}

void Editor::copySelection() {
    clipboard.clear();
    for (const auto& instance : selection()) {
        if (isService(*instance)) continue;
        clipboard.push_back(PlaceWriter::writeSubtree(instance, project.ids, false));
    }
    if (!clipboard.empty()) {
        OutputLog::get().add(OutputLevel::Info, "Studio", "Copied " + std::to_string(clipboard.size()) + " object(s)");
    }
}

void Editor::cutSelection() {
    copySelection();
    deleteSelection();
}

void Editor::pasteInto(const std::shared_ptr<brivel::Instance>& parent) {
    if (clipboard.empty()) return;
    const InstancePtr world = workspace();
    InstancePtr target = parent;
    if (!target) {
        const InstancePtr primary = primarySelection();
        if (!primary) {
            target = world;
        } else {
            InstancePtr above = primary->parent();
            target = above && !above->isDestroyed() ? above : primary;
        }
    }
    // Nothing but services belongs directly under the root: a paste beside a service goes to the
    // workspace.
    if (target && dynamic_cast<brivel::DataModel*>(target.get())) target = world;
    if (target && insideEditCamera(target.get())) {
        logError("Cannot paste into " + target->getFullName() + ": " + kEditCameraUnsaved);
        return;
    }

    beginChange("Paste");
    std::optional<brivel::Vec3> position;
    if (target && world && (target == world || target->isDescendantOf(world.get()))) position = insertPoint;
    nlohmann::json documents = nlohmann::json::array();
    for (const nlohmann::json& document : clipboard) documents.push_back(document);
    const std::vector<InstancePtr> roots = insertSubtreeJson(documents, target, position);
    if (roots.empty()) {
        cancelChange();
        return;
    }
    setSelection(roots);
    markChanged();
}

void Editor::groupSelection() {
    std::vector<InstancePtr> members;
    for (auto& instance : selection()) {
        if (!isService(*instance) && !instance->parentRaw()->isDestroyed()) members.push_back(std::move(instance));
    }
    if (members.empty()) return;
    const InstancePtr home = members.front()->parent();
    if (!home) return;
    // Every member must be able to move, or none does: a member that is (or holds) the model's
    // new parent, or one whose parent is locked, would leave a half-made group.
    for (const auto& member : members) {
        if (member == home || home->isDescendantOf(member.get()) || member->parentLocked) return;
    }

    beginChange("Group");
    const InstancePtr model = brivel::ClassRegistry::create("Model");
    std::vector<std::pair<InstancePtr, InstancePtr>> moved;  // member, its old parent
    try {
        model->setName("Model");
        model->setParent(home);
        for (const auto& member : members) {
            InstancePtr from = member->parent();
            member->setParent(model);
            moved.emplace_back(member, std::move(from));
        }
    } catch (const std::exception& failure) {
        for (auto it = moved.rbegin(); it != moved.rend(); ++it) {
            try {
                it->first->setParent(it->second);
            } catch (const std::exception&) {
                // Back where it came from is where it was a moment ago; nothing else to try.
            }
        }
        if (model->parentRaw()) model->destroy();
        cancelChange();
        logError("Cannot group: " + std::string(failure.what()));
        return;
    }
    project.ids.ensureId(model.get());
    select(model, false);
    markChanged();
}

void Editor::ungroupSelection() {
    std::vector<InstancePtr> containers;
    for (auto& instance : selection()) {
        const std::string& className = instance->className();
        if (className == "Model" || className == "Folder") containers.push_back(std::move(instance));
    }
    if (containers.empty()) return;

    beginChange("Ungroup");
    std::vector<InstancePtr> released;
    for (const auto& container : containers) {
        const InstancePtr parent = container->parent();
        if (container->isDestroyed() || !parent) continue;
        const std::vector<InstancePtr> children(container->children().begin(), container->children().end());
        bool emptied = true;
        for (const auto& child : children) {
            try {
                child->setParent(parent);
                released.push_back(child);
            } catch (const std::exception& failure) {
                logError("Cannot move " + child->Name + ": " + failure.what());
                emptied = false;
            }
        }
        // A container still holding a child that would not move is kept, so nothing is lost.
        if (emptied) container->destroy();
    }
    setSelection(released);
    markChanged();
}

bool Editor::rename(const std::shared_ptr<brivel::Instance>& instance, const std::string& name) {
    if (!instance || name.empty() || name == instance->Name || isService(*instance)) return false;
    beginChange("Rename " + instance->Name);
    instance->setName(name);
    markChanged();
    return true;
}

bool Editor::canReparent(const std::shared_ptr<brivel::Instance>& instance,
                         const std::shared_ptr<brivel::Instance>& parent) const {
    if (!instance || !parent || instance == parent) return false;
    if (isService(*instance)) return false;
    if (parent->isDescendantOf(instance.get())) return false;
    if (dynamic_cast<const brivel::DataModel*>(parent.get())) return false;
    if (insideEditCamera(parent.get())) return false;
    return instance->parentRaw() != parent.get();
}

bool Editor::reparent(const std::vector<std::shared_ptr<brivel::Instance>>& instances,
                      const std::shared_ptr<brivel::Instance>& parent) {
    if (parent && insideEditCamera(parent.get())) {
        logError("Cannot move into " + parent->getFullName() + ": " + kEditCameraUnsaved);
        return false;
    }
    std::vector<InstancePtr> movers;
    for (const auto& instance : instances) {
        if (canReparent(instance, parent)) movers.push_back(instance);
    }
    if (movers.empty()) return false;

    beginChange("Move to " + parent->Name);
    std::size_t refused = 0;
    for (const auto& instance : movers) {
        try {
            instance->setParent(parent);
        } catch (const std::exception& failure) {
            logError("Cannot move " + instance->Name + ": " + failure.what());
            ++refused;
        }
    }
    markChanged();
    return refused < movers.size();
}

bool Editor::keepInRange(const std::string& name, brivel::Value& value, std::string& error) {
    if ((name == "Transparency" || name == "Reflectance") && value.type() == brivel::ValueType::Number) {
        value = brivel::Value(std::clamp(value.asNumber(), 0.0, 1.0));
    }
    if (name == "Name" && value.type() == brivel::ValueType::String && value.get<std::string>().empty()) {
        error = "a Name cannot be empty";
        return false;
    }
    return true;
}

bool Editor::setProperty(const std::shared_ptr<brivel::Instance>& instance, const std::string& name,
                         const brivel::Value& value, std::string& error) {
    if (!instance) {
        error = "no instance";
        return false;
    }
    const brivel::PropertyInfo* property = instance->classInfo().findProperty(name);
    if (!property) {
        error = instance->className() + " has no property " + name;
        return false;
    }
    try {
        brivel::Value converted;
        if (!brivel::coerceToPropertyType(*property, value, converted, error)) return false;
        if (!keepInRange(name, converted, error)) return false;
        if (name == "Parent" && insideEditCamera(converted.asInstance().get())) {
            error = kEditCameraUnsaved;
            return false;
        }
        instance->setProperty(name, converted);
    } catch (const std::exception& failure) {
        error = failure.what();
        return false;
    }
    markChanged();
    return true;
}

bool Editor::insideEditCamera(const brivel::Instance* instance) const {
    const auto* world = dynamic_cast<const brivel::Workspace*>(workspace().get());
    const std::shared_ptr<brivel::Camera> camera = world ? world->currentCamera.lock() : nullptr;
    return instance && camera && (instance == camera.get() || instance->isDescendantOf(camera.get()));
}

std::shared_ptr<brivel::Instance> Editor::findByFullName(const std::string& path) const {
    if (path.empty() || !project.dataModel) return nullptr;
    InstancePtr current = project.dataModel;
    std::size_t start = 0;
    while (current) {
        const std::size_t dot = path.find('.', start);
        const std::string_view piece =
            std::string_view(path).substr(start, dot == std::string::npos ? std::string::npos : dot - start);
        InstancePtr next;
        for (const auto& child : current->children()) {
            if (child->Name == piece) {
                next = child;
                break;
            }
        }
        current = std::move(next);
        if (dot == std::string::npos) break;
        start = dot + 1;
    }
    return current;
}

}  // namespace studio
