#include <cstring>
#include <string>
#include <vector>

#include "ToolboxFixture.h"
#include "core/DataModel.h"
#include "core/Enums.h"
#include "core/Instance.h"
#include "studio/online/api/StudioApi.h"
#include "studio/shell/base/Text.h"
#include "support/imgui/ImGuiHarness.h"
#include "support/studio_api/FakeStudioApi.h"

namespace studio::test {
namespace {

// The toolbox window at a fixed place in a headless Dear ImGui frame, with what a drag carries.
class ToolboxPanelTest : public ToolboxTest {
protected:
    void SetUp() override {
        ToolboxTest::SetUp();
        draw = [this] {
            ImGui::SetNextWindowPos(ImVec2(0, 0));
            ImGui::SetNextWindowSize(ImVec2(420, 700));
            toolbox.draw(ctx, &open);
            if (const ImGuiPayload* payload = ImGui::GetDragDropPayload()) {
                payloadType = payload->DataType;
                payloadBytes.assign(static_cast<const char*>(payload->Data), static_cast<std::size_t>(payload->DataSize));
            }
        };
    }

    // A point inside the first tile or row of the open tab's body.
    ImVec2 firstEntry(float below = 0) const {
        const ImGuiStyle& style = ImGui::GetStyle();
        const float line = ImGui::GetFontSize() + style.FramePadding.y * 2;
        // Title bar, search field, tab bar, then the body.
        const float body = line + style.WindowPadding.y + (line + style.ItemSpacing.y) * 2;
        return ImVec2(style.WindowPadding.x + 30, body + 10 + below);
    }

    ImGuiHarness ui;
    bool open = true;
    std::function<void()> draw;
    std::string payloadType;
    std::string payloadBytes;
};

TEST_F(ToolboxPanelTest, ObjectsTileInsertsOnClickAndDragsItsKind) {
    ui.frames(2, draw);
    ui.click(firstEntry(), draw);
    const auto part = editor.primarySelection();
    ASSERT_NE(part, nullptr);
    EXPECT_EQ(part->className(), "Part");
    EXPECT_EQ(editor.undoStack.back().name, "Insert Part");

    ui.drag(firstEntry(), ImVec2(600, 400), draw, 6);
    EXPECT_EQ(payloadType, "BV_INSERT");
    EXPECT_EQ(payloadBytes, std::string("Part\0", 5));
    EXPECT_EQ(editor.undoStack.size(), 1u);  // a drag is not a click
}

TEST_F(ToolboxPanelTest, SearchFiltersTheTilesAndTheTabBodiesUnlessEmpty) {
    EXPECT_TRUE(toolboxMatches("MeshPart", "PART"));
    EXPECT_TRUE(toolboxMatches("anything", ""));
    EXPECT_FALSE(toolboxMatches("Sphere", "part"));
    // With "Sphere" searched, the first tile is the Sphere.
    toolbox.searchText = "sPHere";
    ui.frames(2, draw);
    ui.click(firstEntry(), draw);
    ASSERT_NE(editor.primarySelection(), nullptr);
    EXPECT_EQ(editor.undoStack.back().name, "Insert Sphere");
}

TEST_F(ToolboxPanelTest, KindsOfPackageFiles) {
    const std::vector<std::pair<std::string, std::string>> kinds = {
        {"textures/a.PNG", "Texture"}, {"x.jpeg", "Texture"},   {"meshes/t.gltf", "Mesh"}, {"audio/s.Flac", "Audio"},
        {"models/Tree.json", "Model"}, {"data.json", "Data"},   {"a.json/b", "File"},      {"notes", "File"},
        {"readme.txt", "File"}};
    for (const auto& [path, kind] : kinds) EXPECT_EQ(packageFileKind(path), kind) << path;
    EXPECT_EQ(Toolbox::packageFolderFor(".JPEG"), "textures");
    EXPECT_EQ(Toolbox::packageFolderFor(".txt"), "");
}

TEST_F(ToolboxPanelTest, SelectAssetBringsThePackageTabForwardAndRowsDragTheirPayloads) {
    (*editor.project.files)["terrain/meshes/c0_0_1_r1.obj"] = assets::obj();
    (*editor.project.files)["models/Tree.json"] = assets::model("Tree");
    ui.frames(2, draw);
    toolbox.selectAsset("models/Tree.json");
    EXPECT_EQ(toolbox.requestedTab, "Package");
    ui.frames(2, draw);
    EXPECT_TRUE(toolbox.requestedTab.empty());
    // Rows sit below the import button's line and the "Models" heading; the terrain chunk is never
    // listed, so the model is the first row.
    const float line = ImGui::GetFontSize() + ImGui::GetStyle().FramePadding.y * 2;
    const ImVec2 row = firstEntry(line + ImGui::GetFontSize() * 2 + 6);
    ui.drag(row, ImVec2(600, 400), draw, 6);
    EXPECT_EQ(payloadType, "BV_MODEL");
    EXPECT_EQ(payloadBytes, std::string("models/Tree.json\0", 17));
}

TEST_F(ToolboxTest, PlatformAssetFetchedFromTheWebApiIsAppliedAndStored) {
    FakeStudioApi fake;
    fake.addAccount(7, "Ada");
    StudioApi api;
    api.apiBase = fake.baseUrl();
    api.session.sessionToken = fake.issueSession(7);
    const std::string png = assets::png(16, 16);
    const ApiResult<PlatformAsset> uploaded = api.uploadAsset("rock.png", "texture", "Rock", png);
    ASSERT_TRUE(uploaded.ok) << uploaded.error;
    settings.apiBase = fake.baseUrl();
    const std::string id = std::to_string(uploaded.value.assetId);

    // An id the server does not have.
    toolbox.platformIdText = "999999";
    toolbox.fetchPlatformAsset(ctx);
    EXPECT_EQ(toolbox.platformStatus, "Unavailable: no such asset (HTTP 404)");
    EXPECT_TRUE(toolbox.platformBytes.empty());

    toolbox.platformIdText = id;
    toolbox.fetchPlatformAsset(ctx);
    EXPECT_EQ(toolbox.platformStatus, "Downloaded " + formatBytes(png.size()));
    EXPECT_EQ(toolbox.platformBytes, png);

    // Applied to the selected MeshParts only, as one step.
    const auto mesh = addToWorkspace("MeshPart", "Rock");
    const auto block = addToWorkspace("Part", "Block");
    editor.setSelection({mesh, block});
    toolbox.usePlatformAsset(ctx, "Set TextureID", "MeshPart", "TextureID");
    EXPECT_EQ(mesh->getProperty("TextureID").asString(), "bvassetid://" + id);
    ASSERT_EQ(editor.undoStack.size(), 1u);
    EXPECT_EQ(editor.undoStack.back().name, "Set TextureID");
    // The step is kept even when nothing matched.
    editor.clearSelection();
    toolbox.usePlatformAsset(ctx, "Set SoundId", "Sound", "SoundId");
    EXPECT_EQ(editor.undoStack.size(), 2u);

    // Stored in the package under the id, not an undo step.
    newLines();
    const std::uint64_t revision = editor.project.filesRevision;
    EXPECT_TRUE(toolbox.storePlatformAsset(ctx));
    EXPECT_EQ(editor.project.files->at("textures/platform-" + id + ".png"), png);
    EXPECT_EQ(editor.project.filesRevision, revision + 1);
    EXPECT_EQ(newLines(),
              std::vector<std::string>{"success|Stored platform asset " + id + " as bvasset://textures/platform-" + id + ".png"});
    EXPECT_EQ(editor.undoStack.size(), 2u);
}

TEST_F(ToolboxTest, StoredPlatformCopiesAreNamedByTheirBytes) {
    toolbox.platformIdText = "12";
    const std::vector<std::pair<std::string, std::string>> cases = {
        {assets::png(2, 2), "textures/platform-12.png"}, {assets::jpeg(2, 2), "textures/platform-12.jpg"},
        {assets::glb(), "meshes/platform-12.glb"},        {assets::wav(0.01), "audio/platform-12.wav"},
        {"fLaC....", "audio/platform-12.flac"},           {"ID3", "audio/platform-12.mp3"},
        {"v ", "meshes/platform-12.obj"},                 {"# x\nv 1 2 3", "meshes/platform-12.obj"},
        {R"({"a":1})", "assets/platform-12.bin"}};
    for (const auto& [bytes, path] : cases) {
        toolbox.platformBytes = bytes;
        EXPECT_EQ(toolbox.platformPackagePath(), path);
    }
}

}  // namespace
}  // namespace studio::test

namespace studio::test {
namespace {

TEST_F(ToolboxPanelTest, BuiltInModelInsertsWithItsCornerWedgeMesh) {
    toolbox.requestedTab = "Models";
    toolbox.searchText = "CornerWedge";
    ui.frames(2, draw);
    // Below the "Built-in models" heading and its separator.
    ui.click(firstEntry(ImGui::GetFontSize() + ImGui::GetStyle().ItemSpacing.y * 2), draw);
    const auto wedge = editor.primarySelection();
    ASSERT_NE(wedge, nullptr) << testing::PrintToString(newLines());
    EXPECT_EQ(wedge->className(), "MeshPart");
    EXPECT_EQ(editor.undoStack.back().name, "Insert CornerWedge");
    EXPECT_EQ(editor.project.files->count("meshes/CornerWedge.obj"), 1u);
    EXPECT_TRUE(editor.project.dirty);
}

}  // namespace
}  // namespace studio::test

namespace studio::test {
namespace {

// The id reaches a URL and a package path: only whole numbers are used.
TEST_F(ToolboxTest, PlatformIdsOtherThanWholeNumbersReachNoRequestOrPath) {
    toolbox.platformIdText = "1/../../v1/studio/games";
    toolbox.platformBytes = assets::png(2, 2);
    toolbox.fetchPlatformAsset(ctx);
    EXPECT_EQ(toolbox.platformStatus, "Unavailable: an asset id is a whole number");
    EXPECT_TRUE(toolbox.platformBytes.empty());
    toolbox.platformBytes = assets::png(2, 2);
    EXPECT_FALSE(toolbox.storePlatformAsset(ctx));
    EXPECT_TRUE(editor.project.files->empty());
    toolbox.usePlatformAsset(ctx, "Set MeshId", "MeshPart", "MeshId");
    EXPECT_TRUE(editor.undoStack.empty());
}

}  // namespace
}  // namespace studio::test

namespace studio::test {
namespace {

TEST_F(ToolboxPanelTest, MaterialRowsApplyToTheSelectedPartsAndDragTheirValue) {
    const brivel::EnumType* material = brivel::Enums::find("Material");
    ASSERT_NE(material, nullptr);
    const brivel::EnumItemInfo* plastic = material->byName("Plastic");
    ASSERT_NE(plastic, nullptr);
    toolbox.requestedTab = "Materials";
    toolbox.searchText = "plastic";
    ui.frames(2, draw);
    // Below the caption line; the row's label starts after the 16-pixel swatch.
    const ImVec2 row = firstEntry(ImGui::GetFontSize() + ImGui::GetStyle().ItemSpacing.y);
    newLines();
    ui.click(ImVec2(row.x + 20, row.y), draw);
    EXPECT_EQ(newLines(), std::vector<std::string>{"warning|Select parts to apply a material"});
    EXPECT_TRUE(editor.undoStack.empty());

    const auto block = addToWorkspace("Part", "Block");
    std::string ignored;
    ASSERT_TRUE(editor.setProperty(block, "Material", brivel::Value(brivel::EnumValue{material, material->byName("Wood")->value}), ignored));
    editor.setSelection({block});
    ui.click(ImVec2(row.x + 20, row.y), draw);
    ASSERT_EQ(editor.undoStack.size(), 1u);
    EXPECT_EQ(editor.undoStack.back().name, "Material Plastic");
    EXPECT_EQ(block->getProperty("Material").asNumber(), plastic->value);

    ui.drag(ImVec2(row.x + 20, row.y), ImVec2(600, 400), draw, 6);
    EXPECT_EQ(payloadType, "BV_MATERIAL");
    ASSERT_EQ(payloadBytes.size(), 4u);
    std::int32_t value = -1;
    std::memcpy(&value, payloadBytes.data(), 4);
    EXPECT_EQ(value, plastic->value);
}

}  // namespace
}  // namespace studio::test

namespace studio::test {
namespace {

// Package paths with "##" or "###" are listed whole, in the Models tab and the Package tab.
TEST_F(ToolboxPanelTest, PackageListsShowPathsWithHashesWhole) {
    const std::vector<std::string> names = {"Door##2", "Gate###3", "a##b###c"};
    for (const std::string& name : names) {
        (*editor.project.files)["models/" + name + ".json"] = "[]";
        (*editor.project.files)["textures/" + name + ".png"] = "png";
    }
    for (const char* tab : {"Models", "Package"}) {
        SCOPED_TRACE(tab);
        toolbox.requestedTab = tab;
        ui.frames(2, draw);
        const std::string listed = ui.loggedFrame(draw);
        for (const std::string& name : names) {
            EXPECT_NE(listed.find("models/" + name + ".json"), std::string::npos) << listed;
            if (std::string(tab) == "Package") {
                EXPECT_NE(listed.find("textures/" + name + ".png"), std::string::npos) << listed;
            }
        }
    }
}

}  // namespace
}  // namespace studio::test
