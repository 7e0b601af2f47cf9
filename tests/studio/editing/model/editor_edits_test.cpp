// The editor's edits: inserts with their defaults and parents, and every tree edit as one undo
// step that undo and redo take back and forth exactly.
#include <functional>
#include <map>
#include <optional>
#include <stdexcept>

#include <nlohmann/json.hpp>

#include "core/Camera.h"
#include "core/Value.h"
#include "core/Workspace.h"
#include "editor_test_support.h"
#include "studio/projects/PlaceWriter.h"

namespace studio {
namespace {

using brivel::Value;
using brivel::Vec3;
using editortest::EditorScene;
using editortest::InstancePtr;
using editortest::LogWatch;
using editortest::make;

using EditorInsert = EditorScene;
using EditorEdits = EditorScene;

std::string itemName(const InstancePtr& instance, const char* property) {
    return instance->getProperty(property).get<brivel::EnumValue>().itemName();
}

// One row per insert kind: the class and Name it makes, its parent rule and its editor defaults.
// Each kind is inserted with each selection below, and lands where its rule says.
TEST_F(EditorInsert, EachKindGetsItsDefaultsAndTheParentItsRuleGivesForTheSelection) {
    // The selection before the insert: nothing, a part, a model, a ScreenGui, a service.
    const std::vector<std::string> selections = {"", "Workspace.Block", "Workspace.Group", "StarterGui.Menus.Hud",
                                                 "Workspace"};
    // The parent each rule gives, per selection above.
    const std::map<char, std::vector<std::string>> parents = {
        {'W', {"Workspace", "Workspace", "Workspace.Group", "Workspace", "Workspace"}},
        {'G', {"StarterGui", "StarterGui", "StarterGui", "StarterGui", "StarterGui"}},
        {'O',
         {"StarterGui.ScreenGui", "StarterGui.ScreenGui", "StarterGui.ScreenGui", "StarterGui.Menus.Hud",
          "StarterGui.ScreenGui"}},
        {'A', {"Workspace", "Workspace.Block", "Workspace", "Workspace", "Workspace"}},
        {'L',
         {"StarterPlayer.StarterPlayerScripts", "Workspace.Block", "Workspace.Group", "StarterGui.Menus.Hud",
          "StarterPlayer.StarterPlayerScripts"}},
        {'S', {"ServerScriptService", "Workspace.Block", "Workspace.Group", "StarterGui.Menus.Hud", "Workspace"}},
        {'C', {"ReplicatedStorage", "Workspace.Block", "Workspace.Group", "StarterGui.Menus.Hud", "Workspace"}},
        {'R', {"ReplicatedStorage", "Workspace.Block", "Workspace.Group", "StarterGui.Menus.Hud", "Workspace"}},
        {'X', {"Workspace", "Workspace.Block", "Workspace.Group", "StarterGui.Menus.Hud", "Workspace"}},
    };

    const Vec3 at{1, 2, 3};
    const brivel::Color3 grey{163.0 / 255.0, 162.0 / 255.0, 165.0 / 255.0};
    using Check = std::function<void(const InstancePtr&)>;
    const Check none = [](const InstancePtr&) {};
    auto part = [&](Vec3 size, const char* shape, Check more = {}) -> Check {
        return [=](const InstancePtr& made) {
            auto& p = dynamic_cast<brivel::BasePart&>(*made);
            EXPECT_EQ(p.Size, size);
            EXPECT_EQ(p.CFrame, brivel::CFrame::fromPosition({at.x, at.y + size.y / 2, at.z}));
            EXPECT_EQ(p.Color, grey);
            if (shape) {
                EXPECT_EQ(itemName(made, "Shape"), shape);
            }
            if (more) more(made);
        };
    };
    auto script = [](const char* runContext, const char* source) -> Check {
        return [=](const InstancePtr& made) {
            EXPECT_EQ(made->getProperty("Source").get<std::string>(), source);
            if (runContext) {
                EXPECT_EQ(itemName(made, "RunContext"), runContext);
            }
        };
    };
    auto guiSize = [](double x, double y) -> Check {
        return [=](const InstancePtr& made) {
            EXPECT_EQ(made->getProperty("Size").get<brivel::UDim2>(), (brivel::UDim2{{0, x}, {0, y}}));
        };
    };
    const char* hello = "print(\"Hello world!\")\n";
    struct Row {
        const char* kind;
        const char* className;
        const char* name;
        char rule;
        Check check;
    };
    const std::vector<Row> rows = {
        {"Part", "Part", "Part", 'W', part({4, 1, 2}, "Block")},
        {"Sphere", "Part", "Sphere", 'W', part({4, 4, 4}, "Ball")},
        {"Cylinder", "Part", "Cylinder", 'W', part({4, 4, 4}, "Cylinder")},
        {"Wedge", "WedgePart", "Wedge", 'W', part({4, 2, 4}, nullptr)},
        {"CornerWedge", "MeshPart", "CornerWedge", 'W',
         part({4, 4, 4}, nullptr,
              [](const InstancePtr& made) {
                  EXPECT_EQ(made->getProperty("MeshId").get<std::string>(), "bvasset://meshes/CornerWedge.obj");
              })},
        {"MeshPart", "MeshPart", "MeshPart", 'W', part({4, 4, 4}, nullptr)},
        {"SpawnLocation", "SpawnLocation", "SpawnLocation", 'W',
         part({12, 1, 12}, nullptr, [](const InstancePtr& made) { EXPECT_TRUE(made->getProperty("Anchored").asBool()); })},
        {"Model", "Model", "Model", 'W', none},
        {"Folder", "Folder", "Folder", 'W', none},
        {"Camera", "Camera", "Camera", 'X',
         [&](const InstancePtr& made) {
             EXPECT_EQ(made->getProperty("CFrame").get<brivel::CFrame>(),
                       brivel::CFrame::lookAt(editor.insertPoint + Vec3{0, 10, 20}, editor.insertPoint));
         }},
        {"PointLight", "PointLight", "PointLight", 'X', none},
        {"Script", "Script", "Script", 'S', script("Legacy", hello)},
        {"Script (Server)", "Script", "Script", 'S', script("Server", hello)},
        {"Script (Client)", "Script", "Script", 'C', script("Client", hello)},
        {"LocalScript", "LocalScript", "LocalScript", 'L', script(nullptr, "print(\"Hello from the client!\")\n")},
        {"ModuleScript", "ModuleScript", "ModuleScript", 'R', script(nullptr, "local module = {}\n\nreturn module\n")},
        {"RemoteEvent", "RemoteEvent", "RemoteEvent", 'R', none},
        {"RemoteFunction", "RemoteFunction", "RemoteFunction", 'R', none},
        {"UnreliableRemoteEvent", "UnreliableRemoteEvent", "UnreliableRemoteEvent", 'R', none},
        {"BindableEvent", "BindableEvent", "BindableEvent", 'R', none},
        {"BindableFunction", "BindableFunction", "BindableFunction", 'R', none},
        {"Sound", "Sound", "Sound", 'X', none},
        {"Configuration", "Configuration", "Configuration", 'X', none},
        {"WeldConstraint", "WeldConstraint", "WeldConstraint", 'X', none},
        {"StringValue", "StringValue", "StringValue", 'X', none},
        {"NumberValue", "NumberValue", "NumberValue", 'X', none},
        {"IntValue", "IntValue", "IntValue", 'X', none},
        {"BoolValue", "BoolValue", "BoolValue", 'X', none},
        {"ObjectValue", "ObjectValue", "ObjectValue", 'X', none},
        {"Vector3Value", "Vector3Value", "Vector3Value", 'X', none},
        {"CFrameValue", "CFrameValue", "CFrameValue", 'X', none},
        {"Color3Value", "Color3Value", "Color3Value", 'X', none},
        {"Attachment", "Attachment", "Attachment", 'A', none},
        {"ScreenGui", "ScreenGui", "ScreenGui", 'G', none},
        {"Frame", "Frame", "Frame", 'O', guiSize(100, 100)},
        {"TextLabel", "TextLabel", "TextLabel", 'O', guiSize(200, 50)},
        {"TextButton", "TextButton", "TextButton", 'O', guiSize(200, 50)},
        {"TextBox", "TextBox", "TextBox", 'O', guiSize(200, 50)},
        {"ImageLabel", "ImageLabel", "ImageLabel", 'O', guiSize(100, 100)},
        {"ImageButton", "ImageButton", "ImageButton", 'O', guiSize(100, 100)},
        {"ScrollingFrame", "ScrollingFrame", "ScrollingFrame", 'O', guiSize(100, 100)},
        {"UIListLayout", "UIListLayout", "UIListLayout", 'O', none},
        {"UIPadding", "UIPadding", "UIPadding", 'O', none},
        {"UICorner", "UICorner", "UICorner", 'O', none},
        {"UIStroke", "UIStroke", "UIStroke", 'O', none},
        // Any other class name: its own defaults, rule X; a part still rests on the point.
        {"WedgePart", "WedgePart", "WedgePart", 'X', part({4, 1, 2}, nullptr)},
        {"Humanoid", "Humanoid", "Humanoid", 'X', none},
    };

    const std::vector<std::string> kinds = Editor::insertableKinds();
    ASSERT_EQ(kinds.size(), 45u);
    for (std::size_t k = 0; k < kinds.size(); ++k) EXPECT_EQ(kinds[k], rows[k].kind) << k;

    for (const Row& row : rows) {
        for (std::size_t s = 0; s < selections.size(); ++s) {
            SCOPED_TRACE(std::string(row.kind) + " with '" + selections[s] + "' selected");
            buildScene();
            editor.insertPoint = {5, 0, 5};
            if (!selections[s].empty()) editor.select(editor.findByFullName(selections[s]), false);
            const InstancePtr made = editor.insertObject(row.kind, nullptr, at, true);
            ASSERT_TRUE(made);
            EXPECT_EQ(made->className(), row.className);
            EXPECT_EQ(made->Name, row.name);
            ASSERT_TRUE(made->parent());
            EXPECT_EQ(made->parent()->getFullName(), parents.at(row.rule)[s]);
            row.check(made);

            EXPECT_EQ(editor.selection(), (std::vector<InstancePtr>{made}));
            ASSERT_EQ(editor.undoStack.size(), 1u);
            EXPECT_EQ(editor.undoStack.back().name, std::string("Insert ") + row.kind);
            const std::string id = editor.project.ids.find(made.get());
            EXPECT_EQ(id.size(), 16u);
            // A wrapping ScreenGui made for the insert gets an id too.
            if (parents.at(row.rule)[s] == "StarterGui.ScreenGui") {
                EXPECT_EQ(editor.project.ids.find(made->parentRaw()).size(), 16u);
            }
            // A new script asks to be shown at once.
            if (made->classInfo().isA("LuaSourceContainer")) {
                ASSERT_EQ(editor.scriptRequests.size(), 1u);
                EXPECT_EQ(editor.scriptRequests[0].id, id);
                EXPECT_EQ(editor.scriptRequests[0].line, 0);
            } else {
                EXPECT_TRUE(editor.scriptRequests.empty());
            }
        }
    }
}

TEST_F(EditorInsert, CreatableClassesAreTheUsersClassesInByteOrder) {
    const std::vector<std::string> classes = Editor::creatableClasses();
    EXPECT_TRUE(std::is_sorted(classes.begin(), classes.end()));
    for (const char* absent : {"Mouse", "Tween", "Player", "InputObject", "AnimationTrack", "Workspace", "Players",
                               "BasePart"}) {
        EXPECT_EQ(std::count(classes.begin(), classes.end(), absent), 0) << absent;
    }
    for (const char* present : {"Part", "Model", "ScreenGui", "LocalScript"}) {
        EXPECT_EQ(std::count(classes.begin(), classes.end(), present), 1) << present;
    }
}

TEST_F(EditorInsert, TheCornerWedgeMeshIsStoredOnce) {
    ASSERT_FALSE(editor.project.files->contains("meshes/CornerWedge.obj"));
    const std::uint64_t files = editor.project.filesRevision;
    ASSERT_TRUE(editor.insertObject("CornerWedge", nullptr, std::nullopt, true));
    const std::string& mesh = editor.project.files->at("meshes/CornerWedge.obj");
    EXPECT_EQ(mesh.size(), 184u);
    EXPECT_EQ(std::count(mesh.begin(), mesh.end(), '\n'), 12);
    EXPECT_EQ(mesh.rfind("# Brivel Studio CornerWedge (unit box, apex at +X +Y -Z)\nv -0.5 -0.5 -0.5\n", 0), 0u);
    EXPECT_EQ(editor.project.filesRevision, files + 1);

    const std::uint64_t changes = editor.project.changeCounter;
    ASSERT_TRUE(editor.insertObject("CornerWedge", nullptr, std::nullopt, true));
    EXPECT_EQ(editor.project.filesRevision, files + 1);
    EXPECT_EQ(editor.project.changeCounter, changes + 1);

    // Changed bytes are put right.
    (*editor.project.files)["meshes/CornerWedge.obj"] = "v 0 0 0\n";
    editor.ensureCornerWedgeMesh();
    EXPECT_EQ(editor.project.files->at("meshes/CornerWedge.obj").size(), 184u);
    EXPECT_EQ(editor.project.filesRevision, files + 2);
}

TEST_F(EditorInsert, RefusedKindsAndFailedInsertsLeaveNoStepAndNoTrace) {
    struct Case {
        const char* name;
        std::function<InstancePtr()> insert;
        const char* message;  // the start of the one error line
    };
    const InstancePtr gone = make("Folder", "Gone", workspace);
    gone->destroy();
    std::vector<brivel::Connection> handlers;
    const std::vector<Case> cases = {
        {"no such class", [&] { return editor.insertObject("Nope", nullptr, std::nullopt, true); },
         "Cannot create an instance of 'Nope'"},
        {"a service class", [&] { return editor.insertObject("Lighting", nullptr, std::nullopt, true); },
         "Cannot create an instance of 'Lighting'"},
        {"a destroyed parent", [&] { return editor.insertObject("Part", gone, std::nullopt, true); },
         "Insert Part failed: "},
        {"a parent that refuses the wrapping ScreenGui",
         [&] {
             handlers.push_back(stash->ChildAdded.add([](const std::vector<Value>&) { throw std::runtime_error("no"); }));
             return editor.insertObject("TextLabel", stash, std::nullopt, true);
         },
         "Insert TextLabel failed: no"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string before = placeText();
        const std::uint64_t changes = editor.project.changeCounter;
        LogWatch log;
        EXPECT_EQ(c.insert(), nullptr);
        const auto lines = log.lines();
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(lines[0].text.rfind(c.message, 0), 0u) << lines[0].text;
        EXPECT_EQ(lines[0].level, OutputLevel::Error);
        EXPECT_TRUE(editor.undoStack.empty());
        EXPECT_EQ(editor.project.changeCounter, changes);
        EXPECT_EQ(placeText(), before);
    }
    EXPECT_TRUE(stash->children().empty());

    // No StarterPlayer: a LocalScript has nowhere to go, and says nothing.
    editor.project.dataModel->findService("StarterPlayer")->parentLocked = false;
    editor.project.dataModel->findService("StarterPlayer")->destroy();
    LogWatch quiet;
    EXPECT_EQ(editor.insertObject("LocalScript", nullptr, std::nullopt, true), nullptr);
    EXPECT_TRUE(quiet.lines().empty());
    EXPECT_TRUE(editor.undoStack.empty());
}

// Every edit, undone and redone, gives back exactly the documents before and after it.
TEST_F(EditorEdits, EachEditIsOneStepThatUndoAndRedoReplayExactly) {
    struct Case {
        const char* step;  // the change name
        std::function<void()> edit;
    };
    const std::vector<Case> cases = {
        {"Insert Part", [&] { editor.insertObject("Part", nullptr, Vec3{3, 0, 3}, true); }},
        {"Delete Block", [&] { editor.select(block, false), editor.deleteSelection(); }},
        {"Delete 3 objects", [&] { editor.setSelection({block, inner, stash}), editor.deleteSelection(); }},
        {"Duplicate", [&] { editor.setSelection({group, block}), editor.duplicateSelection(); }},
        {"Delete Group", [&] { editor.select(group, false), editor.cutSelection(); }},
        {"Paste",
         [&] {
             editor.select(group, false);
             editor.copySelection();
             editor.pasteInto(nullptr);
         }},
        {"Group", [&] { editor.setSelection({block, inner}), editor.groupSelection(); }},
        {"Ungroup", [&] { editor.select(group, false), editor.ungroupSelection(); }},
        {"Move to Stash", [&] { editor.reparent({block, inner}, stash); }},
        {"Rename Block", [&] { editor.rename(block, "Brick"); }},
        {"Change Transparency",
         [&] {
             std::string error;
             editor.beginChange("Change Transparency");
             ASSERT_TRUE(editor.setProperty(block, "Transparency", Value(0.5), error)) << error;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.step);
        buildScene();
        editor.project.ids.ensureId(block.get());
        const std::string before = placeText();
        c.edit();
        const std::string after = placeText();
        EXPECT_NE(after, before);
        ASSERT_EQ(editor.undoStack.size(), 1u);
        EXPECT_EQ(editor.undoStack.back().name, c.step);
        const std::vector<std::string> selectedAfter = selectionNames();

        ASSERT_TRUE(editor.undo());
        EXPECT_EQ(placeText(), before);
        ASSERT_TRUE(editor.redo());
        EXPECT_EQ(placeText(), after);
        EXPECT_EQ(selectionNames(), selectedAfter);
        ASSERT_TRUE(editor.undo());
        EXPECT_EQ(placeText(), before);
    }
}

TEST_F(EditorEdits, DeleteLeavesServicesAndStarterPlayersContainers) {
    const InstancePtr starterScripts = editor.findByFullName("StarterPlayer.StarterPlayerScripts");
    ASSERT_TRUE(starterScripts);
    editor.setSelection({workspace, starterScripts});
    editor.deleteSelection();
    EXPECT_TRUE(editor.undoStack.empty());
    EXPECT_EQ(editor.selection().size(), 2u);

    editor.setSelection({starterScripts, block});
    editor.cutSelection();
    EXPECT_EQ(editor.clipboard.size(), 2u);
    EXPECT_FALSE(starterScripts->isDestroyed());
    EXPECT_TRUE(block->isDestroyed());
    ASSERT_EQ(editor.undoStack.size(), 1u);
    EXPECT_EQ(editor.undoStack.back().name, "Delete Block");
    EXPECT_TRUE(editor.selection().empty());

    // A selected descendant of a deleted instance goes with it, and is counted.
    editor.setSelection({group, inner});
    editor.deleteSelection();
    EXPECT_EQ(editor.undoStack.back().name, "Delete 2 objects");
    EXPECT_TRUE(inner->isDestroyed());
}

TEST_F(EditorEdits, DuplicateLaysTheCopyOverTheOriginalWithANewId) {
    asPart(block).setCFrame(brivel::CFrame::fromEulerYXZ(0, 0.5, 0) * brivel::CFrame::fromPosition({0, 0, 0}));
    asPart(block).setPosition({7, 8, 9});
    const std::string id = editor.project.ids.ensureId(block.get());
    editor.select(block, false);
    editor.duplicateSelection();
    const auto copies = editor.selection();
    ASSERT_EQ(copies.size(), 1u);
    const InstancePtr& copy = copies[0];
    EXPECT_NE(copy, block);
    EXPECT_EQ(copy->parent(), workspace);
    EXPECT_EQ(copy->Name, "Block");
    EXPECT_EQ(asPart(copy).CFrame.position, (Vec3{7, 8, 9}));
    for (int i = 0; i < 9; ++i) EXPECT_NEAR(asPart(copy).CFrame.rotation.m[i], asPart(block).CFrame.rotation.m[i], 1e-12);
    const std::string copyId = editor.project.ids.find(copy.get());
    EXPECT_EQ(copyId.size(), 16u);
    EXPECT_NE(copyId, id);
    EXPECT_EQ(editor.project.ids.find(block.get()), id);
}

TEST_F(EditorEdits, CopyAndPastePlaceTheCopiesAndKeepReferencesInside) {
    LogWatch log;
    editor.clipboard.push_back(nlohmann::json::object());
    editor.copySelection();  // nothing selected: emptied, nothing said
    EXPECT_TRUE(editor.clipboard.empty());
    EXPECT_TRUE(log.lines().empty());
    editor.pasteInto(nullptr);
    EXPECT_TRUE(editor.undoStack.empty());

    const InstancePtr pointer = make("ObjectValue", "Pointer", group);
    pointer->setProperty("Value", Value(inner));
    const InstancePtr outward = make("ObjectValue", "Outward", group);
    outward->setProperty("Value", Value(block));
    group->setProperty("PrimaryPart", Value(inner));
    const InstancePtr lower = make("Part", "Lower", group);
    asPart(lower).setSize({2, 2, 2});
    asPart(lower).setCFrame(brivel::CFrame::fromPosition({4, 1, 0}));  // with Inner: x -2..5, y 0..5.5

    editor.setSelection({group, workspace});  // the service is not copied
    editor.copySelection();
    ASSERT_EQ(editor.clipboard.size(), 1u);
    EXPECT_EQ(log.texts(), std::vector<std::string>{"Copied 1 object(s)"});

    // Beside a part of the workspace: the group's bottom centre lands on the insert point.
    editor.insertPoint = {100, 10, -50};
    editor.select(block, false);
    editor.pasteInto(nullptr);
    ASSERT_EQ(editor.selection().size(), 1u);
    const InstancePtr copy = editor.selection()[0];
    EXPECT_EQ(copy->parent(), workspace);
    const InstancePtr copyInner = copy->findFirstChild("Inner");
    const InstancePtr copyLower = copy->findFirstChild("Lower");
    ASSERT_TRUE(copyInner && copyLower);
    EXPECT_EQ(asPart(copyInner).CFrame.position, (Vec3{98.5, 15, -50}));
    EXPECT_EQ(asPart(copyLower).CFrame.position, (Vec3{102.5, 11, -50}));
    EXPECT_EQ(copy->findFirstChild("Pointer")->getProperty("Value").asInstance(), copyInner);
    EXPECT_EQ(copy->getProperty("PrimaryPart").asInstance(), copyInner);
    EXPECT_TRUE(copy->findFirstChild("Outward")->getProperty("Value").isNil() ||
                !copy->findFirstChild("Outward")->getProperty("Value").asInstance());
    EXPECT_NE(editor.project.ids.find(copyInner.get()), editor.project.ids.find(inner.get()));

    // Into a folder outside the workspace: stored positions stay.
    editor.pasteInto(stash);
    const InstancePtr stored = editor.selection().at(0);
    EXPECT_EQ(stored->parent(), stash);
    EXPECT_EQ(asPart(stored->findFirstChild("Inner")).CFrame.position, (Vec3{0, 5, 0}));

    // References of pasted copies survive undo and redo too.
    ASSERT_TRUE(editor.undo());
    ASSERT_TRUE(editor.redo());
    const InstancePtr again = editor.findByFullName("ReplicatedStorage.Stash.Group");
    ASSERT_TRUE(again);
    EXPECT_EQ(again->getProperty("PrimaryPart").asInstance(), again->findFirstChild("Inner"));
}

TEST_F(EditorEdits, SubtreeDocumentsRebuildInOrderSkippingBadOnes) {
    const nlohmann::json first = PlaceWriter::writeSubtree(block, editor.project.ids, false);
    const nlohmann::json second = PlaceWriter::writeSubtree(group, editor.project.ids, false);
    editor.project.dirty = false;
    LogWatch log;
    const auto roots = editor.insertSubtreeJson(nlohmann::json::array({first, "not a document", second}), stash, std::nullopt);
    ASSERT_EQ(roots.size(), 2u);
    EXPECT_EQ(roots[0]->Name, "Block");
    EXPECT_EQ(roots[1]->Name, "Group");
    EXPECT_EQ(roots[1]->parent(), stash);
    const auto lines = log.lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].text.rfind("Paste failed: ", 0), 0u) << lines[0].text;
    // The caller opens the step and marks the project.
    EXPECT_TRUE(editor.undoStack.empty());
    EXPECT_FALSE(editor.project.dirty);

    // One document on its own is taken as a list of one. Its parts, nested at any depth, move
    // as one group: x -2..12, y 0..5.5, z -1..1 has its bottom centre put on (50, 50, 50).
    const auto single = editor.insertSubtreeJson(PlaceWriter::writeSubtree(stash, editor.project.ids, false), workspace,
                                                 Vec3{50, 50, 50});
    ASSERT_EQ(single.size(), 1u);
    EXPECT_EQ(single[0]->parent(), workspace);
    EXPECT_EQ(asPart(single[0]->findFirstChild("Block")).CFrame.position, (Vec3{55, 50.5, 50}));
    EXPECT_EQ(asPart(single[0]->findFirstChild("Group")->findFirstChild("Inner")).CFrame.position, (Vec3{45, 55, 50}));
    // Without parts nothing moves, and nothing fails.
    const auto partless = editor.insertSubtreeJson(PlaceWriter::writeSubtree(menus, editor.project.ids, false), stash,
                                                   Vec3{1, 2, 3});
    ASSERT_EQ(partless.size(), 1u);
    EXPECT_TRUE(partless[0]->findFirstChild("Hud"));
}

TEST_F(EditorEdits, APasteNeverLandsUnderTheRoot) {
    editor.select(block, false);
    editor.copySelection();
    struct Case {
        const char* name;
        std::function<void()> paste;
    };
    const std::vector<Case> cases = {
        {"a service selected", [&] { editor.select(editor.findByFullName("ReplicatedStorage"), false), editor.pasteInto(nullptr); }},
        {"the root given", [&] { editor.pasteInto(editor.project.dataModel); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.paste();
        ASSERT_EQ(editor.selection().size(), 1u);
        EXPECT_EQ(editor.selection()[0]->parent(), editor.project.dataModel->findService("Workspace"));
    }
    // A clipboard document that rebuilds nothing withdraws the step and keeps the selection.
    editor.clipboard = {nlohmann::json(5)};
    editor.select(block, false);
    const std::size_t steps = editor.undoStack.size();
    LogWatch log;
    editor.pasteInto(nullptr);
    EXPECT_EQ(editor.undoStack.size(), steps);
    EXPECT_EQ(editor.selection(), (std::vector<InstancePtr>{block}));
    ASSERT_EQ(log.lines().size(), 1u);
    EXPECT_EQ(log.lines()[0].text.rfind("Paste failed: ", 0), 0u);
}

TEST_F(EditorEdits, GroupAndUngroupRoundTrip) {
    editor.setSelection({block, inner});
    editor.groupSelection();
    const InstancePtr made = editor.primarySelection();
    ASSERT_TRUE(made);
    EXPECT_EQ(made->getFullName(), "Workspace.Model");
    EXPECT_EQ(made->className(), "Model");
    EXPECT_EQ(block->parent(), made);
    EXPECT_EQ(inner->parent(), made);
    EXPECT_FALSE(editor.project.ids.find(made.get()).empty());
    EXPECT_EQ(editor.selection().size(), 1u);

    editor.ungroupSelection();
    EXPECT_TRUE(made->isDestroyed());
    EXPECT_EQ(block->parent(), workspace);
    EXPECT_EQ(inner->parent(), workspace);
    EXPECT_EQ(editor.selection(), (std::vector<InstancePtr>{block, inner}));
    EXPECT_EQ(editor.undoStack.back().name, "Ungroup");

    // Only models and folders ungroup.
    const std::size_t steps = editor.undoStack.size();
    editor.setSelection({block, workspace});
    editor.ungroupSelection();
    EXPECT_EQ(editor.undoStack.size(), steps);
}

TEST_F(EditorEdits, AGroupThatCannotTakeEveryMemberTakesNone) {
    struct Case {
        const char* name;
        std::function<void()> arrange;
    };
    const std::vector<Case> cases = {
        {"a member is the new model's parent", [&] { editor.setSelection({inner, group}); }},
        {"a member holds the new model's parent",
         [&] {
             const InstancePtr deep = make("Part", "Deep", inner);
             editor.setSelection({deep, group});
         }},
        {"a member cannot move",
         [&] {
             block->parentLocked = true;
             editor.setSelection({inner, block});
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        buildScene();
        c.arrange();
        const std::string before = placeText();
        const auto selectedBefore = editor.selection();
        editor.groupSelection();
        EXPECT_TRUE(editor.undoStack.empty());
        EXPECT_EQ(placeText(), before);
        EXPECT_EQ(editor.selection(), selectedBefore);
        EXPECT_FALSE(editor.project.dirty);
    }
}

TEST_F(EditorEdits, RenameAndMoveRefuseWhatCannotChange) {
    EXPECT_FALSE(editor.rename(block, "Block"));
    EXPECT_FALSE(editor.rename(block, ""));
    EXPECT_FALSE(editor.rename(nullptr, "X"));
    EXPECT_FALSE(editor.rename(workspace, "World"));
    EXPECT_TRUE(editor.undoStack.empty());

    EXPECT_FALSE(editor.reparent({group}, inner));               // its own descendant
    EXPECT_FALSE(editor.reparent({inner}, group));               // already there
    EXPECT_FALSE(editor.reparent({block}, editor.project.dataModel));  // the root
    EXPECT_FALSE(editor.reparent({workspace}, stash));           // a service
    EXPECT_FALSE(editor.reparent({block}, block));
    EXPECT_FALSE(editor.canReparent(nullptr, stash));
    EXPECT_TRUE(editor.canReparent(block, stash));
    EXPECT_TRUE(editor.undoStack.empty());
    EXPECT_FALSE(editor.project.dirty);
}

TEST_F(EditorEdits, AMoveReportsEachRefusalAndFailsOnlyWhenAllAreRefused) {
    block->parentLocked = true;
    LogWatch log;
    EXPECT_FALSE(editor.reparent({block}, stash));
    ASSERT_EQ(editor.undoStack.size(), 1u);
    EXPECT_EQ(editor.undoStack.back().name, "Move to Stash");
    ASSERT_EQ(log.lines().size(), 1u);
    EXPECT_EQ(log.lines()[0].text.rfind("Cannot move Block: ", 0), 0u);
    EXPECT_EQ(block->parent(), workspace);

    EXPECT_TRUE(editor.reparent({block, inner}, stash));
    EXPECT_EQ(inner->parent(), stash);
    EXPECT_EQ(block->parent(), workspace);
    EXPECT_EQ(log.lines().size(), 2u);
}

TEST_F(EditorEdits, SetPropertyReportsThroughItsErrorOnly) {
    struct Case {
        const char* name;
        const char* property;
        Value value;
        const char* error;  // the start of the error; empty: success
    };
    const std::vector<Case> cases = {
        {"unknown property", "Nope", Value(1), "Part has no property Nope"},
        {"value of another type", "Anchored", Value(Vec3{1, 2, 3}), "Unable to assign property Anchored"},
        {"read-only property", "ClassName", Value("Model"), "Unable to assign property ClassName"},
        {"a number", "Transparency", Value(0.25), ""},
        {"an enum by name", "Material", Value("Wood"), ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        editor.project.dirty = false;
        const std::uint64_t changes = editor.project.changeCounter;
        LogWatch log;
        std::string error;
        const bool done = editor.setProperty(block, c.property, c.value, error);
        EXPECT_TRUE(log.lines().empty());
        EXPECT_TRUE(editor.undoStack.empty());
        if (std::string(c.error).empty()) {
            EXPECT_TRUE(done) << error;
            EXPECT_TRUE(editor.project.dirty);
            EXPECT_EQ(editor.project.changeCounter, changes + 1);
        } else {
            EXPECT_FALSE(done);
            EXPECT_EQ(error.rfind(c.error, 0), 0u) << error;
            EXPECT_FALSE(editor.project.dirty);
            EXPECT_EQ(editor.project.changeCounter, changes);
        }
    }
    EXPECT_EQ(asPart(block).Transparency, 0.25);
    EXPECT_EQ(itemName(block, "Material"), "Wood");
}

// Every value set by name keeps the range the Properties panel allows.
TEST_F(EditorEdits, SetPropertyKeepsThePanelsRanges) {
    struct Case {
        const char* property;
        Value value;
        bool done;
        double transparency;  // afterwards
        double reflectance;   // afterwards
    };
    const Case cases[] = {
        {"Transparency", Value(5), true, 1, 0},     {"Transparency", Value(-3), true, 0, 0},
        {"Transparency", Value(0.4), true, 0.4, 0}, {"Reflectance", Value(2), true, 0.4, 1},
        {"Reflectance", Value(-1), true, 0.4, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.property) + " " + c.value.debugString());
        std::string error;
        EXPECT_EQ(editor.setProperty(block, c.property, c.value, error), c.done) << error;
        EXPECT_EQ(asPart(block).Transparency, c.transparency);
        EXPECT_EQ(asPart(block).Reflectance, c.reflectance);
    }
    // An empty Name is refused as rename refuses it, and marks nothing.
    editor.project.dirty = false;
    std::string error;
    EXPECT_FALSE(editor.setProperty(block, "Name", Value(""), error));
    EXPECT_EQ(error, "a Name cannot be empty");
    EXPECT_EQ(block->Name, "Block");
    EXPECT_FALSE(editor.project.dirty);
}

// The Workspace's current camera is the edit camera, made again by every frame and never saved:
// a delete leaves it, so no step records a change that undo cannot take back.
TEST_F(EditorEdits, DeleteLeavesTheEditCamera) {
    auto* world = dynamic_cast<brivel::Workspace*>(workspace.get());
    ASSERT_TRUE(world);
    const std::shared_ptr<brivel::Camera> camera = world->camera();
    const InstancePtr own = editor.insertObject("Camera", workspace, std::nullopt, false);
    ASSERT_TRUE(own);
    editor.resetHistory();

    editor.setSelection({camera});
    editor.deleteSelection();
    EXPECT_FALSE(camera->isDestroyed());
    EXPECT_TRUE(editor.undoStack.empty());
    EXPECT_EQ(world->camera(), camera);

    // With another object the other goes; a Camera the user inserted is deleted like any object.
    editor.setSelection({camera, own});
    editor.deleteSelection();
    EXPECT_FALSE(camera->isDestroyed());
    EXPECT_TRUE(own->isDestroyed());
    ASSERT_EQ(editor.undoStack.size(), 1u);
    EXPECT_EQ(editor.undoStack.back().name, "Delete Camera");
}

// The edit camera is never saved, so nothing goes inside it: not by a move (the Explorer's drag),
// a paste, an insert or the Parent property. Each refusal leaves no step and says why.
TEST_F(EditorEdits, NothingGoesInsideTheEditCamera) {
    auto* world = dynamic_cast<brivel::Workspace*>(workspace.get());
    ASSERT_TRUE(world);
    const InstancePtr camera = world->camera();
    // A Camera the user inserted is an ordinary parent.
    const InstancePtr own = editor.insertObject("Camera", workspace, std::nullopt, false);
    ASSERT_TRUE(own);
    editor.select(block, false);
    editor.copySelection();
    editor.resetHistory();
    editor.project.dirty = false;

    const std::string refusal = ": the edit camera is not saved with the place";
    struct Case {
        const char* name;
        std::function<bool()> attempt;  // true when it went through
        std::string logged;             // the line it logs; empty: none
    };
    const std::vector<Case> cases = {
        {"move", [&] { return editor.reparent({block}, camera); }, "Cannot move into Workspace.Camera" + refusal},
        {"paste into", [&] { editor.pasteInto(camera); return !editor.undoStack.empty(); },
         "Cannot paste into Workspace.Camera" + refusal},
        {"insert into", [&] { return editor.insertObject("Part", camera, std::nullopt, false) != nullptr; },
         "Cannot insert into Workspace.Camera" + refusal},
        {"insert beside the selected camera",
         [&] {
             editor.select(camera, false);
             return editor.insertObject("Script", nullptr, std::nullopt, false) != nullptr;
         },
         "Cannot insert into Workspace.Camera" + refusal},
        {"the Parent property",
         [&] {
             std::string error;
             const bool done = editor.setProperty(block, "Parent", Value(camera), error);
             EXPECT_EQ(error, refusal.substr(2));
             return done;
         },
         ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LogWatch log;
        EXPECT_FALSE(c.attempt());
        EXPECT_TRUE(camera->children().empty());
        EXPECT_TRUE(editor.undoStack.empty());
        EXPECT_FALSE(editor.project.dirty);
        EXPECT_EQ(log.texts(), c.logged.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.logged});
    }
    EXPECT_FALSE(editor.canReparent(block, camera));
    EXPECT_EQ(block->parent(), workspace);

    // The user's own camera takes children as any instance does.
    EXPECT_TRUE(editor.canReparent(block, own));
    EXPECT_TRUE(editor.reparent({block}, own));
    EXPECT_EQ(block->parent(), own);
}

TEST_F(EditorEdits, FindByFullNameWalksNamesFromTheRoot) {
    const struct {
        const char* path;
        InstancePtr expected;
    } cases[] = {
        {"", nullptr},
        {"Workspace", workspace},
        {"Workspace.Group.Inner", inner},
        {"Workspace.Nope", nullptr},
        {"Workspace.", nullptr},
        {"StarterGui.Menus.Hud", hud},
    };
    for (const auto& c : cases) EXPECT_EQ(editor.findByFullName(c.path), c.expected) << c.path;

    editor.openScript(block, 4);  // not a script: ignored
    EXPECT_TRUE(editor.scriptRequests.empty());
    const InstancePtr script = make("ModuleScript", "Lib", stash);
    editor.openScript(script, 12);
    ASSERT_EQ(editor.scriptRequests.size(), 1u);
    EXPECT_EQ(editor.scriptRequests[0].id, editor.project.ids.find(script.get()));
    EXPECT_EQ(editor.scriptRequests[0].line, 12);
}

// What each operation does to the project's change marks.
TEST_F(EditorEdits, ChangeMarksFollowEachOperation) {
    struct Case {
        const char* name;
        std::function<void()> operation;
        bool dirty;
        std::uint64_t changes;
        std::uint64_t files;
    };
    const std::vector<Case> cases = {
        {"insert", [&] { editor.insertObject("Part", nullptr, std::nullopt, true); }, true, 1, 0},
        {"insert with a new package file", [&] { editor.insertObject("CornerWedge", nullptr, std::nullopt, true); }, true,
         2, 1},
        {"mesh already stored", [&] { editor.ensureCornerWedgeMesh(); }, false, 0, 0},
        {"select", [&] { editor.select(block, false); }, false, 0, 0},
        {"copy", [&] { editor.copySelection(); }, false, 0, 0},
        {"paste", [&] { editor.pasteInto(nullptr); }, true, 1, 0},
        {"duplicate", [&] { editor.duplicateSelection(); }, true, 1, 0},
        {"rename", [&] { editor.rename(block, "Renamed"); }, true, 1, 0},
        {"move", [&] { editor.reparent({block}, stash); }, true, 1, 0},
        {"group", [&] { editor.groupSelection(); }, true, 1, 0},
        {"ungroup", [&] { editor.ungroupSelection(); }, true, 1, 0},
        {"delete", [&] { editor.deleteSelection(); }, true, 1, 0},
        {"a step withdrawn", [&] { editor.beginChange("Nothing"), editor.cancelChange(); }, false, 0, 0},
        {"undo", [&] { editor.undo(); }, true, 1, 1},
        {"redo", [&] { editor.redo(); }, true, 1, 1},
        {"nothing to redo", [&] { editor.redo(); }, false, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        editor.project.dirty = false;
        const std::uint64_t changes = editor.project.changeCounter;
        const std::uint64_t files = editor.project.filesRevision;
        c.operation();
        EXPECT_EQ(editor.project.dirty, c.dirty);
        EXPECT_EQ(editor.project.changeCounter - changes, c.changes);
        EXPECT_EQ(editor.project.filesRevision - files, c.files);
    }
}

}  // namespace
}  // namespace studio
