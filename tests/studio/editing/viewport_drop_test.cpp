// Payloads dragged from another panel and released over the viewport's image: every payload type,
// on a part, on empty ground and beside the image, through Dear ImGui's own drag and drop.
#include <cstdint>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include <imgui.h>
#include <nlohmann/json.hpp>

#include "ViewportFixture.h"
#include "classes/Sound.h"
#include "core/Enums.h"
#include "studio/editing/DragPayloads.h"
#include "studio/shell/base/OutputLog.h"
#include "support/imgui/ImGuiHarness.h"

namespace viewporttest {
namespace {

using brivel::Vec3;

// The output lines added since construction.
class LogWatch {
public:
    LogWatch() {
        std::lock_guard<std::mutex> lock(studio::OutputLog::get().mutex);
        start_ = studio::OutputLog::get().revision;
    }
    std::vector<studio::OutputEntry> lines() const {
        studio::OutputLog& log = studio::OutputLog::get();
        std::lock_guard<std::mutex> lock(log.mutex);
        const auto added = static_cast<std::ptrdiff_t>(std::min<std::uint64_t>(log.revision - start_, log.entries.size()));
        return {log.entries.end() - added, log.entries.end()};
    }

private:
    std::uint64_t start_ = 0;
};

// A tetrahedron whose bounds are 2 × 4 × 6.
constexpr const char* kObj = "v 0 0 0\nv 2 0 0\nv 0 4 0\nv 0 0 6\nf 1 2 3\nf 1 3 4\nf 1 2 4\nf 2 3 4\n";

class ViewportDrop : public ViewportScene {
protected:
    void SetUp() override {
        ViewportScene::SetUp();
        // Looking straight down from 40 studs: the image's centre sees the ground near the origin.
        viewport.camera.position = {0, 40, 0};
        viewport.camera.pitch = -1.55;
        draw = [this] {
            ImGui::SetNextWindowPos(ImVec2(0, 0));
            ImGui::SetNextWindowSize(ImVec2(800, 600));
            viewport.draw(context, terrainEditor);
            ImGui::SetNextWindowPos(ImVec2(1000, 650));
            ImGui::SetNextWindowSize(ImVec2(200, 100));
            ImGui::Begin("Source");
            ImGui::Button("Drag me");
            ui.rememberItem("source");
            if (ImGui::BeginDragDropSource()) {
                ImGui::SetDragDropPayload(type.c_str(), bytes.data(), bytes.size(), ImGuiCond_Always);
                ImGui::TextUnformatted("payload");
                ImGui::EndDragDropSource();
            }
            ImGui::End();
        };
        ui.frame(draw);
    }

    // Drags the payload from the source button to the image's centre (or `to`) and releases it.
    void drop(const std::string& payloadType, const std::string& text) {
        std::vector<char> data(text.begin(), text.end());
        data.push_back('\0');
        dropBytes(payloadType, data);
    }
    void dropBytes(const std::string& payloadType, std::vector<char> data, const ImVec2* to = nullptr) {
        type = payloadType;
        bytes = std::move(data);
        const ImVec2 centre(viewport.imagePos.x + viewport.imageSize.x / 2, viewport.imagePos.y + viewport.imageSize.y / 2);
        ui.drag(ui.itemCentre("source"), to ? *to : centre, draw, 6);
        ui.frame(draw);
    }
    void dropMaterial(const char* item) {
        const std::int32_t value = brivel::Enums::find("Material")->byName(item)->value;
        std::vector<char> data(sizeof value);
        std::memcpy(data.data(), &value, sizeof value);
        dropBytes(studio::kPayloadMaterial, data);
    }

    brivel::BasePart& table() { return addPart("Table", {0, 0, 0}, {8, 2, 8}); }
    std::vector<std::string> undoNames() const {
        std::vector<std::string> names;
        for (const auto& step : editor.undoStack) names.push_back(step.name);
        return names;
    }
    InstancePtr child(const std::string& name) const { return editor.project.dataModel->workspace()->findFirstChild(name); }

    studio::test::ImGuiHarness ui;
    std::function<void()> draw;
    std::string type;
    std::vector<char> bytes;
};

TEST_F(ViewportDrop, InsertLandsOnThePlacementPointAndIsSelected) {
    drop(studio::kPayloadInsert, "Part");
    InstancePtr made = child("Part");
    ASSERT_TRUE(made);
    EXPECT_EQ(undoNames(), (std::vector<std::string>{"Insert Part"}));
    EXPECT_EQ(editor.selection(), (std::vector<InstancePtr>{made}));
    const brivel::BasePart& part = asPart(made);
    // The bottom face rests on the ground under the image's centre.
    EXPECT_NEAR(part.CFrame.position.y - part.Size.y / 2, 0, 1e-9);
    EXPECT_NEAR(part.CFrame.position.x, 0, 1e-6);
    EXPECT_LT(std::fabs(part.CFrame.position.z), 1.0);

    // On a part it rests on the top face.
    SetUp();
    table();
    drop(studio::kPayloadInsert, "Part");
    InstancePtr onTable = child("Part");
    ASSERT_TRUE(onTable);
    EXPECT_NEAR(asPart(onTable).CFrame.position.y - asPart(onTable).Size.y / 2, 1, 1e-9);
}

TEST_F(ViewportDrop, MaterialAppliesToThePartUnderTheMouseOnly) {
    dropMaterial("Neon");
    EXPECT_TRUE(editor.undoStack.empty());
    brivel::BasePart& target = table();
    dropMaterial("Neon");
    EXPECT_EQ(target.Material, 288);
    EXPECT_EQ(undoNames(), (std::vector<std::string>{"Apply material"}));
    // A locked part is looked through: nothing behind it, nothing changes.
    SetUp();
    brivel::BasePart& locked = table();
    locked.Locked = true;
    dropMaterial("Wood");
    EXPECT_EQ(locked.Material, 256);
    EXPECT_TRUE(editor.undoStack.empty());
}

TEST_F(ViewportDrop, TexturesGoOnlyOntoMeshParts) {
    // Empty ground and a plain part: the warning, no step.
    for (const bool onPart : {false, true}) {
        SetUp();
        if (onPart) table();
        LogWatch log;
        drop(studio::kPayloadAsset, "textures/grass.png");
        EXPECT_TRUE(editor.undoStack.empty());
        const auto lines = log.lines();
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(lines[0].level, studio::OutputLevel::Warning);
        EXPECT_EQ(lines[0].category, "Studio");
        EXPECT_EQ(lines[0].text, "Drop a texture onto a MeshPart to apply it (BrivelClient textures MeshParts only)");
    }
    // A mesh part below a locked lid gets it.
    SetUp();
    auto& mesh = dynamic_cast<brivel::MeshPart&>(addPart("Statue", {0, 0, 0}, {8, 2, 8}, "MeshPart"));
    addPart("Lid", {0, 10, 0}, {8, 1, 8}).Locked = true;
    drop(studio::kPayloadAsset, "textures/Stone.JPG");
    EXPECT_EQ(mesh.TextureID, "bvasset://textures/Stone.JPG");
    EXPECT_EQ(undoNames(), (std::vector<std::string>{"Apply texture"}));
}

TEST_F(ViewportDrop, MeshFilesBecomeMeshPartsStandingOnThePoint) {
    (*editor.project.files)["meshes/rock.obj"] = kObj;
    drop(studio::kPayloadAsset, "meshes/rock.obj");
    InstancePtr made = child("rock");
    ASSERT_TRUE(made);
    EXPECT_EQ(made->className(), "MeshPart");
    const auto& rock = dynamic_cast<const brivel::MeshPart&>(*made);
    EXPECT_EQ(rock.MeshId, "bvasset://meshes/rock.obj");
    EXPECT_TRUE(near(rock.Size, {2, 4, 6})) << rock.Size.toString();
    EXPECT_NEAR(rock.CFrame.position.y, 2, 1e-9);
    EXPECT_TRUE(near(rock.CFrame.rotation.column(0), {1, 0, 0}));
    EXPECT_EQ(undoNames(), (std::vector<std::string>{"Insert MeshPart"}));
    EXPECT_EQ(editor.selection(), (std::vector<InstancePtr>{made}));

    // An ending in capitals is a mesh too, named and referred to exactly as written; the engine
    // reads endings as written, so it stays the part as inserted.
    SetUp();
    (*editor.project.files)["meshes/Boulder.OBJ"] = kObj;
    drop(studio::kPayloadAsset, "meshes/Boulder.OBJ");
    InstancePtr boulder = child("Boulder");
    ASSERT_TRUE(boulder);
    EXPECT_EQ(dynamic_cast<const brivel::MeshPart&>(*boulder).MeshId, "bvasset://meshes/Boulder.OBJ");
    EXPECT_EQ(undoNames(), (std::vector<std::string>{"Insert MeshPart"}));

    // A mesh the package lacks still gives the part as inserted, without a message.
    SetUp();
    LogWatch log;
    drop(studio::kPayloadAsset, "meshes/missing.glb");
    InstancePtr missing = child("missing");
    ASSERT_TRUE(missing);
    EXPECT_EQ(dynamic_cast<const brivel::MeshPart&>(*missing).MeshId, "bvasset://meshes/missing.glb");
    EXPECT_EQ(undoNames(), (std::vector<std::string>{"Insert MeshPart"}));
    for (const auto& line : log.lines()) EXPECT_NE(line.level, studio::OutputLevel::Warning) << line.text;
}

TEST_F(ViewportDrop, SoundsGoUnderThePartOrTheWorkspace) {
    drop(studio::kPayloadAsset, "sounds/boom.wav");
    InstancePtr loose = child("boom");
    ASSERT_TRUE(loose);
    EXPECT_EQ(loose->className(), "Sound");
    EXPECT_EQ(dynamic_cast<const brivel::Sound&>(*loose).SoundId, "bvasset://sounds/boom.wav");
    EXPECT_EQ(undoNames(), (std::vector<std::string>{"Insert Sound"}));

    SetUp();
    brivel::BasePart& target = table();
    drop(studio::kPayloadAsset, "sounds/Hum.FLAC");
    InstancePtr attached = target.findFirstChild("Hum");
    ASSERT_TRUE(attached);
    EXPECT_EQ(dynamic_cast<const brivel::Sound&>(*attached).SoundId, "bvasset://sounds/Hum.FLAC");
    EXPECT_EQ(editor.selection(), (std::vector<InstancePtr>{attached}));

    // Any other kind of file: nothing.
    SetUp();
    drop(studio::kPayloadAsset, "notes/readme.txt");
    EXPECT_TRUE(editor.undoStack.empty());
    EXPECT_EQ(editor.project.dataModel->workspace()->parts().size(), 0u);
}

TEST_F(ViewportDrop, ModelFilesInsertTheirObjects) {
    // Model files made from the editor's own copies.
    addPart("Crate", {50, 0.5, 50}, {2, 1, 2});
    editor.select(child("Crate"), false);
    editor.copySelection();
    const nlohmann::json crate = editor.clipboard.at(0);
    child("Crate")->destroy();
    studio::PackageFiles& files = *editor.project.files;
    files["models/one.json"] = crate.dump();
    files["models/two.json"] = nlohmann::json::array({crate, crate}).dump();
    files["models/none.json"] = "[]";
    files["models/broken.json"] = "{\"class\": // no comments\n}";

    drop(studio::kPayloadModel, "models/one.json");
    EXPECT_EQ(undoNames(), (std::vector<std::string>{"Insert model"}));
    ASSERT_EQ(editor.selection().size(), 1u);
    const brivel::BasePart& placed = asPart(editor.selection()[0]);
    EXPECT_NEAR(placed.CFrame.position.y, 0.5, 1e-9);  // its bottom on the ground
    EXPECT_LT(std::fabs(placed.CFrame.position.x), 1.0);
    EXPECT_TRUE(editor.project.dirty);

    drop(studio::kPayloadModel, "models/two.json");
    EXPECT_EQ(editor.selection().size(), 2u);
    EXPECT_EQ(editor.undoStack.size(), 2u);

    // An empty array and a missing file insert nothing and leave no step.
    drop(studio::kPayloadModel, "models/none.json");
    drop(studio::kPayloadModel, "models/absent.json");
    EXPECT_EQ(editor.undoStack.size(), 2u);

    // Invalid JSON: one error line naming the file, nothing else.
    LogWatch log;
    drop(studio::kPayloadModel, "models/broken.json");
    EXPECT_EQ(editor.undoStack.size(), 2u);
    const auto lines = log.lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].level, studio::OutputLevel::Error);
    EXPECT_EQ(lines[0].text.rfind("Model models/broken.json is invalid: ", 0), 0u) << lines[0].text;
}

TEST_F(ViewportDrop, PayloadsTheImageDoesNotTakeDoNothing) {
    table();
    // An explorer row's instances are not the viewport's to take.
    drop(studio::kPayloadInstance, std::string(4, '\0'));
    // An insert released beside the image.
    const ImVec2 beside(900, 300);
    std::vector<char> part{'P', 'a', 'r', 't', '\0'};
    dropBytes(studio::kPayloadInsert, part, &beside);
    EXPECT_TRUE(editor.undoStack.empty());
    EXPECT_EQ(editor.project.dataModel->workspace()->parts().size(), 1u);
}

}  // namespace
}  // namespace viewporttest
